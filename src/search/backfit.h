// Backfitting: pruning the conditions of the m-of-n test the search chose.
//
// backfit_split tries to delete each condition of the test in turn, from the
// oldest (the end of the list) to the newest, once keeping m and once lowering
// it by one, and keeps every deletion that scores at least as well as the best
// form seen so far (ties count as improvements, and m lowered wins over m
// kept). Each kept deletion is told to the observer. The chosen test is left
// as it is: the deletions are tried on a copy, and the result is a new test
// in its final form, counted and scored afresh.
#pragma once

#include <cstdint>

#include "core/options.h"
#include "search/search_observer.h"
#include "search/split_evaluation.h"
#include "tree/model.h"

namespace silvix {

ScoredSplit backfit_split(const ScoredSplit& chosen, const NodeCases& cases, const SearchSettings& options,
                          SearchObserver& observer);

// Index of the condition at position k (0 at the head) and of the one before it
// (-1 for position 0); -1 for both when k is out of range.
struct ConditionPosition {
  int32_t condition = -1;
  int32_t previous = -1;
};
ConditionPosition find_condition(const Split& split, int32_t k);

}  // namespace silvix
