// Value sweeps: the counts of every extension of a tallied m-of-n test by one
// equality condition on a nominal or boolean attribute ("attribute = v", one
// extension per value v) from a single pass over a node's cases.
//
// Under the extended test a case's branch depends only on its tally (how many
// of the test's conditions hold and how many cannot be tested) and on whether
// the new condition holds, fails or cannot be tested (the value is missing).
// The pass puts each case into the bucket of its value, counted as if the
// condition held there and as if it failed; a case with a missing value, or
// with a value of no bucket, goes to a part that every extension shares. The
// extension "= v" then takes bucket v's cases as held, every other present
// case as failed, and the missing ones as they are.
//
// The counts are integers. Like the threshold sweeps' they equal the 32-bit
// sums of the ordinary count only when counts_are_exact holds for the cases
// (threshold_sweep.h); callers use the sweep only then. The rows have the
// layout of the threshold sweeps' rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "data/model.h"

namespace silvix {

// Writes row v of `rows` (swept_row_size values each, value_count rows) with
// the counts of the m-of-n test of `m` made of the conditions tallied per
// case (satisfied[i] of them hold, skipped[i] cannot be tested) and the
// condition "value = v". `column[i]` is case i's value of the attribute and
// `classes[i]` its class; the first `training_cases` cases are the training
// examples.
void sweep_value_extensions(std::span<const AttributeValue> column, const std::vector<int32_t>& classes,
                            int32_t class_count, const std::vector<int32_t>& satisfied,
                            const std::vector<int32_t>& skipped, int32_t m, int32_t value_count,
                            std::span<int32_t> rows, size_t training_cases);

}  // namespace silvix
