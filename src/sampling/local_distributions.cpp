/*
 * Estimates a fresh distribution table for a tree node, one entry per attribute in index order,
 * then keeps it only if it differs enough from the ancestor's. Real attributes are compared with a
 * two-sample Kolmogorov-Smirnov test on their sorted values, the others with a chi-square test on
 * counts rebuilt from frequencies. The first significant test settles the matter. A null result
 * tells the caller that the node has no table of its own.
 */
#include "sampling/local_distributions.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/error.h"
#include "sampling/distributions.h"
#include "sampling/statistics.h"

namespace silvix {

namespace {

// An attribute index past the end of the lists counts as unconstrained, so the table may be
// shorter than the attribute set.
bool unconstrained(const ConstraintTable& constraints, int32_t attribute) {
  return static_cast<size_t>(attribute) >= constraints.lists.size() || constraints.lists[attribute].empty();
}

// Returns a view into the distribution, which must outlive it. The length is clamped, so a
// negative entry_count gives an empty span and one that is too large stops at the stored entries.
std::span<const float> stored_entries(const AttributeDistribution& distribution) {
  const size_t n = std::min(distribution.entries.size(),
                            static_cast<size_t>(std::max(distribution.entry_count, 0)));
  return std::span<const float>(distribution.entries.data(), n);
}

// The weighted count of every value of a discrete estimate.
std::vector<float> weighted_counts(const AttributeDistribution& distribution, int32_t k) {
  std::vector<float> counts(static_cast<size_t>(k), 0.0f);
  for (int32_t v = 0; v < k && static_cast<size_t>(v) < distribution.entries.size(); ++v) {
    // Undoes the normalisation: a weight sum of 8 and a frequency of 0.25 give a count of 2.
    // Values without an entry stay at 0.
    counts[v] = static_cast<float>(static_cast<double>(distribution.weight_sum) * distribution.entries[v]);
  }
  return counts;
}

}  // namespace

std::unique_ptr<DistributionTable> determine_local_distributions(
    const AttributeSet& attributes, const ExampleSet& examples, std::span<const float> weights,
    const ConstraintTable& constraints, const DistributionTable* ancestor, float distribution_alpha,
    const std::vector<int32_t>* reached, const std::vector<SortedReals>* sorted) {
  auto table = std::make_unique<DistributionTable>();
  table->reserve(static_cast<size_t>(attributes.count));
  for (int32_t a = 0; a < attributes.count; ++a) {
    const SortedReals* numbers = nullptr;
    // A null data pointer marks an attribute without presorted numbers; the estimator then gets no
    // shortcut.
    if (sorted != nullptr && static_cast<size_t>(a) < sorted->size() && (*sorted)[a].values.data() != nullptr) {
      numbers = &(*sorted)[a];
    }
    switch (attributes.attributes[a].type) {
      case ATTR_REAL:
        table->push_back(estimate_real_distribution(a, attributes, examples, weights, reached, numbers));
        break;
      case ATTR_NOMINAL:
      case ATTR_BOOLEAN:
        table->push_back(estimate_discrete_distribution(a, attributes, examples, weights, reached));
        break;
      default:
        fatal_error(kSystemErrorTitle, "vector attributes not handled in determine_local_distributions");
    }
  }
  if (local_distributions_differ(attributes, *table, ancestor, constraints, distribution_alpha)) {
    return table;
  }
  free_distribution_table(table);
  return nullptr;
}

bool local_distributions_differ(const AttributeSet& attributes, const DistributionTable& new_table,
                                const DistributionTable* ancestor, const ConstraintTable& constraints,
                                float alpha) {
  if (ancestor == nullptr) return true;
  if (new_table.size() < static_cast<size_t>(attributes.count) ||
      ancestor->size() < static_cast<size_t>(attributes.count)) {
    fatal_error(kSystemErrorTitle, "distribution table does not match the attributes in local_distributions_differ");
  }
  int32_t tests = 0;
  for (int32_t a = 0; a < attributes.count; ++a) {
    if (a == attributes.class_index) continue;
    // Constrained attributes are checked here too, and before any test runs.
    if (new_table[a].weight_sum == 0.0f) return false;
    if (unconstrained(constraints, a)) ++tests;
  }
  // Splits alpha over the tests: 0.05 with 10 tests gives 0.005 each. With no tests the quotient
  // goes unused, since the loop below skips every attribute.
  const float threshold = alpha / static_cast<float>(tests);
  for (int32_t a = 0; a < attributes.count; ++a) {
    if (a == attributes.class_index || !unconstrained(constraints, a)) continue;
    const Attribute& attribute = attributes.attributes[a];
    float prob = 1.0f;
    if (attribute.type == ATTR_REAL) {
      // Both estimates are kept sorted, so the test needs no copy.
      prob = ks_two_sample_sorted(stored_entries(new_table[a]), stored_entries((*ancestor)[a])).prob;
    } else {
      const int32_t k = attribute.value_count;
      const std::vector<float> counts = weighted_counts(new_table[a], k);
      const std::vector<float> ancestor_counts = weighted_counts((*ancestor)[a], k);
      prob = chi_square_two_sample_unequal(counts, ancestor_counts, k, 0).prob;
    }
    // An undefined probability counts as a difference, so the node keeps its table.
    if (prob <= threshold || std::isnan(prob)) return true;
  }
  return false;
}

}  // namespace silvix
