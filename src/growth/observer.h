// The events of an extraction and the records it hands back.
//
// An ExtractionObserver is told of each event the moment it happens: the
// queue's inserts and removals, the conditions backfitting deletes (an
// ExtractionObserver is a SearchObserver), the
// patience stop, the stopping criteria, the best size under validation_stop,
// the tree's size before and after simplification, the progress table's
// header and rows, the tuning table, and the sampling events; growth also
// asks it, once per expansion, whether to stop. The base
// observer ignores them all and asks for no progress rows; the console's text
// observer (trace_report.h) prints them, tuning records them per candidate.
// Records handed to an event are borrowed for the call only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/options.h"
#include "search/search_observer.h"
#include "tree/model.h"
#include "tree/printing.h"

namespace silvix {

// Why growth stopped; more than one may hold.
struct StopReasons {
  bool patience = false;
  bool size_limit = false;
  bool queue_empty = false;
  // max_leaf_nodes reached.
  bool leaf_limit = false;
};

// One row of the progress table: the measures of the tree at one size.
struct ProgressRow {
  int32_t nodes = 0;
  double train_fidelity = 0.0;
  double train_accuracy = 0.0;
  // Present only when the set has examples.
  bool has_validation = false;
  double valid_fidelity = 0.0;
  double valid_accuracy = 0.0;
  bool has_test = false;
  double test_fidelity = 0.0;
  double test_accuracy = 0.0;
  // Rows after an expansion: the chosen test's score and whether the
  // expansion changed the tree's predictions.
  bool after_expansion = false;
  float last_gain = 0.0f;
  bool changed = false;
};

// One run of a tuned extraction: its agreement with the oracle on the
// validation examples, of `total`, its size, and whether it is the kept run.
struct TuningMeasure {
  int32_t agreed = 0;
  int32_t total = 0;
  int32_t nodes = 0;
  bool kept = false;
  // The tree's internal nodes, leaves and conditions (tree/conditions.h),
  // and the score the choice rule ranked the run by (tuning_score).
  int32_t internal_nodes = 0;
  int32_t leaves = 0;
  int32_t conditions = 0;
  double score = 0.0;
};

// One setting of a tuned extraction: its description, its full run and its
// run cut back to the best validation size, and the full run's settings (the
// cut-back run's are the same with validation_stop 1 on the smoothed curve).
struct TuningRow {
  std::string setting;
  TuningMeasure full;
  TuningMeasure best_size;
  InductionOptions settings = {};
};

class ExtractionObserver : public SearchObserver {
 public:
  // A leaf entered the queue with the priority as computed.
  virtual void queue_insertion(double /*priority*/) {}
  // The head of the queue was taken; the priority as stored.
  virtual void queue_removal(float /*priority*/) {}
  // Training fidelity stopped improving.
  virtual void patience_stop(double /*last_fidelity*/, double /*this_fidelity*/) {}
  virtual void stopping_criteria(const StopReasons& /*reasons*/) {}
  // With size_limits simplified: an expansion stands, and the tree as
  // simplified has this many internal nodes and leaves.
  virtual void tree_grown(int32_t /*internal_nodes*/, int32_t /*leaves*/) {}
  // validation_stop is about to cut the tree back: the tree as grown.
  virtual void uncut_tree(const TreeNode& /*root*/) {}
  // validation_stop cut the tree back to this many expansions.
  virtual void best_tree_size(int32_t /*best*/) {}
  // The tree's size before (after false) or after simplification.
  virtual void tree_size(bool /*after*/, const TreeCounts& /*counts*/) {}
  // Whether the progress table is wanted: only then are its rows measured.
  virtual bool wants_progress() const { return false; }
  virtual void progress_header(bool /*has_validation*/, bool /*has_test*/) {}
  virtual void progress_row(const ProgressRow& /*row*/) {}
  // The table is complete.
  virtual void progress_end() {}
  // The settings of a tuned extraction and how their runs did.
  virtual void tuning_table(const std::vector<TuningRow>& /*rows*/) {}
  // What was told so far is to reach its destination now (a tuned extraction
  // writes its progress table only after the kept run's events).
  virtual void flush() {}
  // Asked before each expansion, from whichever thread grows the tree: true
  // ends the extraction with the error "extraction interrupted" (a front end
  // whose user interrupts it). The base observer never asks to stop.
  virtual bool stop_requested() { return false; }
};

}  // namespace silvix
