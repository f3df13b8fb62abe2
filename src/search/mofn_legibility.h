// The legibility bounds of the m-of-n search: at most mofn_max_conditions
// conditions in one test (0: no bound), and with mofn_one_per_attribute at
// most one condition per attribute, where a real attribute's "x > a" and
// "x <= b" with a < b are one interval condition. Conditions are counted as
// test_conditions counts them (tree/conditions.h).
#pragma once

#include "core/options.h"
#include "tree/model.h"

namespace silvix {

// Neither bound is set: every test is legible.
bool legibility_unbounded(const SearchSettings& options);

// Whether `test` grown by `condition` keeps within the bounds.
bool legible_extension(const Split& test, const MofNCondition& condition, const SearchSettings& options);

// Whether `test` keeps within the bounds.
bool legible_test(const Split& test, const SearchSettings& options);

}  // namespace silvix
