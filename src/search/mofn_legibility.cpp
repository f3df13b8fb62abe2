/*
 * Checks m-of-n tests against the bounds on their size and on repeated attributes. Both checks
 * pass at once when neither bound is set; otherwise they look up the test's conditions on an
 * attribute and ask forms_interval whether a pair may stand as one.
 */
#include "search/mofn_legibility.h"

#include <cstdint>

#include "tree/conditions.h"

namespace silvix {
namespace {

// The conditions of the test on `attribute`: how many, and the first.
struct OnAttribute {
  int32_t count = 0;
  // Points into the test's own condition list, so it lasts only while that list is unchanged; null
  // when count is 0.
  const MofNCondition* first = nullptr;
};

OnAttribute conditions_on(const Split& test, int32_t attribute) {
  OnAttribute on;
  for (const MofNCondition& c : test.conditions) {
    if (c.attribute != attribute) continue;
    if (on.count == 0) on.first = &c;
    ++on.count;
  }
  return on;
}

}  // namespace

bool legibility_unbounded(const SearchSettings& options) {
  return options.mofn_max_conditions <= 0 && !options.mofn_one_per_attribute;
}

bool legible_extension(const Split& test, const MofNCondition& condition, const SearchSettings& options) {
  if (legibility_unbounded(options)) return true;
  const OnAttribute on = conditions_on(test, condition.attribute);
  const bool completes_interval = on.count == 1 && forms_interval(*on.first, condition);
  if (options.mofn_one_per_attribute && on.count > 0 && !completes_interval) return false;
  if (options.mofn_max_conditions > 0) {
    // The second half of an interval adds nothing: with a bound of 2, a test of x > 1 and y > 0
    // takes x <= 4 (2 + 0) but not z > 3 (2 + 1).
    const int32_t after = test_conditions(test) + (completes_interval ? 0 : 1);
    if (after > options.mofn_max_conditions) return false;
  }
  return true;
}

bool legible_test(const Split& test, const SearchSettings& options) {
  if (legibility_unbounded(options) || test.kind != SPLIT_M_OF_N) return true;
  if (options.mofn_one_per_attribute) {
    for (const MofNCondition& c : test.conditions) {
      const OnAttribute on = conditions_on(test, c.attribute);
      if (on.count == 1) continue;
      if (on.count > 2) return false;
      // Two on one attribute: only an interval.
      const MofNCondition* second = nullptr;
      // Told apart by address, so two equal conditions still count as two.
      for (const MofNCondition& other : test.conditions) {
        if (other.attribute == c.attribute && &other != on.first) second = &other;
      }
      if (second == nullptr || !forms_interval(*on.first, *second)) return false;
    }
  }
  return options.mofn_max_conditions <= 0 || test_conditions(test) <= options.mofn_max_conditions;
}

}  // namespace silvix
