// An observer that keeps the events of an extraction in memory.
//
// A RecordingObserver stores every event but the progress table's (those rows
// come back in the extraction's result) in the order they arrive, and replays
// them on another observer later, as if that one had watched the run. It
// keeps its own copies of whatever an event borrows, so a replay is sound
// after the extraction's records are gone. One recorder watches one run at a
// time; recorders of separate runs share nothing.
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "growth/observer.h"

namespace silvix {

class RecordingObserver : public ExtractionObserver {
 public:
  // `wants_progress`: what the recorder answers when asked for the table;
  // `watcher`, when given, answers whether to stop (it must allow being
  // asked from the recorder's thread).
  explicit RecordingObserver(bool wants_progress = false, ExtractionObserver* watcher = nullptr)
      : wants_progress_(wants_progress), watcher_(watcher) {}
  // The recorded events refer to the recorder's own copies.
  RecordingObserver(const RecordingObserver&) = delete;
  RecordingObserver& operator=(const RecordingObserver&) = delete;

  void attribute_distributions(const AttributeSet& attributes, EstimationMethod estimation_method) override;
  void stray_sample(const StraySample& stray) override;
  void queue_insertion(double priority) override;
  void queue_removal(float priority) override;
  void backfit_improvement(const MofNCondition& deleted) override;
  void patience_stop(double last_fidelity, double this_fidelity) override;
  void stopping_criteria(const StopReasons& reasons) override;
  void best_tree_size(int32_t best) override;
  void tree_grown(int32_t internal_nodes, int32_t leaves) override;
  void tree_size(bool after, const TreeCounts& counts) override;
  bool wants_progress() const override { return wants_progress_; }
  void tuning_table(const std::vector<TuningRow>& rows) override;
  bool stop_requested() override { return watcher_ != nullptr && watcher_->stop_requested(); }

  // Tells `target` every recorded event, in order.
  void replay(ExtractionObserver& target) const;

 private:
  // A stray sample with its own copies of the sample, the tests and the constraints.
  struct StrayCopy {
    const AttributeSet* attributes = nullptr;
    Example example;
    std::deque<Split> splits;
    ConstraintTable constraints;
    std::vector<BranchStep> trace;
    std::vector<BranchStep> path;
    bool path_complete = true;
  };

  bool wants_progress_;
  ExtractionObserver* watcher_;
  std::vector<std::function<void(ExtractionObserver&)>> events_;
  // Stable addresses: events refer to them.
  std::deque<StrayCopy> strays_;
};

}  // namespace silvix
