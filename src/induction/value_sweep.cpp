/*
 * Builds the swept rows in three steps. A shared row counts each case as if the new condition
 * failed or could not be tested, each value's row collects only corrections for the cases that
 * hold that value, and a last loop adds the shared row to every value's row. The cases are visited
 * once, however many values there are. Until that last loop has run, the rows hold signed
 * corrections and not counts.
 */
#include "induction/value_sweep.h"

#include <algorithm>

#include "core/error.h"
#include "induction/threshold_sweep.h"
#include "tree/split.h"

namespace silvix {

namespace {

// Adds `delta` cases of one class and branch to a swept row.
class RowCounter {
 public:
  RowCounter(int32_t class_count, const std::vector<int32_t>& classes, size_t training_cases)
      : class_count_(class_count),
        classes_(classes),
        training_cases_(training_cases),
        training_(static_cast<size_t>(swept_training_offset(class_count))) {}

  // An undetermined case enters the total and the undetermined count, but no branch or class
  // count. The training part has three counters: one for each of branches 0 and 1, and the
  // undetermined ones at offset 2.
  void add(int32_t* row, int32_t branch, size_t case_index, int32_t delta) const {
    const bool training = case_index < training_cases_;
    row[kSweptTotal] += delta;
    if (branch == kUndeterminedBranch) {
      row[kSweptUndetermined] += delta;
      if (training) row[training_ + 2] += delta;
      return;
    }
    row[kSweptBranch + branch] += delta;
    row[kSweptClass + branch * class_count_ + classes_[case_index]] += delta;
    if (training) row[training_ + static_cast<size_t>(branch)] += delta;
  }

 private:
  int32_t class_count_;
  const std::vector<int32_t>& classes_;
  size_t training_cases_;
  size_t training_;
};

}  // namespace

void sweep_value_extensions(std::span<const AttributeValue> column, const std::vector<int32_t>& classes,
                            int32_t class_count, const std::vector<int32_t>& satisfied,
                            const std::vector<int32_t>& skipped, int32_t m, int32_t value_count,
                            std::span<int32_t> rows, size_t training_cases) {
  const size_t count = column.size();
  const size_t row_size = static_cast<size_t>(swept_row_size(class_count));
  // The sign of value_count is tested first, since a negative count would become a huge size_t in
  // the product.
  if (value_count < 0 || rows.size() != static_cast<size_t>(value_count) * row_size ||
      classes.size() != count || satisfied.size() != count || skipped.size() != count) {
    fatal_error(kSystemErrorTitle, "value sweep rows do not match the node's cases");
  }
  std::fill(rows.begin(), rows.end(), 0);
  // What every extension counts alike: each present case as failing the new
  // condition and each missing one as untested. A case whose bucket holds
  // the condition then moves, in its bucket's row, from its failed to its
  // held branch.
  std::vector<int32_t> shared(row_size, 0);
  const RowCounter counter(class_count, classes, training_cases);
  for (size_t i = 0; i < count; ++i) {
    const AttributeValue& value = column[i];
    if (value.missing != 0) {
      counter.add(shared.data(), mofn_branch_from_totals(satisfied[i], skipped[i] + 1, m), i, 1);
      continue;
    }
    const int32_t failed = mofn_branch_from_totals(satisfied[i], skipped[i], m);
    counter.add(shared.data(), failed, i, 1);
    // A value without a bucket stays counted as failed in the shared row, which is its outcome
    // under every "= v".
    if (value.index < 0 || value.index >= value_count) continue;
    const int32_t held = mofn_branch_from_totals(satisfied[i] + 1, skipped[i], m);
    if (held == failed) continue;
    int32_t* row = rows.data() + static_cast<size_t>(value.index) * row_size;
    // With m = 2, a case with one condition satisfied and none skipped gets here: its row gains it
    // on the held branch and loses it on the failed one, so the total's correction is 0.
    counter.add(row, held, i, 1);
    counter.add(row, failed, i, -1);
  }
  for (int32_t v = 0; v < value_count; ++v) {
    int32_t* row = rows.data() + static_cast<size_t>(v) * row_size;
    for (size_t k = 0; k < row_size; ++k) row[k] += shared[k];
  }
}

}  // namespace silvix
