/*
 * Turns an extraction request into a grown tree, in one call or split into planning, growing
 * selected runs and choosing among their trees. The routes that plan or grow derive their settings
 * through checked_settings, then build an ExtractionStart, which rebuilds the attribute
 * distributions and holds the thread pool and oracle that growth borrows. The split route runs
 * plan_tuning first, then extract_tuning_runs for indexes into the same grid, then
 * choose_tuning_run with the plan and the finished trees.
 */
#include "service/extraction_service.h"

#include "core/error.h"
#include "core/thread_pool.h"
#include "growth/driver.h"
#include "growth/missing_values.h"
#include "growth/tuning.h"
#include "sampling/distributions.h"
#include "service/oracle_choice.h"
#include "service/parameter_report.h"

namespace silvix {

// The variants are function-local statics, so the returned reference and the message pointers in
// it stay valid for the whole run. The silvix case breaks out to the final return, which also
// serves a value outside the enumeration.
const ExtractionVariant& variant_of(ExtractionKind kind) {
  static const ExtractionVariant silvix{SEARCH_BEAM, {}, "\nParameter settings for SILVIX",
                                        "SILVIX called before training examples loaded"};
  static const ExtractionVariant disjunctive{SEARCH_BEAM,
                                             {MOFN_ADD_CONDITION_KEEP_M},
                                             "\nParameter settings for disjunctive_silvix",
                                             "disjunctive_silvix called before training examples loaded"};
  static const ExtractionVariant conjunctive{SEARCH_BEAM,
                                             {MOFN_ADD_CONDITION_RAISE_M},
                                             "\nParameter settings for conjunctive_silvix",
                                             "conjunctive_silvix called before training examples loaded"};
  static const ExtractionVariant lo_mofn{SEARCH_GREEDY, {}, "\nParameter settings for lo_mofn",
                                         "lo_mofn called before training examples loaded"};
  switch (kind) {
    case ExtractionKind::disjunctive:
      return disjunctive;
    case ExtractionKind::conjunctive:
      return conjunctive;
    case ExtractionKind::lo_mofn:
      return lo_mofn;
    case ExtractionKind::silvix:
      break;
  }
  return silvix;
}

// Works on a copy, so the caller's options stay as they were. The fields set here override
// whatever the user chose; the operator table is replaced only when the variant names operators,
// so silvix and lo_mofn keep the user's.
InductionOptions extraction_settings(const InductionOptions& user, const ExtractionVariant& variant) {
  InductionOptions settings = user;
  settings.expansion_method = EXPANSION_BEST_FIRST;
  settings.split_search = variant.split_search;
  settings.do_sampling = true;
  settings.use_oracle = true;
  settings.stop_test = true;
  if (!variant.operators.empty()) settings.mofn_operators = variant.operators;
  return settings;
}

SettingsReport parameter_report(std::FILE* out, ExtractionKind kind) {
  // Only the title pointer is captured, not the variant; it points to a string literal, so the
  // returned function may be called long after this one returns.
  const char* title = variant_of(kind).report_title;
  return [out, title](const InductionOptions& settings) { print_parameters(out, title, settings); };
}

namespace {

// The settings of the request's extraction, checked against its examples.
InductionOptions checked_settings(const ExtractionRequest& request) {
  const ExtractionVariant& variant = variant_of(request.kind);
  const InductionOptions settings = extraction_settings(request.user_settings, variant);
  // The training check uses the variant's own message and comes before the tuning check, so a
  // request that lacks both example sets reports the missing training examples.
  if (request.training_set.count == 0) fatal_error(variant.no_training_message);
  if (settings.tuning == TUNING_VALIDATION && request.validation_set.count == 0) {
    fatal_error("tuning on validation needs validation examples");
  }
  return settings;
}

ExtractionProblem problem_of(const ExtractionRequest& request) {
  return {request.attributes, request.training_set, request.training_weights, request.test_set,
          request.validation_set};
}

// What every extraction does before it grows: the distributions (told to
// `observer` when the settings print them), and the oracle on the
// extraction's threads.
struct ExtractionStart {
  // The pool is declared before the oracle, so it is built first and destroyed last. The oracle
  // keeps a pointer to that member, which means this object must stay in place and alive for as
  // long as the oracle is used.
  ExtractionStart(const ExtractionRequest& request, const InductionOptions& settings, ExtractionObserver* observer)
      : pool(pool_threads_for(settings.worker_threads)) {
    determine_attribute_distributions(request.attributes, request.training_set, request.training_weights);
    // The observer can only be told once the distributions above are made. A null observer
    // suppresses the report even when the settings ask for it.
    if (observer != nullptr && settings.print_distributions != 0)
      observer->attribute_distributions(request.attributes, settings.estimation_method);
    oracle = choose_oracle(request.handed_oracle, request.networks);
    oracle.pool = &pool;
    oracle.pass_counts = request.pass_counts;
  }
  ThreadPool pool;
  OracleInForce oracle;
};

}  // namespace

ExtractionRecords extract(const ExtractionRequest& request, ExtractionObserver& observer,
                          const SettingsReport& report_settings) {
  const InductionOptions settings = checked_settings(request);
  const bool tuned = settings.tuning == TUNING_VALIDATION;
  // Held as a named local because growth below works through a reference to its oracle and,
  // through that, its pool.
  ExtractionStart start(request, settings, &observer);
  const OracleInForce& oracle = start.oracle;

  const ExtractionProblem problem = problem_of(request);
  ExtractionRecords records;
  if (tuned) {
    // The tuned branch hands report_settings on instead of calling it here, since the settings to
    // report depend on which candidate is kept. The plain branch has a single run and reports
    // before its first event.
    TunedTree kept = extract_tuned_tree(problem, settings, oracle, request.random, report_settings,
                                        request.tuning_progress_path, observer);
    records.grown = std::move(kept.grown);
    records.tuning = std::move(kept.table);
  } else {
    report_settings(settings);
    records.grown = extract_tree_with_missing_values(problem, oracle, settings, request.random, observer);
  }
  return records;
}

TuningPlan plan_tuning(const ExtractionRequest& request, ExtractionObserver& observer) {
  TuningPlan plan;
  plan.settings = checked_settings(request);
  // Without tuning the plan returns with its settings filled and no runs, before the distributions
  // are touched or an oracle is chosen.
  if (plan.settings.tuning != TUNING_VALIDATION) return plan;
  ExtractionStart start(request, plan.settings, &observer);
  const ExtractionProblem problem = problem_of(request);
  plan.runs = tuning_runs(problem, plan.settings);
  plan.examples = tuning_examples(problem, plan.settings, start.oracle, request.random);
  return plan;
}

std::vector<TuningRunResult> extract_tuning_runs(const ExtractionRequest& request, const std::vector<size_t>& indexes,
                                                 const std::vector<ExtractionObserver*>& observers,
                                                 const RunReports& report_settings) {
  const InductionOptions settings = checked_settings(request);
  // These checks guard the calling code rather than the user's input, hence the system error
  // title. They come before ExtractionStart, so a refused call leaves the distributions alone.
  if (settings.tuning != TUNING_VALIDATION) fatal_error(kSystemErrorTitle, "the settings do not tune");
  if (observers.size() != indexes.size()) fatal_error(kSystemErrorTitle, "an observer is needed for every run");
  if (indexes.empty()) return {};
  // No observer is passed, so the distributions are rebuilt for these runs without being reported
  // again; plan_tuning has that report.
  ExtractionStart start(request, settings, nullptr);
  const ExtractionProblem problem = problem_of(request);
  const std::vector<TuningRun> grid = tuning_runs(problem, settings);
  std::vector<TuningRun> runs;
  for (size_t index : indexes) {
    // Each accepted index adds one run, so indexes[runs.size() - 1] is the index accepted just
    // before. Indexes must rise strictly: for 0, 2, 2 the third pass has two runs, compares 2 with
    // indexes[1] = 2 and fails, so a run cannot be grown twice.
    if (index >= grid.size() || (!runs.empty() && index <= indexes[runs.size() - 1])) {
      fatal_error(kSystemErrorTitle, "no such tuning run");
    }
    runs.push_back(grid[index]);
  }
  // Taking the front observer is valid because the list is as long as the indexes, and an empty
  // list has already returned.
  std::vector<GrownRun> grown = grow_tuning_runs(problem, runs, start.oracle, request.random, false, observers.front());
  std::vector<TuningRunResult> results;
  for (size_t k = 0; k < grown.size(); ++k) {
    // A run with neither a tree nor an error was not grown, so its observer hears nothing, yet it
    // still gets a result to keep positions aligned with the indexes. For the others the settings
    // are reported before the stored events are replayed. The test must precede the move of the
    // tree below.
    if (grown[k].grown.tree || grown[k].error) {
      report_settings(k)(runs[k].options);
      grown[k].events->replay(*observers[k]);
      observers[k]->flush();
    }
    results.push_back({std::move(grown[k].grown), grown[k].error});
  }
  return results;
}

std::optional<MissingValueView> tuning_run_view(const ExtractionRequest& request, const TuningRun& run) {
  if (run.options.missing_values == MISSING_FRACTIONAL) return std::nullopt;
  MissingValueView view = make_missing_value_view(request.attributes, request.training_set);
  // The distributions are made over the view's own attributes and examples, not the request's,
  // because the tree's tests refer to the view.
  determine_attribute_distributions(view.attributes, view_examples(view, request.training_set),
                                    request.training_weights);
  return view;
}

TuningChoice choose_tuning_run(const ExtractionRequest& request, const TuningPlan& plan,
                               const std::vector<const GrownTree*>& trees, ExtractionObserver& observer) {
  // This calls the overload from growth/tuning.h, picked by its different arguments, not this
  // function again. The trees must be in the order of plan.runs.
  TuningChoice choice = choose_tuning_run(problem_of(request), plan.settings, plan.runs, trees, plan.examples);
  observer.tuning_table(choice.table);
  return choice;
}

}  // namespace silvix
