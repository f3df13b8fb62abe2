/*
 * Formats the events of an extraction as text and writes them with stdio. Free functions hold the
 * wording and take the stream as an argument; TextObserver mostly forwards each event to one of
 * them with the stream it was built with. The progress table takes its own route: progress_header
 * opens a replacement file, progress_row adds to it and progress_end commits it, so the calls must
 * come in that order.
 */
#include "growth/trace_report.h"

#include <utility>

#include "core/error.h"

namespace silvix {

void print_queue_insertion(std::FILE* out, double priority) {
  // Three decimals are shown, so different small priorities can look alike: 0.0004 prints as
  // 0.000.
  std::fprintf(out, "INSERTING NODE WITH PRIORITY %.3f INTO QUEUE\n", priority);
}

void print_queue_removal(std::FILE* out, float priority) {
  std::fprintf(out, "REMOVING NODE WITH PRIORITY %.3f FROM QUEUE\n\n", static_cast<double>(priority));
}

void print_backfit_improvement(std::FILE* out, const MofNCondition& condition) {
  // A real condition with threshold 2.5 prints val=2.500000; a condition of another kind with
  // value 3 prints val=3.
  if (condition.kind == ATTR_REAL) {
    std::fprintf(out, "IMPROVED SPLIT IN BACKFIT by deleting attr=%d, val=%f\n", condition.attribute,
                 static_cast<double>(condition.threshold));
  } else {
    std::fprintf(out, "IMPROVED SPLIT IN BACKFIT by deleting attr=%d, val=%d\n", condition.attribute,
                 condition.value);
  }
}

void print_patience_stop(std::FILE* out, double last_fidelity, double this_fidelity) {
  std::fprintf(out, "Stopping patience reached: ");
  std::fprintf(out, "last fidelity = %f, this fidelity = %f\n", last_fidelity, this_fidelity);
}

void print_stopping_criteria(std::FILE* out, const StopReasons& reasons) {
  std::fprintf(out, "\nSTOPPING CRITERIA MET:\n");
  // The flags are tested independently, so one stop can list several reasons.
  if (reasons.patience) std::fprintf(out, "\tpatience reached\n");
  if (reasons.size_limit) std::fprintf(out, "\tsize limit reached\n");
  if (reasons.leaf_limit) std::fprintf(out, "\tleaf limit reached\n");
  if (reasons.queue_empty) std::fprintf(out, "\tqueue empty\n");
}

void print_tree_grown(std::FILE* out, int32_t internal_nodes, int32_t leaves) {
  std::fprintf(out, "SIMPLIFIED TREE HAS %d INTERNAL NODES AND %d LEAVES\n", internal_nodes, leaves);
}

void print_best_tree_size(std::FILE* out, int32_t best) { std::fprintf(out, "BEST TREE HAS %d NODES\n", best); }

void print_tree_size(std::FILE* out, bool after, const TreeCounts& counts) {
  // The chosen string is itself the format, so neither text may gain a bare percent sign. Only the
  // text for the tree before simplification begins with an empty line.
  std::fprintf(out, after ? "AFTER SIMPLIFICATION:\n" : "\nBEFORE SIMPLIFICATION:\n");
  std::fprintf(out, "\tTree has %d internal nodes, %d leaves, and %d values\n", counts.internal_nodes,
               counts.leaves, counts.values);
}

void write_progress_header(std::FILE* file, bool has_validation, bool has_test) {
  // The two flags must match those of the rows that follow, or the columns no longer line up. With
  // both sets present there are nine columns; with neither there are five.
  std::fprintf(file, "nodes\ttrain fidelity\ttrain accuracy");
  if (has_validation) std::fprintf(file, "\tvalid fidelity\tvalid accuracy");
  if (has_test) std::fprintf(file, "\ttest fidelity\ttest accuracy");
  std::fprintf(file, "\tlast gain\tchanged\n\n");
}

void write_progress_row(std::FILE* file, const ProgressRow& row) {
  std::fprintf(file, "%d\t%f\t%f", row.nodes, row.train_fidelity, row.train_accuracy);
  if (row.has_validation) std::fprintf(file, "\t%f\t%f", row.valid_fidelity, row.valid_accuracy);
  if (row.has_test) std::fprintf(file, "\t%f\t%f", row.test_fidelity, row.test_accuracy);
  // A row without a preceding expansion ends here and leaves the last two columns out. After an
  // expansion the gain is written, followed by a star only when the row is marked as changed.
  if (row.after_expansion) {
    std::fprintf(file, "\t%f", static_cast<double>(row.last_gain));
    std::fprintf(file, row.changed ? "\t*\n" : "\n");
  } else {
    std::fprintf(file, "\n");
  }
  // Pushes the row out of the stdio buffer, so that a write error can already be seen when
  // progress_row checks the file right after.
  std::fflush(file);
}

namespace {

void print_measure(std::FILE* out, const TuningMeasure& c) {
  // With 45 of 50 agreed, 7 nodes and the kept mark this prints "45/50 = 0.900, 7 nodes *". The
  // casts come before the division, since an integer division would turn 45/50 into 0.
  std::fprintf(out, "%d/%d = %.3f, %d nodes%s", c.agreed, c.total,
               static_cast<double>(c.agreed) / static_cast<double>(c.total), c.nodes, c.kept ? " *" : "");
}

}  // namespace

void print_tuning_table(std::FILE* out, const std::vector<TuningRow>& rows) {
  std::fprintf(out, "Tuning on validation fidelity:\n");
  // Each line gives the measure of the full tree and then that of the best size. Each of the two
  // carries its own kept mark, so the star can stand in the middle of a line or at its end.
  for (const TuningRow& row : rows) {
    std::fprintf(out, "\t%s: ", row.setting.c_str());
    print_measure(out, row.full);
    std::fprintf(out, "; best size ");
    print_measure(out, row.best_size);
    std::fprintf(out, "\n");
  }
}

// The stream is borrowed: it is neither opened nor closed here, and it must stay open for as long
// as events arrive.
TextObserver::TextObserver(std::FILE* out, std::string progress_path, std::function<bool()> stop)
    : out_(out), progress_path_(std::move(progress_path)), stop_(std::move(stop)) {}

// A run that ended early on an error leaves the file that was there.
TextObserver::~TextObserver() = default;

void TextObserver::attribute_distributions(const AttributeSet& attributes, EstimationMethod estimation_method) {
  print_attribute_distributions(out_, attributes, estimation_method);
}
void TextObserver::stray_sample(const StraySample& stray) { print_stray_sample(out_, stray); }
void TextObserver::queue_insertion(double priority) { print_queue_insertion(out_, priority); }
void TextObserver::queue_removal(float priority) { print_queue_removal(out_, priority); }
void TextObserver::backfit_improvement(const MofNCondition& deleted) { print_backfit_improvement(out_, deleted); }
void TextObserver::patience_stop(double last_fidelity, double this_fidelity) {
  print_patience_stop(out_, last_fidelity, this_fidelity);
}
void TextObserver::stopping_criteria(const StopReasons& reasons) { print_stopping_criteria(out_, reasons); }
void TextObserver::tree_grown(int32_t internal_nodes, int32_t leaves) {
  print_tree_grown(out_, internal_nodes, leaves);
}
void TextObserver::best_tree_size(int32_t best) { print_best_tree_size(out_, best); }
void TextObserver::tree_size(bool after, const TreeCounts& counts) { print_tree_size(out_, after, counts); }

// Depends on the path alone, which also decides whether progress_header opens a file, so the two
// agree.
bool TextObserver::wants_progress() const { return !progress_path_.empty(); }

void TextObserver::progress_header(bool has_validation, bool has_test) {
  if (progress_path_.empty()) return;
  // The table replaces the file once it is whole (see progress_end).
  progress_ = ReplacingFile(progress_path_);
  write_progress_header(progress_.file(), has_validation, has_test);
}

void TextObserver::progress_row(const ProgressRow& row) {
  // Without an open table, as when no path was given, the row is dropped silently.
  if (!progress_.is_open()) return;
  write_progress_row(progress_.file(), row);
  // A failed write shows at once.
  progress_.check();
}

void TextObserver::progress_end() {
  if (!progress_.is_open()) return;
  // Must come after the last row, because this is the one call here that asks for the table to be
  // put in place.
  progress_.commit();
}

void TextObserver::tuning_table(const std::vector<TuningRow>& rows) { print_tuning_table(out_, rows); }

void TextObserver::flush() { std::fflush(out_); }

}  // namespace silvix
