#include "service/extraction_service.h"

#include "core/error.h"
#include "core/thread_pool.h"
#include "growth/driver.h"
#include "growth/tuning.h"
#include "sampling/distributions.h"
#include "service/oracle_choice.h"
#include "service/parameter_report.h"

namespace silvix {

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
  const char* title = variant_of(kind).report_title;
  return [out, title](const InductionOptions& settings) { print_parameters(out, title, settings); };
}

ExtractionRecords extract(const ExtractionRequest& request, ExtractionObserver& observer,
                          const SettingsReport& report_settings) {
  const ExtractionVariant& variant = variant_of(request.kind);
  const InductionOptions settings = extraction_settings(request.user_settings, variant);
  const bool tuned = settings.tuning == TUNING_VALIDATION;
  if (request.training_set.count == 0) fatal_error(variant.no_training_message);
  if (tuned && request.validation_set.count == 0) fatal_error("tuning on validation needs validation examples");

  determine_attribute_distributions(request.attributes, request.training_set, request.training_weights);
  if (settings.print_distributions != 0)
    observer.attribute_distributions(request.attributes, settings.estimation_method);

  OracleInForce oracle = choose_oracle(request.handed_oracle, request.networks);
  ThreadPool pool(pool_threads_for(settings.worker_threads));
  oracle.pool = &pool;
  oracle.pass_counts = request.pass_counts;

  const ExtractionProblem problem{request.attributes, request.training_set, request.training_weights,
                                  request.test_set, request.validation_set};
  ExtractionRecords records;
  if (tuned) {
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

}  // namespace silvix
