// The console's text of an extraction's events.
//
// The printers here hold the formats of the trace lines, the stop report, the
// size lines, the progress table and the tuning table. TextObserver prints
// each event to its stream the moment it arrives, so the lines keep their
// place among the rest of the output; the progress table goes to the file it
// names (none: no table), opened when the table starts, each row flushed and
// checked as it is written.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "growth/observer.h"
#include "sampling/sampling_report.h"

namespace silvix {

void print_queue_insertion(std::FILE* out, double priority);
void print_queue_removal(std::FILE* out, float priority);
// "IMPROVED SPLIT IN BACKFIT by deleting attr=..., val=..." for the deleted
// condition: the threshold with six decimals for a real condition, else the
// value index.
void print_backfit_improvement(std::FILE* out, const MofNCondition& condition);
void print_patience_stop(std::FILE* out, double last_fidelity, double this_fidelity);
void print_stopping_criteria(std::FILE* out, const StopReasons& reasons);
void print_best_tree_size(std::FILE* out, int32_t best);
// "SIMPLIFIED TREE HAS %d INTERNAL NODES AND %d LEAVES\n".
void print_tree_grown(std::FILE* out, int32_t internal_nodes, int32_t leaves);
// "\nBEFORE SIMPLIFICATION:\n" or "AFTER SIMPLIFICATION:\n", then the counts.
void print_tree_size(std::FILE* out, bool after, const TreeCounts& counts);
void write_progress_header(std::FILE* file, bool has_validation, bool has_test);
// Writes and flushes one row.
void write_progress_row(std::FILE* file, const ProgressRow& row);
// "Tuning on validation fidelity:", then a line per setting; the kept run is
// marked " *".
void print_tuning_table(std::FILE* out, const std::vector<TuningRow>& rows);

class TextObserver : public ExtractionObserver {
 public:
  // `stop`, when given, answers stop_requested (from any thread).
  explicit TextObserver(std::FILE* out, std::string progress_path = std::string(),
                        std::function<bool()> stop = {});
  ~TextObserver() override;
  TextObserver(const TextObserver&) = delete;
  TextObserver& operator=(const TextObserver&) = delete;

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
  bool wants_progress() const override;
  void progress_header(bool has_validation, bool has_test) override;
  void progress_row(const ProgressRow& row) override;
  void progress_end() override;
  void tuning_table(const std::vector<TuningRow>& rows) override;
  void flush() override;
  bool stop_requested() override { return stop_ && stop_(); }

 private:
  std::FILE* out_;
  std::string progress_path_;
  // The progress table being written, beside the file it is to replace.
  ReplacingFile progress_;
  std::function<bool()> stop_;
};

}  // namespace silvix
