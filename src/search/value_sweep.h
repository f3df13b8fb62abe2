// Value sweeps: the counts of every extension of a tallied m-of-n test by one
// equality condition on a nominal or boolean attribute ("attribute = v", one
// extension per value v) from a single pass over a node's cases.
//
// Under the extended test a case's branch depends only on its tally (how many
// of the test's conditions hold and how many cannot be tested) and on whether
// the new condition holds, fails or cannot be tested (the value is missing).
// Every extension counts each case as failing the new condition, except the
// cases of value v for the extension "= v" (held) and the cases of a missing
// value (untested). So the counts of all cases as failing are made once per
// tally and m, and the pass over an attribute's values visits only the cases
// whose branch holding or missing changes: each adds the change to the row
// of its value, or, when the value is missing, to every row.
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

// What the value sweeps of one tallied test and one m share: the counts of
// every case with the new condition failing, and the cases whose branch
// changes when the condition holds instead, or cannot be tested instead. A
// sweep then only visits those.
struct ValueSweepBasis {
  // The m it is made for; -1 while it is made for none.
  int32_t m = -1;
  std::vector<int32_t> failed;
  std::vector<int32_t> changed_when_held;
  std::vector<int32_t> changed_when_missing;
};

// Makes `basis` for the m-of-n test of `m` made of the conditions tallied per
// case (satisfied[i] of them hold, skipped[i] cannot be tested) and one more,
// reusing its storage. `classes[i]` is case i's class; the first
// `training_cases` cases are the training examples.
void prepare_value_sweep(const std::vector<int32_t>& classes, int32_t class_count,
                         const std::vector<int32_t>& satisfied, const std::vector<int32_t>& skipped, int32_t m,
                         size_t training_cases, ValueSweepBasis& basis);

// Writes row v of `rows` (swept_row_size values each, value_count rows) with
// the counts of the test `basis` is made for whose new condition is
// "value = v"; `column[i]` is case i's value of the attribute, and the other
// arguments are those `basis` was made with.
void sweep_value_extensions(std::span<const AttributeValue> column, const std::vector<int32_t>& classes,
                            int32_t class_count, const std::vector<int32_t>& satisfied,
                            const std::vector<int32_t>& skipped, const ValueSweepBasis& basis,
                            int32_t value_count, std::span<int32_t> rows, size_t training_cases);

}  // namespace silvix
