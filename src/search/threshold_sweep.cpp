/*
 * Counts two-branch tests on a real attribute for many thresholds at once, keeping one running row
 * of integer counts and moving cases from branch to branch as the threshold rises. A column of
 * cases sorted by value is built, or fetched from a store that keeps it for later calls; the sweep
 * walks that column once and copies the running row out at each threshold. Plain threshold tests
 * and m-of-n extensions share this walk and differ only in the functions that give a case its
 * branch. For plain tests the rows are finally turned into the float records of the splits.
 */
#include "search/threshold_sweep.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/error.h"
#include "search/sorted_examples.h"
#include "tree/split.h"

namespace silvix {

namespace {

// Below this many cases every partial sum of unit weights is exact in float.
constexpr size_t kExactCaseLimit = size_t{1} << 24;

// The running counts of a sweep, laid out as a swept row.
class SweepState {
 public:
  SweepState(int32_t class_count, const std::vector<int32_t>& classes, size_t training_cases)
      : class_count_(class_count),
        classes_(classes),
        training_cases_(training_cases),
        training_(static_cast<size_t>(swept_training_offset(class_count))),
        row_(swept_row_size(class_count), 0) {}

  // A delta of 1 puts a case in a branch and -1 takes it out, so a move is two calls, and the
  // removal must name the branch the case was added to. With 3 classes, branch 1 and class 2 land
  // in cell 4 + 1 * 3 + 2 = 9, and the training counts start at cell 10. The total is left alone
  // because moves do not change it.
  void add(int32_t branch, int32_t case_index, int32_t delta) {
    const bool training = static_cast<size_t>(case_index) < training_cases_;
    if (branch == kUndeterminedBranch) {
      row_[kSweptUndetermined] += delta;
      if (training) row_[training_ + 2] += delta;
      return;
    }
    // The branch is used as an index below; a value other than 0 or 1 would write into cells that
    // belong to other counts.
    if (branch < 0 || branch > 1) {
      fatal_error(kSystemErrorTitle, format_message("branch %d out of range in a threshold sweep", branch));
    }
    row_[kSweptBranch + branch] += delta;
    row_[kSweptClass + branch * class_count_ + classes_[case_index]] += delta;
    if (training) row_[training_ + static_cast<size_t>(branch)] += delta;
  }

  void set_total(int32_t total) { row_[kSweptTotal] = total; }
  const std::vector<int32_t>& row() const { return row_; }

