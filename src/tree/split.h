// Operations on splits: making them, routing examples through them, counting
// weights for them, and the candidate list they wait on.
//
// Ownership: a split lives in a SplitPtr (std::shared_ptr to const). Its
// maker fills it in through the pointer make_split returns and then shares
// it; from then on it is not changed. The list that makes a split holds its
// first reference; an internal node that adopts the split holds another.
// Dropping a SplitPtr is the release: there is no separate free operation,
// and a split is freed with its last holder. release_splits empties a
// candidate list, which drops the list's references.
//
// The weights counted for a test over a node's cases are a SplitCounts of
// their own, owned by whoever counts (the search keeps one per candidate).
// which_branch, reset_split_counts and add_to_split_counts run for every
// example and sample into every candidate: they never allocate (apart from
// reset_split_counts growing a record for more branches or classes than it
// has held).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "data/model.h"
#include "tree/model.h"

namespace silvix {

// A new split of the given kind and branch count, for a test on the set's
// attributes. The caller sets `attribute`, the operand and the mark before it
// shares the split. A negative branch count is an internal error.
std::shared_ptr<Split> make_split(SplitKind kind, int32_t branch_count, const AttributeSet& attributes);

// Empties the candidate list, dropping its reference on every element.
void release_splits(SplitList& list);

// Puts the split at the front of the list (it becomes element 0).
void push_split(SplitList& list, SplitPtr split);

// The branch the example takes: 0 .. branch_count - 1, or kUndeterminedBranch
// when a tested value is missing and the branch cannot be determined. A split
// of unknown kind is an internal error.
int32_t which_branch(const Split& split, const Example& example);

// Whether one condition of an m-of-n test can be tested on a value (not
// missing), and whether it holds there. A real condition never holds on a
// value that is not a number.
struct ConditionOutcome {
  bool missing;
  bool holds;
};

inline ConditionOutcome test_condition(const MofNCondition& condition, const AttributeValue& value) {
  if (value.missing != 0) return {true, false};
  if (condition.kind == ATTR_REAL) {
    return {false, condition.greater ? value.real > condition.threshold
                                     : value.real <= condition.threshold};
  }
  return {false, value.index == condition.value};
}

// The branch of an m-of-n test of `m` from its totals over the conditions:
// how many hold and how many cannot be tested. Branch 0 when at least m hold,
// branch 1 when m cannot be reached even if every untested one held,
// kUndeterminedBranch otherwise. which_branch and every count that tallies
// the conditions per case decide the branch here.
inline int32_t mofn_branch_from_totals(int32_t satisfied, int32_t skipped, int32_t m) {
  if (satisfied >= m) return 0;
  if (satisfied + skipped < m) return 1;
  return kUndeterminedBranch;
}

// Number of conditions of an m-of-n split; 1 for every other kind.
int32_t count_values(const Split& split);

// The weights counted for one test over a node's cases: the total, the part
// of it whose branch could not be determined, the weight per branch and per
// branch and class. Sized by reset_split_counts for the test's branch count
// and the set's class count.
struct SplitCounts {
  int32_t branch_count = 0;
  int32_t class_count = 0;
  float total_weight = 0.0f;
  float undetermined_weight = 0.0f;
  std::vector<float> branch_weight;
  // Flat: [branch * class_count + class].
  std::vector<float> branch_class_weight;

  float& class_weight(int32_t branch, int32_t klass) {
    return branch_class_weight[static_cast<size_t>(branch) * class_count + klass];
  }
  float class_weight(int32_t branch, int32_t klass) const {
    return branch_class_weight[static_cast<size_t>(branch) * class_count + klass];
  }
};

// Zeroes the counts and sizes them for `branch_count` branches and
// `class_count` classes, reusing their storage. A negative count is an
// internal error.
void reset_split_counts(SplitCounts& counts, int32_t branch_count, int32_t class_count);

// reset_split_counts for the split's branches and the set's classes.
void reset_split_counts(SplitCounts& counts, const Split& split, const AttributeSet& attributes);

// Counts the example with the given weight into the split's counts (reset for
// the split). `klass` is the example's class as example_class gives it; with
// a vector class attribute the example's class vector is counted instead when
// the example carries one.
void add_to_split_counts(SplitCounts& counts, const Split& split, const AttributeSet& attributes,
                         const Example& example, int32_t klass, double weight);

// add_to_split_counts for an example whose branch (or kUndeterminedBranch) is
// already known; `vector_class` tells whether the class attribute is a vector.
void add_to_branch_counts(SplitCounts& counts, const Example& example, int32_t klass, double weight,
                          int32_t branch, bool vector_class);

}  // namespace silvix
