// The split criterion: gain, gain ratio and the ORT measure as functions of a
// test's counts alone. Nothing here knows how the counts were made or where a
// score is kept; split_evaluation.h counts the cases and hands the scores on.
//
// The stored 32-bit counts are combined in double precision; log2(x) is taken
// as ln(x) * 1.4426950408889634 and zero weights are left out of every sum.
#pragma once

#include <cstdint>
#include <span>

#include "core/options.h"

namespace silvix {

// The counts of one test over a node's cases, borrowed: the total weight, the
// part of it whose branch could not be determined, the weight per branch, and
// the weight per branch and class, flat ([branch * class_count + class]).
struct BranchCounts {
  int32_t branch_count = 0;
  int32_t class_count = 0;
  float total_weight = 0.0f;
  float undetermined_weight = 0.0f;
  std::span<const float> branch_weight;
  std::span<const float> branch_class_weight;

  float class_weight(int32_t branch, int32_t klass) const {
    return branch_class_weight[static_cast<size_t>(branch) * class_count + klass];
  }
};

// Entropy of the class distribution of the determined weight.
double class_entropy(const BranchCounts& counts);

// Weighted entropy of the classes within the branches.
double conditional_entropy(const BranchCounts& counts);

// Entropy of the branch distribution, the undetermined weight counting as a
// branch of its own.
double split_info(const BranchCounts& counts);

// The information gain, scaled by the determined share of the weight; 0 when
// nothing was counted.
double split_gain(const BranchCounts& counts);

// 1 - cosine of the class-weight vectors of the two branches; 0 when either is
// empty. Fatal for counts of other than 2 branches.
double ort_measure(const BranchCounts& counts);

// The scores of the tests a node weighs against each other, scores[i] being
// that of counts[i] (the spans are of equal length). Gain and ORT score each
// test alone. Gain ratio divides a test's gain by its split information when
// the gain is not below the average gain (less 0.001) of the tests that have
// a gain above -0.001 and fewer branches than 0.3 * training_count, and the
// split information exceeds 0.001; the rest keep their gain. Any other
// criterion scores every test 0. Each score is rounded to 32 bits as it is
// made, the gain before it is divided.
void score_counts(SplitEvaluation criterion, std::span<const BranchCounts> counts,
                  int32_t training_count, std::span<float> scores);

}  // namespace silvix
