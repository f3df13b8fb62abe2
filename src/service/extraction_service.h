// The extraction service: one tree extraction, for every front end.
//
// The console's commands and the Python package both extract through here.
// From a problem (attributes and example sets), the user's settings and the
// kind of extraction, the oracle's sources and an observer, extract()
// rebuilds the attributes' global distributions from the training examples,
// tells the observer of them when print_distributions asks for them, chooses
// the one oracle (service/oracle_choice.h), builds the extraction's threads,
// grows the tree (a tuned extraction: every candidate, keeping one) and
// returns its records: the tree with the view it reads missing values
// through, why growth stopped, its sizes, the progress rows (measured when the
// observer wants them) and, for a tuned extraction, the candidate table with
// every candidate's settings and scores. Events go
// to the observer as they happen; the settings of the run whose events follow
// go to `report_settings` first (the console prints its parameter report
// there). The user's settings are never changed.
#pragma once

#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/oracle.h"
#include "core/random.h"
#include "data/model.h"
#include "growth/missing_values.h"
#include "growth/observer.h"
#include "growth/tuning.h"
#include "network/network.h"

namespace silvix {

// The four extractions.
enum class ExtractionKind { silvix, disjunctive, conjunctive, lo_mofn };

// What distinguishes the four extractions.
struct ExtractionVariant {
  // Greedy (single-attribute tests) or beam (m-of-n tests).
  SplitSearch split_search = SEARCH_BEAM;
  // The m-of-n operators; empty keeps the user's table.
  std::vector<MofNOperatorKind> operators;
  // The title of its parameter report and the error when no training
  // examples are loaded.
  const char* report_title = "";
  const char* no_training_message = "";
};

const ExtractionVariant& variant_of(ExtractionKind kind);

// The settings of one extraction: the user's, grown best-first with sampling,
// the oracle and the purity test, with the variant's search and operators.
InductionOptions extraction_settings(const InductionOptions& user, const ExtractionVariant& variant);

// Told the settings of the run whose events follow.
using SettingsReport = std::function<void(const InductionOptions& settings)>;

// The console's parameter report under the title of the extraction's
// variant, printed to `out` (which must outlive it): what both front ends
// show before a run's events.
SettingsReport parameter_report(std::FILE* out, ExtractionKind kind);

// One extraction, borrowed for the call. The attributes' distributions are
// rebuilt and the training examples relabelled by the oracle; the rest is read.
struct ExtractionRequest {
  AttributeSet& attributes;
  ExampleSet& training_set;
  const std::vector<float>& training_weights;
  const ExampleSet& validation_set;
  const ExampleSet& test_set;
  // The user's settings and the extraction whose variant is applied to them.
  const InductionOptions& user_settings;
  ExtractionKind kind;
  // The oracle is chosen from these by choose_oracle (service/oracle_choice.h)
  // once the distributions are made: `handed` (empty: none) wins over the
  // loaded `networks`, whose state a tuned extraction leaves as its kept run
  // left it.
  const OracleInForce& handed_oracle;
  LoadedNetworks& networks;
  // Advanced by every draw; a tuned extraction leaves the kept run's state.
  RandomState& random;
  // A tuned extraction writes its kept run's progress table to this file
  // (empty: none); a plain run tells its rows to the observer.
  std::string tuning_progress_path = {};
  // When set, the oracle's forward passes are counted here.
  PassCounts* pass_counts = nullptr;
};

// What an extraction hands back.
struct ExtractionRecords {
  // The tree and its view, why growth stopped, the sizes and the progress rows.
  GrownTree grown;
  // A tuned extraction's candidates, a row per setting; empty otherwise.
  std::vector<TuningRow> tuning;
};

// Runs the extraction; every failure is fatal (the variant's message when no
// training examples are loaded, "tuning on validation needs validation
// examples", and whatever the oracle and the induction report).
ExtractionRecords extract(const ExtractionRequest& request, ExtractionObserver& observer,
                          const SettingsReport& report_settings);

// A tuned extraction whose runs grow elsewhere. plan_tuning does here what
// extract does before the runs grow (the checks, the distributions and their
// report, the oracle) and labels the examples the runs are scored on; each run
// is then grown by extract_tuning_runs from a request of the same problem,
// settings and random state (in another process: a copy of it), and
// choose_tuning_run chooses among their trees here, by the rule a tuned
// extract keeps its tree by. The kept run's tree, events, table and records
// are those of extract on the same request.
struct TuningPlan {
  // The extraction's settings; empty runs when they do not tune.
  InductionOptions settings;
  std::vector<TuningRun> runs;
  TuningExamples examples;
};

// The plan of the request's tuned extraction; its failures are extract's.
TuningPlan plan_tuning(const ExtractionRequest& request, ExtractionObserver& observer);

// A run grown by extract_tuning_runs, or the failure that ended it (none and
// no tree: not grown, after an earlier run's failure).
struct TuningRunResult {
  GrownTree grown;
  std::exception_ptr error;
};

// Grows the runs `indexes` (ascending) of the request's grid together, as a
// tuned extraction grows its runs, and tells each run's settings to
// report_settings(k) and its events to observers[k] (k its place in
// `indexes`), as extract tells the kept run's; a failed run's events up to
// its failure.
using RunReports = std::function<SettingsReport(size_t k)>;
std::vector<TuningRunResult> extract_tuning_runs(const ExtractionRequest& request, const std::vector<size_t>& indexes,
                                                 const std::vector<ExtractionObserver*>& observers,
                                                 const RunReports& report_settings);

// The view a run's tree reads missing values through (none unless it reads
// them as values), as growing it made it.
std::optional<MissingValueView> tuning_run_view(const ExtractionRequest& request, const TuningRun& run);

// The kept run among the plan's trees (one per run, in order, with their
// views); the candidate table goes to the observer, as extract tells it.
TuningChoice choose_tuning_run(const ExtractionRequest& request, const TuningPlan& plan,
                               const std::vector<const GrownTree*>& trees, ExtractionObserver& observer);

}  // namespace silvix
