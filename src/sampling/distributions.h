// Global attribute distributions: estimation from weighted examples and the
// ranges of real attributes (their printout is in sampling_report.h).
//
// A real attribute's estimate is the ascending list of its observed values
// (the kernel centres of value generation); a nominal or boolean attribute's
// estimate is the relative frequency of each value. The global estimates are
// owned by the attributes (Attribute::distribution); the same two estimators
// build the local tables that tree nodes own.
//
// Weights: one per example of the set, parallel to it; an example contributes
// only when its weight is greater than 0 and its value is present. Every
// function here requires weights.size() >= examples.count and ends the run
// with a system error otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/options.h"
#include "data/model.h"
#include "data/distribution_types.h"

namespace silvix {

// Counts (in double) and total weight per value of a nominal or boolean
// attribute, turned into single-precision probabilities; all zero when no
// example contributes. `reached`, when given, lists in rising order every
// example of nonzero weight, and only those are read.
AttributeDistribution estimate_discrete_distribution(int32_t attribute, const AttributeSet& attributes,
                                                     const ExampleSet& examples,
                                                     std::span<const float> weights,
                                                     const std::vector<int32_t>* reached = nullptr);

// The numbers of one real attribute among the reached examples of a node,
// already ascending: values[k] is example reached[cases[k]]'s, and equal
// values stand in the order of `reached`.
struct SortedReals {
  std::span<const float> values;
  std::span<const int32_t> cases;
};

// The contributing values of a real attribute, one entry per example whatever
// its weight, sorted ascending; `reached` as for the discrete estimate. With
// `reached`, `sorted` (when given) holds their numbers in order, so that they
// need not be sorted again; the estimate is the same.
AttributeDistribution estimate_real_distribution(int32_t attribute, const AttributeSet& attributes,
                                                 const ExampleSet& examples,
                                                 std::span<const float> weights,
                                                 const std::vector<int32_t>* reached = nullptr,
                                                 const SortedReals* sorted = nullptr);

// Widens the range of one real attribute to cover every present value of the
// examples, whatever their weights.
void update_attribute_range(int32_t attribute, AttributeSet& attributes, const ExampleSet& examples);

// Re-estimates the global distribution of every attribute (class included) and
// widens the real ranges. A vector attribute ends the run.
void determine_attribute_distributions(AttributeSet& attributes, const ExampleSet& examples,
                                       std::span<const float> weights);

// Mean and population standard deviation of the values held in an estimate
// (both 0 for none or an empty one).
void mean_and_deviation(const AttributeDistribution* distribution, double& mean, double& deviation);

// Releases a table (and sets the pointer to none).
void free_distribution_table(std::unique_ptr<DistributionTable>& table);

// Sorts reals ascending; any NaN goes last.
void sort_reals(std::span<float> values);

}  // namespace silvix
