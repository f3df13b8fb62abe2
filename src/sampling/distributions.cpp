/*
 * Turns weighted examples into one estimate per attribute: value frequencies for discrete
 * attributes, an ascending list of observed numbers for real ones. Both estimators first check
 * that the weights cover the examples, then skip missing values and weights that are not above 0.
 * The real estimator prefers numbers the caller has already put in order and falls back to
 * collecting and sorting when those would not give the same list. The global pass runs the
 * estimators over a whole attribute set, stores each result in its attribute and widens the real
 * ranges on the way.
 */
#include "sampling/distributions.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "core/random.h"
#include "tree/node.h"

namespace silvix {

namespace {

// The count is tested for being negative first, because the casts to size_t would turn -1 into a
// huge number. Surplus weights are accepted.
void require_weights(const ExampleSet& examples, std::span<const float> weights, const char* caller) {
  if (examples.count < 0 || static_cast<size_t>(examples.count) > examples.examples.size() ||
      weights.size() < static_cast<size_t>(examples.count)) {
    fatal_error(kSystemErrorTitle, format_message("weight vector does not match the examples in %s", caller));
  }
}

// An attribute index past the end of an example's values counts as missing, not as an error. The
// returned pointer refers into the example and is valid only as long as its values are.
const AttributeValue* present_value(const Example& example, int32_t attribute) {
  if (static_cast<size_t>(attribute) >= example.values.size()) return nullptr;
  const AttributeValue& value = example.values[attribute];
  return value.missing ? nullptr : &value;
}

}  // namespace

void sort_reals(std::span<float> values) {
  // compare_reals order, made total by putting NaN after every number.
  std::sort(values.begin(), values.end(), [](float a, float b) {
    // NaN ranks above every number and level with another NaN, which gives std::sort the strict
    // weak order it requires.
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return compare_reals(a, b) < 0;
  });
}

// Weights 1, 0.5 and 0.5 on values 0, 2 and 2 of a three-valued attribute give counts 1, 0, 1, a
// total of 2 and entries 0.5, 0, 0.5.
AttributeDistribution estimate_discrete_distribution(int32_t attribute, const AttributeSet& attributes,
                                                     const ExampleSet& examples,
                                                     std::span<const float> weights,
                                                     const std::vector<int32_t>* reached) {
  require_weights(examples, weights, "estimate_discrete_distribution");
  const int32_t k = attributes.attributes[attribute].value_count;
  std::vector<double> counts(static_cast<size_t>(std::max(k, 0)), 0.0);
  double total = 0.0;
  for_each_reached(examples.count, reached, [&](int32_t i) {
    const float w = weights[i];
    const AttributeValue* value = present_value(examples.examples[i], attribute);
    // Written as a negation so that a NaN weight is skipped too.
    if (value == nullptr || !(w > 0.0f)) return;
    // An index outside the range would write past the counts. Examples skipped above do not get
    // this check.
    if (value->index < 0 || value->index >= k) {
      fatal_error(kSystemErrorTitle, "bad value index in estimate_discrete_distribution");
    }
    counts[value->index] += w;
    total += w;
  });
  AttributeDistribution distribution;
  distribution.entry_count = k;
  distribution.weight_sum = static_cast<float>(total);
  distribution.entries.resize(counts.size());
  for (size_t v = 0; v < counts.size(); ++v) {
    distribution.entries[v] = total != 0.0 ? static_cast<float>(counts[v] / total) : 0.0f;
  }
  return distribution;
}

namespace {

// The contributing numbers taken in order from the sorted ones, when that
// gives what sorting gives: the sort leaves equal values (-0 and +0 among
// them) and values that are not numbers in no defined order, so the taken
// list must hold no -0 beside a +0, and every entry (`contributing` counts
// them, NaN ones among them) must be a number. False: the caller sorts.
bool take_sorted_reals(const SortedReals& sorted, const std::vector<int32_t>& reached,
                       std::span<const float> weights, size_t contributing, std::vector<float>& entries) {
  if (sorted.values.size() != sorted.cases.size() || sorted.values.size() < contributing) return false;
  entries.reserve(contributing);
  bool negative_zero = false;
  bool positive_zero = false;
  for (size_t k = 0; k < sorted.values.size(); ++k) {
    // The cases are positions in `reached`, not example numbers: with reached = {4, 7, 9}, case 2
    // reads weights[9].
    const size_t c = static_cast<size_t>(sorted.cases[k]);
    if (c >= reached.size()) fatal_error(kSystemErrorTitle, "sorted values do not match the node's examples");
    if (!(weights[static_cast<size_t>(reached[c])] > 0.0f)) continue;
    const float value = sorted.values[k];
    // -0 and +0 compare equal, so only the sign bit tells which one was seen.
    if (value == 0.0f) (std::signbit(value) ? negative_zero : positive_zero) = true;
    entries.push_back(value);
  }
  if (entries.size() == contributing && !(negative_zero && positive_zero)) return true;
  // The caller appends to this same list before sorting it, so nothing taken here may remain.
  entries.clear();
  return false;
}

}  // namespace

AttributeDistribution estimate_real_distribution(int32_t attribute, const AttributeSet&,
                                                 const ExampleSet& examples,
                                                 std::span<const float> weights,
                                                 const std::vector<int32_t>* reached,
                                                 const SortedReals* sorted) {
  require_weights(examples, weights, "estimate_real_distribution");
  AttributeDistribution distribution;
  double total = 0.0;
  if (reached != nullptr && sorted != nullptr) {
    // Counted from the examples themselves, so that a sorted list lacking one of them is noticed.
    // The weights are added in the same order as in the fallback below, so weight_sum does not
    // depend on the path taken.
    size_t contributing = 0;
    for_each_reached(examples.count, reached, [&](int32_t i) {
      const float w = weights[i];
      const AttributeValue* value = present_value(examples.examples[i], attribute);
      if (value == nullptr || !(w > 0.0f)) return;
      ++contributing;
      total += w;
    });
    if (take_sorted_reals(*sorted, *reached, weights, contributing, distribution.entries)) {
      distribution.entry_count = static_cast<int32_t>(distribution.entries.size());
      distribution.weight_sum = static_cast<float>(total);
      return distribution;
    }
    // The fallback adds up the same weights again; without the reset weight_sum would come out
    // doubled.
    total = 0.0;
  }
  for_each_reached(examples.count, reached, [&](int32_t i) {
    const float w = weights[i];
    const AttributeValue* value = present_value(examples.examples[i], attribute);
    if (value == nullptr || !(w > 0.0f)) return;
    // The weight goes into the total only, not into the entry. Values 3, 1 and 2 with weights 0.5,
    // 2 and 0 end as entries 1, 3 and weight_sum 2.5.
    distribution.entries.push_back(value->real);
    total += w;
  });
  sort_reals(distribution.entries);
  distribution.entry_count = static_cast<int32_t>(distribution.entries.size());
  distribution.weight_sum = static_cast<float>(total);
  return distribution;
}

void update_attribute_range(int32_t attribute, AttributeSet& attributes, const ExampleSet& examples) {
  AttributeRange& range = attributes.attributes[attribute].range;
  const int32_t count = std::min<int32_t>(examples.count, static_cast<int32_t>(examples.examples.size()));
  for (int32_t i = 0; i < count; ++i) {
    const AttributeValue* value = present_value(examples.examples[i], attribute);
    if (value == nullptr) continue;
    const float x = value->real;
    // With lower <= upper on entry a value can lie past only one end, so one branch is enough.
    // From the range 2 to 5, a 7 moves upper to 7 and a 1 moves lower to 1; NaN fails both tests
    // and changes nothing.
    if (x < range.lower) {
      range.lower = x;
    } else if (x > range.upper) {
      range.upper = x;
    }
  }
}

void determine_attribute_distributions(AttributeSet& attributes, const ExampleSet& examples,
                                       std::span<const float> weights) {
  for (int32_t a = 0; a < attributes.count; ++a) {
    Attribute& attribute = attributes.attributes[a];
    AttributeDistribution estimate;
    switch (attribute.type) {
      case ATTR_REAL:
        estimate = estimate_real_distribution(a, attributes, examples, weights);
        update_attribute_range(a, attributes, examples);
        break;
      case ATTR_NOMINAL:
      case ATTR_BOOLEAN:
        estimate = estimate_discrete_distribution(a, attributes, examples, weights);
        break;
      default:
        fatal_error(kSystemErrorTitle, "vector attributes not handled in determine_attribute_distributions");
    }
    // The assignment frees the attribute's previous estimate, so pointers or spans into it must
    // not be used afterwards.
    attribute.distribution = std::make_unique<AttributeDistribution>(std::move(estimate));
  }
}

// Takes two passes, as the deviation needs the finished mean. Each entry counts once, without its
// example's weight: entries 1 and 3 give mean 2, squares 1 + 1 and deviation sqrt(2 / 2) = 1.
void mean_and_deviation(const AttributeDistribution* distribution, double& mean, double& deviation) {
  mean = 0.0;
  deviation = 0.0;
  if (distribution == nullptr || distribution->entries.empty()) return;
  const double n = static_cast<double>(distribution->entries.size());
  double sum = 0.0;
  for (float v : distribution->entries) sum += v;
  mean = sum / n;
  double squares = 0.0;
  for (float v : distribution->entries) {
    const double d = v - mean;
    squares += d * d;
  }
  deviation = std::sqrt(squares / n);
}

void free_distribution_table(std::unique_ptr<DistributionTable>& table) { table.reset(); }

}  // namespace silvix
