/*
 * Simplifies an m-of-n split greedily, trying to delete each condition once, first with m
 * unchanged and then with m lowered by one. A deletion stands when the split still passes the
 * object minimums and scores no worse than the best so far. The work is done on a copy, so the
 * chosen split stays as it was.
 */
#include "search/backfit.h"

#include <utility>

#include "core/error.h"
#include "data/model.h"

namespace silvix {

namespace {

// Counts and scores the split's current form into `counts` and `score`; true
// when it may stand and scores at least `best`.
bool trial_succeeds(const Split& split, SplitCounts& counts, float& score, const NodeCases& cases,
                    const SearchSettings& options, float best) {
  // Scoring comes first because the checks below read the counts it fills; both outputs are
  // overwritten even when the trial fails.
  score = evaluate_split(cases, options, split, counts);
  if (!split_has_min_objects(counts, options.min_objects)) return false;
  if (options.do_sampling &&
      !examples_reach_min_objects(split, counts, cases.examples, cases.weights, options)) {
    return false;
  }
  // A tie succeeds, so the shorter split wins at equal score.
  return score >= best;
}

}  // namespace

ConditionPosition find_condition(const Split& split, int32_t k) {
  if (k < 0 || static_cast<size_t>(k) >= split.conditions.size()) return {};
  return {k, k - 1};
}

ScoredSplit backfit_split(const ScoredSplit& chosen, const NodeCases& cases, const SearchSettings& options,
                          SearchObserver& observer) {
  if (chosen.test->kind != SPLIT_M_OF_N) {
    fatal_error(kSystemErrorTitle, "only m-of-n splits handled in backfit_split");
  }
  Split split = *chosen.test;
  SplitCounts counts;
  float score = 0.0f;
  float best = chosen.score;
  const int32_t n = static_cast<int32_t>(split.conditions.size());
  // From the oldest condition to the newest: a deletion at position k leaves
  // positions 0 .. k - 1 as they were.
  for (int32_t k = n - 1; k >= 0; --k) {
    const ConditionPosition position = find_condition(split, k);
    // Copied before the erase, for the observer and for putting it back.
    const MofNCondition condition = split.conditions[position.condition];
    split.conditions.erase(split.conditions.begin() + position.condition);

    const bool kept_m = trial_succeeds(split, counts, score, cases, options, best);
    // Raising the bar here makes the lowered m match this score too: from 0.40, a trial at 0.45
    // leaves 0.45 to reach.
    if (kept_m) best = score;

    // A 3-of-5 split is thus tried as 3-of-4, then as 2-of-4.
    split.m -= 1;
    if (trial_succeeds(split, counts, score, cases, options, best)) {
      best = score;
      observer.backfit_improvement(condition);
      continue;
    }
    split.m += 1;
    if (kept_m) {
      observer.backfit_improvement(condition);
      continue;
    }
    split.conditions.insert(split.conditions.begin() + position.condition, condition);
  }
  // The last trial may have been a rejected form, so counts and score are made again for the final
  // split.
  score = evaluate_split(cases, options, split, counts);
  return ScoredSplit{std::make_shared<const Split>(std::move(split)), std::move(counts), score};
}

}  // namespace silvix
