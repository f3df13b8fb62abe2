/*
 * Turns the observer calls it receives here into closures that hold the arguments and make the
 * same call on another observer later. Simple arguments are captured by value. A stray sample
 * borrows its tests through pointers, so it is first copied into strays_, and its closure refers
 * to that copy. Replaying leaves the closures in place, so it can be repeated.
 */
#include "growth/recording_observer.h"

#include <map>

namespace silvix {

void RecordingObserver::attribute_distributions(const AttributeSet& attributes, EstimationMethod estimation_method) {
  // The attributes outlive every run they are extracted from.
  events_.emplace_back([&attributes, estimation_method](ExtractionObserver& target) {
    target.attribute_distributions(attributes, estimation_method);
  });
}

void RecordingObserver::stray_sample(const StraySample& stray) {
  StrayCopy& copy = strays_.emplace_back();
  copy.attributes = &stray.attributes;
  copy.example = stray.example;
  // Maps each borrowed split to its one copy. A split met in the constraints, the trace and the
  // path is copied once, so pointers that were equal in the original stay equal in the copy.
  std::map<const Split*, Split*> copies;
  auto own = [&copy, &copies](const Split* split) -> Split* {
    if (split == nullptr) return nullptr;
    auto found = copies.find(split);
    if (found != copies.end()) return found->second;
    // Adding at the end of a deque does not move its elements, so pointers handed out earlier stay
    // valid as more splits are copied.
    Split* made = &copy.splits.emplace_back(*split);
    copies.emplace(split, made);
    return made;
  };
  copy.constraints = stray.constraints;
  // The copied table still holds the borrowed split pointers; each record is redirected to the
  // recorder's own split.
  for (auto& list : copy.constraints.lists) {
    for (PathConstraint& record : list) record.split = own(record.split);
  }
  for (const BranchStep& step : stray.trace) copy.trace.push_back({own(step.split), step.branch});
  for (const BranchStep& step : stray.path) copy.path.push_back({own(step.split), step.branch});
  copy.path_complete = stray.path_complete;
  // copy is itself a reference, so the closure refers to the element in strays_ and not to a local
  // of this call.
  events_.emplace_back([&copy](ExtractionObserver& target) {
    // The view is built afresh for each replay and lasts only for the call, so the target must not
    // keep a reference to it.
    const StraySample view{*copy.attributes, copy.constraints, copy.example, copy.trace, copy.path,
                           copy.path_complete};
    target.stray_sample(view);
  });
}

void RecordingObserver::queue_insertion(double priority) {
  events_.emplace_back([priority](ExtractionObserver& target) { target.queue_insertion(priority); });
}

void RecordingObserver::queue_removal(float priority) {
  events_.emplace_back([priority](ExtractionObserver& target) { target.queue_removal(priority); });
}

void RecordingObserver::backfit_improvement(const MofNCondition& deleted) {
  events_.emplace_back([deleted](ExtractionObserver& target) { target.backfit_improvement(deleted); });
}

void RecordingObserver::patience_stop(double last_fidelity, double this_fidelity) {
  events_.emplace_back([last_fidelity, this_fidelity](ExtractionObserver& target) {
    target.patience_stop(last_fidelity, this_fidelity);
  });
}

void RecordingObserver::stopping_criteria(const StopReasons& reasons) {
  events_.emplace_back([reasons](ExtractionObserver& target) { target.stopping_criteria(reasons); });
}

void RecordingObserver::tree_grown(int32_t internal_nodes, int32_t leaves) {
  events_.emplace_back(
      [internal_nodes, leaves](ExtractionObserver& target) { target.tree_grown(internal_nodes, leaves); });
}

void RecordingObserver::best_tree_size(int32_t best) {
  events_.emplace_back([best](ExtractionObserver& target) { target.best_tree_size(best); });
}

void RecordingObserver::tree_size(bool after, const TreeCounts& counts) {
  events_.emplace_back([after, counts](ExtractionObserver& target) { target.tree_size(after, counts); });
}

void RecordingObserver::tuning_table(const std::vector<TuningRow>& rows) {
  // Captures a copy of all rows, so the caller's vector may change or go away before the replay.
  events_.emplace_back([rows](ExtractionObserver& target) { target.tuning_table(rows); });
}

void RecordingObserver::replay(ExtractionObserver& target) const {
  for (const auto& event : events_) event(target);
}

}  // namespace silvix
