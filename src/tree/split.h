// Operations on splits: making them, routing examples through them, counting
// weights into them, and the candidate list they wait on.
//
// Ownership: a split lives in a SplitPtr (std::shared_ptr). The list that makes
// a split holds its first reference; an internal node that adopts the split
// holds another. Dropping a SplitPtr is the release: there is no separate free
// operation, and a split is freed with its last holder. release_splits empties
// a candidate list, which drops the list's references.
//
// which_branch, reset_split_counts and add_to_split_counts run for every
// example and sample into every candidate: they never allocate (apart from
// reset_split_counts resizing when asked for a different class count).
#pragma once

#include <cstdint>

#include "data/model.h"
#include "tree/model.h"

namespace silvix {

// A new split of the given kind and branch count, with zeroed weight
// arrays sized for the set's classes (class_count is taken from the set). The
// caller sets `attribute`, the operand and the mark. A negative branch count is
// an internal error.
SplitPtr make_split(SplitKind kind, int32_t branch_count, const AttributeSet& attributes);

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

// Zeroes the counts and the score; resizes the per-class array when the class
// count differs from the one the split was made for.
void reset_split_counts(Split& split, int32_t class_count);

// Counts the example with the given weight into the split. `klass` is the
// example's class as example_class gives it; with a vector class attribute the
// example's class vector is counted instead when the example carries one.
void add_to_split_counts(Split& split, const AttributeSet& attributes, const Example& example,
                         int32_t klass, double weight);

// add_to_split_counts for an example whose branch (or kUndeterminedBranch) is
// already known; `vector_class` tells whether the class attribute is a vector.
void add_to_branch_counts(Split& split, const Example& example, int32_t klass, double weight,
                          int32_t branch, bool vector_class);

}  // namespace silvix
