/*
 * Counts an m-of-n test extended by one more condition, "the attribute has value v", for every v
 * of a discrete attribute together. A preparation step, which does not look at the attribute,
 * counts all cases as if the new condition failed and lists the cases whose branch would change if
 * it held or could not be tested. The sweep then copies that base row for each value and corrects
 * it for the listed cases alone. One basis can therefore serve several attributes, provided the
 * classes, tallies and training case count stay the same.
 */
#include "search/value_sweep.h"

#include <algorithm>

#include "core/error.h"
#include "search/threshold_sweep.h"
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

  // The total changes with each call, so moving a case takes a call with 1 and one with -1, which
  // together leave the total as it was.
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

void prepare_value_sweep(const std::vector<int32_t>& classes, int32_t class_count,
                         const std::vector<int32_t>& satisfied, const std::vector<int32_t>& skipped, int32_t m,
                         size_t training_cases, ValueSweepBasis& basis) {
  const size_t count = classes.size();
  // The tallies are read by case index for every class entry, so all three lists must have the
  // same length.
  if (satisfied.size() != count || skipped.size() != count) {
    fatal_error(kSystemErrorTitle, "value sweep tally does not match the node's cases");
  }
  basis.m = m;
  basis.failed.assign(static_cast<size_t>(swept_row_size(class_count)), 0);
  basis.changed_when_held.clear();
  basis.changed_when_missing.clear();
  const RowCounter counter(class_count, classes, training_cases);
  for (size_t i = 0; i < count; ++i) {
    const int32_t failed = mofn_branch_from_totals(satisfied[i], skipped[i], m);
    counter.add(basis.failed.data(), failed, i, 1);
    // Cases whose branch stays the same need no correction in any row, and leaving them out is
    // what makes the later sweep short.
    if (mofn_branch_from_totals(satisfied[i] + 1, skipped[i], m) != failed) {
      basis.changed_when_held.push_back(static_cast<int32_t>(i));
    }
    if (mofn_branch_from_totals(satisfied[i], skipped[i] + 1, m) != failed) {
      basis.changed_when_missing.push_back(static_cast<int32_t>(i));
    }
  }
}

void sweep_value_extensions(std::span<const AttributeValue> column, const std::vector<int32_t>& classes,
                            int32_t class_count, const std::vector<int32_t>& satisfied,
                            const std::vector<int32_t>& skipped, const ValueSweepBasis& basis,
                            int32_t value_count, std::span<int32_t> rows, size_t training_cases) {
  const size_t count = column.size();
  const size_t row_size = static_cast<size_t>(swept_row_size(class_count));
  // The rows must fit exactly: with 2 classes a row has 4 + 4 + 3 = 11 cells, so 3 values need 33.
  if (value_count < 0 || rows.size() != static_cast<size_t>(value_count) * row_size ||
      classes.size() != count || satisfied.size() != count || skipped.size() != count ||
      basis.failed.size() != row_size) {
    fatal_error(kSystemErrorTitle, "value sweep rows do not match the node's cases");
  }
  const int32_t m = basis.m;
  for (int32_t v = 0; v < value_count; ++v) {
    std::copy(basis.failed.begin(), basis.failed.end(), rows.begin() + static_cast<std::ptrdiff_t>(v * row_size));
  }
  const RowCounter counter(class_count, classes, training_cases);
  // A case that holds the condition moves, in its value's row, from its
  // failed to its held branch.
  for (int32_t i : basis.changed_when_held) {
    const AttributeValue& value = column[static_cast<size_t>(i)];
    // A present value outside 0 .. value_count - 1 has no row of its own, so the case stays
    // counted as failed in all of them. Missing values are left to the next loop, which keeps a
    // case from being moved twice.
    if (value.missing != 0 || value.index < 0 || value.index >= value_count) continue;
    int32_t* row = rows.data() + static_cast<size_t>(value.index) * row_size;
    // Only the row of the case's own value changes: with value 2, rows 0 and 1 keep it on its
    // failed branch.
    counter.add(row, mofn_branch_from_totals(satisfied[i] + 1, skipped[i], m), i, 1);
    counter.add(row, mofn_branch_from_totals(satisfied[i], skipped[i], m), i, -1);
  }
  // A case whose value is missing moves, in every row, to its untested branch.
  for (int32_t i : basis.changed_when_missing) {
    if (column[static_cast<size_t>(i)].missing == 0) continue;
    // Both branches depend only on the tallies, so they are worked out once and applied to every
    // row.
    const int32_t untested = mofn_branch_from_totals(satisfied[i], skipped[i] + 1, m);
    const int32_t failed = mofn_branch_from_totals(satisfied[i], skipped[i], m);
    for (int32_t v = 0; v < value_count; ++v) {
      int32_t* row = rows.data() + static_cast<size_t>(v) * row_size;
      counter.add(row, untested, i, 1);
      counter.add(row, failed, i, -1);
    }
  }
}

}  // namespace silvix
