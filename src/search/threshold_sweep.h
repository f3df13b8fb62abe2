// Threshold sweeps: the counts of every threshold test on one real attribute
// from a single pass over a node's cases sorted by that attribute's value.
//
// A two-branch test whose branch for a case depends on a threshold t only
// through whether the case's value is <= t sends each case with a present
// value to a "low" branch (value <= t) or a "high" branch (value > t); cases
// with a missing value, or a value that is not a number (never <= t and never
// > t), go to a branch of their own that t does not change. Sweeping the
// thresholds in ascending order moves the cases from their high to their low
// branch one by one, so each test's counts come in O(branches x classes).
//
// The counts are integers. They equal the 32-bit sums of the ordinary count
// only when every case weighs exactly 1, every class is a single index and
// there are fewer than 2^24 cases: every partial sum is then an exact integer
// in float, whatever the order of summation. counts_are_exact tells; callers
// use the sweep only then.
//
// Everything here borrows the NodeCaseList it is built from.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "data/model.h"
#include "search/split_evaluation.h"
#include "tree/model.h"
#include "tree/split.h"

namespace silvix {

// True when sweeping gives the ordinary counts to the bit over these cases:
// unit weights, fewer than 2^24 cases, every class an index in range.
bool counts_are_exact(const AttributeSet& attributes, const std::vector<double>& weights,
                      const std::vector<int32_t>& classes);

// A node's cases by one real attribute.
struct SortedColumn {
  // Present values that are numbers, ascending, and their case indices.
  std::vector<float> values;
  std::vector<int32_t> cases;
  // Cases whose value is missing.
  std::vector<int32_t> missing;
  // Cases whose value is present but not a number.
  std::vector<int32_t> not_a_number;
};

// Sorts the cases (examples[i] is case i) from case `first` on by the value
// of real attribute `attribute` into `sorted`, reusing its storage.
void sort_column(const std::vector<const Example*>& examples, int32_t attribute,
                 SortedColumn& sorted, size_t first = 0);

struct SortedExamples;

// A node's cases sorted by each real attribute, each sorted when first asked
// for. It belongs to one list of cases (the node's NodeCaseList). With the
// node's training examples already sorted (`presorted`, the list's first
// cases) a column is theirs, with the samples merged in.
struct SortedColumns {
  std::vector<SortedColumn> columns;
  std::vector<uint8_t> done;
  size_t case_count = 0;
  const SortedExamples* presorted = nullptr;
};

// Readies `store` for `case_count` cases and attributes 0 .. attribute_count - 1
// (emptied first when it holds columns for another number of cases), so that
// asking it for one of those attributes' columns later never moves another's.
void reserve_sorted_columns(SortedColumns& store, size_t case_count, int32_t attribute_count);

// The cases sorted by `attribute`, from the store when it holds them for this
// many cases, made into it otherwise (from its presorted examples when it has
// them); without a store sorted into `own`.
const SortedColumn& node_sorted_column(const std::vector<const Example*>& examples, int32_t attribute,
                                       SortedColumns* store, SortedColumn& own);

// One row of swept counts, laid out flat: total, undetermined, the weight of
// branch 0 and 1, then per branch and class [4 + branch * class_count + class],
// then the same three counts (branch 0, branch 1, undetermined) of the
// training examples alone, the cases before the first sample.
inline constexpr int32_t kSweptTotal = 0;
inline constexpr int32_t kSweptUndetermined = 1;
inline constexpr int32_t kSweptBranch = 2;
inline constexpr int32_t kSweptClass = 4;
inline int32_t swept_training_offset(int32_t class_count) { return kSweptClass + 2 * class_count; }
inline int32_t swept_row_size(int32_t class_count) { return swept_training_offset(class_count) + 3; }

// Sweeps `thresholds` (ascending numbers) for the threshold test "value > t"
// (branch 1; branch 0 otherwise, a missing value undetermined) and writes row
// k of `rows` (swept_row_size values each) with the counts at thresholds[k].
void sweep_threshold_tests(const SortedColumn& column, const std::vector<int32_t>& classes,
                           int32_t class_count, std::span<const float> thresholds,
                           std::span<int32_t> rows);

// The same for an m-of-n test of `m` made of the conditions tallied per case
// (satisfied[i] of them hold, skipped[i] cannot be tested) and one more: the
// condition "value <= t", or "value > t" when `greater`.
// The first `training_cases` cases are the training examples.
void sweep_mofn_extensions(const SortedColumn& column, const std::vector<int32_t>& classes,
                           int32_t class_count, const std::vector<int32_t>& satisfied,
                           const std::vector<int32_t>& skipped, int32_t m, bool greater,
                           std::span<const float> thresholds, std::span<int32_t> rows,
                           size_t training_cases = 0);

// Sets the counts of a two-branch test from a swept row.
void store_swept_counts(const int32_t* row, int32_t class_count, SplitCounts& counts);

// Counts the SPLIT_REAL splits among `splits` (two branches, a threshold
// that is a number) by sweeping into their counts records, and returns the
// others in `rest`, in order. The records are reset first. `examples[i]` is
// case i and `classes[i]` its class; the caller has checked counts_are_exact.
void count_threshold_splits(const AttributeSet& attributes,
                            const std::vector<const Example*>& examples,
                            const std::vector<int32_t>& classes, std::span<const CountedSplit> splits,
                            std::vector<CountedSplit>& rest, SortedColumns* store = nullptr);

// Whether count_threshold_splits counts this split by sweeping.
bool sweeps_threshold_split(const AttributeSet& attributes, const Split& split);

}  // namespace silvix
