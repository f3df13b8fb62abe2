// Split evaluation: counting a node's cases into candidate tests, scoring the
// tests by gain, gain ratio or the ORT measure (the criterion over the counts
// is in split_criterion.h), and choosing the best one.
//
// NodeCases names what a node shows its candidates: the training examples with
// their weights at the node (an example of weight 0 does not reach it) and,
// when sampling is on, the samples drawn for the node (read from the first in
// order, `count` of them at most). Everything is borrowed; the training
// examples and the samples must already carry their classes (the oracle's
// labels when the oracle is in use), so counting makes no oracle calls.
//
// Counting writes the count fields of each split (total, undetermined,
// per branch, per branch and class) and scoring writes `score`; the counting
// arrays of a split are sized when it is made and only reset here.
//
// The counts are the 32-bit sums of the case weights in counting order. When
// every case weighs exactly 1 those sums are exact integers, and the threshold
// tests are then counted by one sweep per real attribute over its sorted
// values (threshold_sweep.h) instead of case by case; the bits are the same.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/options.h"
#include "induction/split_criterion.h"
#include "data/model.h"
#include "tree/model.h"

namespace silvix {

struct SortedColumns;

struct NodeCases {
  const AttributeSet& attributes;
  // The whole training set, in order.
  const ExampleSet& examples;
  // One weight per training example: the example's share at the node.
  const std::vector<float>& weights;
  // The samples drawn for the node, or none.
  const ExampleSet* samples = nullptr;
  // The training examples of nonzero weight in rising order (reached_examples),
  // or none: then every weight is looked at.
  const std::vector<int32_t>* reached = nullptr;
  // Where the node's cases sorted by a real attribute are kept once sorted,
  // for every count over these cases to reuse; none: each count sorts.
  SortedColumns* sorted_columns = nullptr;
};

// The cases evaluate_splits counts, in counting order: the training examples
// of positive weight, then the samples that top them up to min_sample. Each
// case's class is taken once, when the list is made. The list borrows the
// examples and stays valid as long as the NodeCases it was made from.
struct NodeCaseList {
  std::vector<const Example*> examples;
  // The first example_count cases are the training examples.
  size_t example_count = 0;
  std::vector<double> weights;
  std::vector<int32_t> classes;
  // The same values by attribute: columns[a][i] is attribute a's value in case i.
  std::vector<std::vector<AttributeValue>> columns;
};
NodeCaseList collect_node_cases(const NodeCases& cases, const InductionOptions& options);

// Counts and scores a split over the listed cases when the branch of
// every case is already known: branches[i] is that of list case i. The counts
// and the score are exactly those evaluate_split would give.
void evaluate_split_with_branches(const NodeCases& cases, const InductionOptions& options,
                                  const NodeCaseList& list, const std::vector<int32_t>& branches,
                                  Split& split);

// The counting half of evaluate_split_with_branches: the score is left alone.
void count_split_with_branches(const NodeCases& cases, const NodeCaseList& list,
                               const std::vector<int32_t>& branches, Split& split);

// Scores a split whose counts are set, as evaluate_split would.
void score_counted_split(const NodeCases& cases, const InductionOptions& options, Split& split);

// Counts the node's examples (and, with do_sampling and min_sample > 0, samples
// up to min_sample cases in all) into every candidate and scores them. The
// caller leaves out the tests the node may not choose.
void evaluate_splits(const NodeCases& cases, const InductionOptions& options,
                     const SplitList& candidates);

// evaluate_splits counting every split case by case in counting order, as the
// sums are defined (evaluate_splits gives the same counts and scores faster).
void evaluate_splits_in_case_order(const NodeCases& cases, const InductionOptions& options,
                                   const SplitList& candidates);

// evaluate_splits on a list holding `split` alone (under gain ratio the average
// is then the split's own gain).
void evaluate_split(const NodeCases& cases, const InductionOptions& options, Split& split);

// The best eligible candidate of the list (ties go to the one nearer the head),
// or none when nothing is eligible or the best scores exactly 0. The result is
// the list's own split.
SplitPtr choose_best_split(const InductionOptions& options, const SplitList& candidates,
                           const ExampleSet& examples, const std::vector<float>& weights,
                           const std::vector<int32_t>* reached = nullptr);

// evaluate_splits, then choose_best_split.
SplitPtr best_ordinary_split(const NodeCases& cases, const InductionOptions& options,
                             const SplitList& candidates);

// The split's counts, for the criterion (split_criterion.h) to read; valid
// while the split is alive and its counts are not resized.
BranchCounts split_counts(const Split& split);

// True when at least two branches hold a weight that is >= min_objects and > 0.
bool split_has_min_objects(const Split& split, double min_objects);

// True when the training examples alone (samples left out) put weight >=
// options.min_objects into at least two branches; an example whose branch is
// undetermined is spread by the split's counted branch shares.
// `reached`, when given, lists the examples of nonzero weight.
bool examples_reach_min_objects(const Split& split, const ExampleSet& examples,
                                const std::vector<float>& weights,
                                const InductionOptions& options,
                                const std::vector<int32_t>* reached = nullptr);

// examples_reach_min_objects over the training examples of the node's case
// list (those of weight 0 add nothing), where `training_count` is the size of
// the training set; `branches`, when given, holds the split's branch of every
// listed case.
bool listed_examples_reach_min_objects(const Split& split, const NodeCaseList& list,
                                       const std::vector<int32_t>* branches, int32_t training_count,
                                       const InductionOptions& options);

// The answer of listed_examples_reach_min_objects for a split of two branches
// when every listed example weighs exactly 1 (counts_are_exact), read from
// how many of them go to branch 0, to branch 1 and to neither, when those
// counts settle it: the sums of the determined examples are then exact and
// the undetermined ones only add to them. None when only the scan can tell.
std::optional<bool> counted_examples_reach_min_objects(const Split& split, int64_t branch0, int64_t branch1,
                                                       int64_t undetermined, int32_t training_count,
                                                       const InductionOptions& options);

// The same with the branch of listed case i given by branch_of(i), asked for
// in list order and only as far as the check needs.
template <typename BranchOf>
bool listed_cases_reach_min_objects(const Split& split, const NodeCaseList& list, int32_t training_count,
                                    const InductionOptions& options, BranchOf branch_of) {
  // The sums only grow and the test is monotone in them, so checking them
  // before the first example and after each one of positive weight (in
  // training order) answers as the check after every training example does.
  if (training_count <= 0) return false;
  const double min_objects = options.min_objects;
  const double determined = static_cast<double>(split.total_weight) - split.undetermined_weight;
  const size_t branch_count = static_cast<size_t>(split.branch_count > 0 ? split.branch_count : 0);
  constexpr size_t kInline = 8;
  float inline_sums[kInline] = {};
  std::vector<float> more_sums;
  float* sums = inline_sums;
  if (branch_count > kInline) {
    more_sums.assign(branch_count, 0.0f);
    sums = more_sums.data();
  }
  auto enough = [&]() {
    int32_t reached = 0;
    for (size_t j = 0; j < branch_count; ++j) {
      if (sums[j] >= min_objects) ++reached;
    }
    return reached >= 2;
  };
  if (enough()) return true;
  for (size_t i = 0; i < list.example_count; ++i) {
    const float weight = static_cast<float>(list.weights[i]);
    const int32_t branch = branch_of(i);
    if (branch == kUndeterminedBranch) {
      if (determined != 0.0) {
        for (size_t j = 0; j < branch_count; ++j) {
          const double share = static_cast<double>(split.branch_weight[j]) * weight / determined;
          sums[j] = static_cast<float>(sums[j] + share);
        }
      }
    } else if (branch >= 0 && branch < split.branch_count) {
      sums[branch] = static_cast<float>(static_cast<double>(sums[branch]) + weight);
    }
    if (enough()) return true;
  }
  return false;
}

// Eligibility of a counted candidate for choice or for the beam: enough
// weight in two branches, and with do_sampling enough training weight too.
bool split_is_eligible(const Split& split, const ExampleSet& examples,
                       const std::vector<float>& weights, const InductionOptions& options,
                       const std::vector<int32_t>* reached = nullptr);

// split_is_eligible with the training weight taken over the node's case list.
bool listed_split_is_eligible(const Split& split, const NodeCaseList& list, int32_t training_count,
                              const InductionOptions& options);

}  // namespace silvix