 private:
  int32_t class_count_;
  // Borrowed, so the class list must outlive the sweep state.
  const std::vector<int32_t>& classes_;
  size_t training_cases_;
  size_t training_;
  std::vector<int32_t> row_;
};

// The sweep itself. branch_of(i, low) is the branch of sorted case i when its
// value is <= t (low) or > t; fixed_branch(i, missing) that of a case with a
// missing value or one that is not a number.
template <typename SortedBranch, typename FixedBranch>
void sweep(const SortedColumn& column, const std::vector<int32_t>& classes, int32_t class_count,
           std::span<const float> thresholds, std::span<int32_t> rows, size_t training_cases,
           SortedBranch branch_of, FixedBranch fixed_branch) {
  const size_t row_size = static_cast<size_t>(swept_row_size(class_count));
  // Extra room in rows is accepted and left untouched; only the first thresholds.size() rows are
  // written.
  if (rows.size() < thresholds.size() * row_size) {
    fatal_error(kSystemErrorTitle, "too few rows for a threshold sweep");
  }
  SweepState state(class_count, classes, training_cases);
  state.set_total(static_cast<int32_t>(column.cases.size() + column.missing.size() +
                                       column.not_a_number.size()));
  for (int32_t i : column.missing) state.add(fixed_branch(i, true), i, 1);
  for (int32_t i : column.not_a_number) state.add(fixed_branch(i, false), i, 1);
  // The walk starts as if the threshold lay below every value, with all numeric cases on their
  // high branch.
  for (int32_t i : column.cases) state.add(branch_of(i, false), i, 1);

  const size_t count = column.values.size();
  size_t next = 0;
  for (size_t k = 0; k < thresholds.size(); ++k) {
    const float threshold = thresholds[k];
    // The cursor into the sorted values only moves forward, so a falling threshold would keep
    // cases low that belong high again. NaN needs its own test because it compares false with
    // everything and would pass the order check. Equal thresholds are fine and give equal rows.
    if (std::isnan(threshold) || (k > 0 && threshold < thresholds[k - 1])) {
      fatal_error(kSystemErrorTitle, "thresholds of a sweep out of order");
    }
    // With values 1, 2, 2, 5 and thresholds 2 and 3, the first threshold moves three cases and the
    // second moves none, so both rows are the same. The cursor is kept between thresholds, which
    // is why each case moves at most once in the whole sweep.
    for (; next < count && column.values[next] <= threshold; ++next) {
      const int32_t i = column.cases[next];
      state.add(branch_of(i, false), i, -1);
      state.add(branch_of(i, true), i, 1);
    }
    std::copy(state.row().begin(), state.row().end(), rows.begin() + static_cast<std::ptrdiff_t>(k * row_size));
  }
}

}  // namespace

bool counts_are_exact(const AttributeSet& attributes, const std::vector<double>& weights,
                      const std::vector<int32_t>& classes) {
  if (attributes.attributes[attributes.class_index].type == ATTR_VECTOR) return false;
  // The class list must also match the weights in length, since both are read by case index.
  if (weights.size() >= kExactCaseLimit || classes.size() != weights.size()) return false;
  for (double weight : weights) {
    if (weight != 1.0) return false;
  }
  for (int32_t klass : classes) {
    // A class outside this range would index a cell of another branch or of the training counts.
    if (klass < 0 || klass >= attributes.class_count) return false;
  }
  return true;
}

void sort_column(const std::vector<const Example*>& examples, int32_t attribute,
                 SortedColumn& sorted, size_t first) {
  sorted.values.clear();
  sorted.cases.clear();
  sorted.missing.clear();
  sorted.not_a_number.clear();
  // Sorted as (value, case) pairs, then split into the two lists.
  std::vector<std::pair<float, int32_t>> pairs;
  // The test keeps the unsigned subtraction from wrapping round when first lies past the end of
  // the list.
  pairs.reserve(examples.size() > first ? examples.size() - first : 0);
  for (size_t i = first; i < examples.size(); ++i) {
    const AttributeValue& value = examples[i]->values[attribute];
    // Indices stay positions in the whole list even when first is not 0, so they can be used
    // directly on the classes and tallies.
    const int32_t index = static_cast<int32_t>(i);
    if (value.missing != 0) {
      // Missing values and NaN are kept out of the pairs: a missing value has no place in the
      // order, and NaN would break the strict ordering that std::sort requires.
      sorted.missing.push_back(index);
    } else if (std::isnan(value.real)) {
      sorted.not_a_number.push_back(index);
    } else {
      pairs.emplace_back(value.real, index);
    }
  }
  // Equal values are ordered by case index, so the result is fully determined by the input.
  std::sort(pairs.begin(), pairs.end());
  sorted.values.reserve(pairs.size());
  sorted.cases.reserve(pairs.size());
  for (const auto& [value, index] : pairs) {
    sorted.values.push_back(value);
    sorted.cases.push_back(index);
  }
}

void reserve_sorted_columns(SortedColumns& store, size_t case_count, int32_t attribute_count) {
  // The case count is the only thing compared, so a store must not be passed from one list to
  // another of the same length.
  if (store.case_count != case_count) {
    store.columns.clear();
    store.done.clear();
    store.case_count = case_count;
  }
  const size_t count = static_cast<size_t>(std::max(attribute_count, 0));
  // The store only grows. Growing can move the columns and leave references handed out earlier
  // dangling, so reserve all attributes first if such references are to be kept.
  if (store.columns.size() < count) {
    store.columns.resize(count);
    store.done.resize(count, 0);
  }
}

// The result refers to own, to the store or to the presorted examples, and is valid only while
// that owner keeps the column unchanged.
const SortedColumn& node_sorted_column(const std::vector<const Example*>& examples, int32_t attribute,
                                       SortedColumns* store, SortedColumn& own) {
  if (store == nullptr || attribute < 0) {
    sort_column(examples, attribute, own);
    return own;
  }
  const size_t a = static_cast<size_t>(attribute);
  reserve_sorted_columns(*store, examples.size(), attribute + 1);
  const SortedExamples* presorted = store->presorted;
  if (presorted != nullptr && holds_column(*presorted, attribute)) {
    const SortedColumn& column = presorted->columns[a];
    // The list holds no samples here, so the presorted column is already complete and is returned
    // without a copy.
    if (examples.size() == presorted->example_count) return column;
    if (store->done[a] == 0) {
      // The merge is done once per attribute; the done flag lets later calls return the stored
      // result.
      merge_sample_cases(column, examples, presorted->example_count, attribute, store->columns[a]);
      store->done[a] = 1;
    }
    return store->columns[a];
  }
  if (store->done[a] == 0) {
    sort_column(examples, attribute, store->columns[a]);
    store->done[a] = 1;
  }
  return store->columns[a];
}

// No training cases are announced to the sweep, so the last three cells of each row stay 0;
// store_swept_counts does not read them.
void sweep_threshold_tests(const SortedColumn& column, const std::vector<int32_t>& classes,
                           int32_t class_count, std::span<const float> thresholds,
                           std::span<int32_t> rows) {
  // value > t: branch 1; a value that is not a number is never > t.
  sweep(
      column, classes, class_count, thresholds, rows, 0,
      [](int32_t, bool low) { return low ? 0 : 1; },
      [](int32_t, bool missing) { return missing ? kUndeterminedBranch : 0; });
}

void sweep_mofn_extensions(const SortedColumn& column, const std::vector<int32_t>& classes,
                           int32_t class_count, const std::vector<int32_t>& satisfied,
                           const std::vector<int32_t>& skipped, int32_t m, bool greater,
                           std::span<const float> thresholds, std::span<int32_t> rows,
                           size_t training_cases) {
  // Both tallies are indexed by case number inside the sweep, so a shorter one would be read past
  // its end.
  if (satisfied.size() != classes.size() || skipped.size() != classes.size()) {
    fatal_error(kSystemErrorTitle, "tally does not match the node's cases");
  }
  // The new condition holds for low values ("<=") or for high ones (">"); it
  // never holds for a value that is not a number and cannot be tested on a
  // missing one.
  sweep(
      column, classes, class_count, thresholds, rows, training_cases,
      [&](int32_t i, bool low) {
        // For "value <= t" (greater false) a low case holds the condition; for "value > t" the
        // same case fails it.
        const bool holds = low != greater;
        return mofn_branch_from_totals(satisfied[i] + (holds ? 1 : 0), skipped[i], m);
      },
      [&](int32_t i, bool missing) {
        return mofn_branch_from_totals(satisfied[i], skipped[i] + (missing ? 1 : 0), m);
      });
}

// The class cells of a row and of the record are both laid out branch by branch, so one index runs
// over both. The conversion to float is exact for counts below 2^24.
void store_swept_counts(const int32_t* row, int32_t class_count, SplitCounts& split) {
  reset_split_counts(split, 2, class_count);
  split.total_weight = static_cast<float>(row[kSweptTotal]);
  split.undetermined_weight = static_cast<float>(row[kSweptUndetermined]);
  split.branch_weight[0] = static_cast<float>(row[kSweptBranch]);
  split.branch_weight[1] = static_cast<float>(row[kSweptBranch + 1]);
  for (int32_t cell = 0; cell < 2 * class_count; ++cell) {
    split.branch_class_weight[cell] = static_cast<float>(row[kSweptClass + cell]);
  }
}

bool sweeps_threshold_split(const AttributeSet& attributes, const Split& split) {
  // A NaN threshold must be turned away here, because the sweep ends in a fatal error on one.
  return split.kind == SPLIT_REAL && split.branch_count == 2 &&
         !std::isnan(split.threshold) && split.attribute >= 0 && split.attribute < attributes.count &&
         attributes.attributes[split.attribute].type == ATTR_REAL;
}

void count_threshold_splits(const AttributeSet& attributes,
                            const std::vector<const Example*>& examples,
                            const std::vector<int32_t>& classes, std::span<const CountedSplit> splits,
                            std::vector<CountedSplit>& rest, SortedColumns* store) {
  rest.clear();
  const int32_t class_count = attributes.class_count;
  // The swept splits by attribute, then by rising threshold.
  std::vector<CountedSplit> swept;
  for (const CountedSplit& split : splits) {
    if (sweeps_threshold_split(attributes, *split.test)) {
      swept.push_back(split);
    } else {
      rest.push_back(split);
    }
  }
  // With NaN thresholds already filtered out, this is a valid ordering; it puts each attribute's
  // splits side by side with rising thresholds, as the sweep demands.
  std::stable_sort(swept.begin(), swept.end(), [](const CountedSplit& a, const CountedSplit& b) {
    if (a.test->attribute != b.test->attribute) return a.test->attribute < b.test->attribute;
    return a.test->threshold < b.test->threshold;
  });

  SortedColumn column;
  std::vector<float> thresholds;
  std::vector<int32_t> rows;
  const size_t row_size = static_cast<size_t>(swept_row_size(class_count));
  for (size_t start = 0; start < swept.size();) {
    const int32_t attribute = swept[start].test->attribute;
    size_t end = start;
    thresholds.clear();
    for (; end < swept.size() && swept[end].test->attribute == attribute; ++end) {
      thresholds.push_back(swept[end].test->threshold);
    }
    // The local column is filled only when there is no store; its storage is then reused from
    // attribute to attribute.
    const SortedColumn& sorted = node_sorted_column(examples, attribute, store, column);
    rows.assign(thresholds.size() * row_size, 0);
    sweep_threshold_tests(sorted, classes, class_count, thresholds, rows);
    for (size_t k = start; k < end; ++k) {
      // Rows are numbered from the start of this attribute's run: if the run begins at split 4,
      // split 6 reads row 2.
      store_swept_counts(rows.data() + (k - start) * row_size, class_count, *swept[k].counts);
    }
    start = end;
  }
}

}  // namespace silvix
