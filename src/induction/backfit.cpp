#include "induction/backfit.h"

#include <utility>

#include "core/error.h"
#include "data/model.h"

namespace silvix {

namespace {

// Counts and scores the split's current form; true when it may stand and
// scores at least `best`.
bool trial_succeeds(Split& split, const NodeCases& cases, const InductionOptions& options,
                    float best) {
  evaluate_split(cases, options, split);
  if (!split_has_min_objects(split, options.min_objects)) return false;
  if (options.do_sampling &&
      !examples_reach_min_objects(split, cases.examples, cases.weights, options)) {
    return false;
  }
  return split.score >= best;
}

}  // namespace

ConditionPosition find_condition(const Split& split, int32_t k) {
  if (k < 0 || static_cast<size_t>(k) >= split.conditions.size()) return {};
  return {k, k - 1};
}

void backfit_split(Split& split, const NodeCases& cases, const InductionOptions& options,
                   ExtractionObserver& observer) {
  if (split.kind != SPLIT_M_OF_N) {
    fatal_error(kSystemErrorTitle, "only m-of-n splits handled in backfit_split");
  }
  float best = split.score;
  const int32_t n = static_cast<int32_t>(split.conditions.size());
  // From the oldest condition to the newest: a deletion at position k leaves
  // positions 0 .. k - 1 as they were.
  for (int32_t k = n - 1; k >= 0; --k) {
    const ConditionPosition position = find_condition(split, k);
    const MofNCondition condition = split.conditions[position.condition];
    split.conditions.erase(split.conditions.begin() + position.condition);

    const bool kept_m = trial_succeeds(split, cases, options, best);
    if (kept_m) best = split.score;

    split.m -= 1;
    if (trial_succeeds(split, cases, options, best)) {
      best = split.score;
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
  evaluate_split(cases, options, split);
}

}  // namespace silvix
