#include "growth/tuning.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/atomic_file.h"
#include "core/count_matrix.h"
#include "core/error.h"
#include "core/thread_pool.h"
#include "growth/driver.h"
#include "growth/missing_values.h"
#include "growth/recording_observer.h"
#include "growth/trace_report.h"
#include "sampling/coalesced_labels.h"
#include "tree/classification.h"
#include "tree/conditions.h"
#include "tree/printing.h"

namespace silvix {
namespace {

// One candidate run and what it leaves behind.
struct Candidate {
  InductionOptions options;
  // The run cut back to its best validation size.
  bool cut_back = false;
  GrownTree grown;
  RandomState random;
  ExampleSet training_set;
  // The oracle it labels with: the one handed in when that may be shared,
  // else its own fork of it.
  OracleInForce oracle;
  // Its events (the progress rows come back with its tree).
  std::unique_ptr<RecordingObserver> events;
  // Validation agreement and tree size.
  int32_t agreed = 0;
  int32_t total = 0;
  int32_t nodes = 0;
  int32_t internal_nodes = 0;
  int32_t leaves = 0;
  int32_t conditions = 0;
  // The fatal error that ended it, if any.
  std::exception_ptr error;
};

bool same_setting(const InductionOptions& a, const InductionOptions& b) {
  return a.min_sample == b.min_sample && a.distribution_type == b.distribution_type &&
         a.perturbation == b.perturbation && a.missing_values == b.missing_values &&
         a.min_objects == b.min_objects && a.perturb_probability == b.perturb_probability &&
         a.validation_stop == b.validation_stop;
}

// What every candidate starts from.
struct TuningStart {
  const TuningProblem& problem;
  const InductionOptions& options;
  const OracleInForce& oracle;
  const RandomState& random;
  const ParameterReportPrinter& print_report;
};

// A run's oracle: the oracle itself when its label may be shared (or cannot
// be forked), else a fork of it over its own copy of the model's state, with
// the oracle's threads and pass counts.
OracleInForce candidate_oracle(const OracleInForce& oracle) {
  if (oracle.label_shared || !oracle.fork) return oracle;
  OracleInForce own = oracle.fork();
  own.pool = oracle.pool;
  own.pass_counts = oracle.pass_counts;
  return own;
}

void grow_candidate(const TuningStart& start, Candidate& candidate) {
  try {
    const TuningProblem& problem = start.problem;
    candidate.random = start.random;
    candidate.training_set = problem.training_set;
    candidate.oracle = candidate_oracle(start.oracle);
    const ExtractionProblem own{problem.attributes, candidate.training_set, problem.training_weights,
                                problem.test_set, problem.validation_set};
    candidate.grown = extract_tree_with_missing_values(own, candidate.oracle, candidate.options, candidate.random,
                                                       *candidate.events);
    // Measured with a fork, so that the candidate's model is left as the run left it.
    CountMatrix matrix = new_count_matrix(problem.attributes.class_count);
    measure_grown_tree(*candidate.grown.tree, candidate.grown.view, problem.validation_set, problem.attributes,
                       candidate.options, candidate_oracle(candidate.oracle).label, matrix);
    candidate.agreed = matrix_correct(matrix);
    candidate.total = matrix_total(matrix);
    const TreeCounts counts = count_tree(candidate.grown.tree.get());
    candidate.nodes = counts.internal_nodes + counts.leaves;
    candidate.internal_nodes = counts.internal_nodes;
    candidate.leaves = counts.leaves;
    candidate.conditions = tree_conditions(candidate.grown.tree.get());
  } catch (...) {
    candidate.error = std::current_exception();
  }
}

// A block form shared by the candidates that must be called one block at a
// time (a model living in another runtime) labels their blocks in rounds, one
// call per round, always from the calling thread: the candidates
// grow side by side, each on a thread of its own, at most the oracle's threads
// computing at once, and each gets back exactly its own classes, so its tree
// is the one it grows alone. False, with nothing grown, for any other oracle
// or when the threads cannot be had.
bool grow_coalesced(const TuningStart& start, std::vector<Candidate>& candidates) {
  const OracleInForce& oracle = start.oracle;
  if (!oracle.block || oracle.block_shared || candidates.size() < 2) return false;
  LabelCoalescer coalescer(oracle.block, candidates.size(), pool_threads(oracle.pool));
  // The threads wait until all of them are had.
  std::mutex mutex;
  std::condition_variable ready;
  int go = 0;
  auto grow = [&](size_t i) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      ready.wait(lock, [&go] { return go != 0; });
      if (go < 0) return;
    }
    OracleInForce own = oracle;
    own.label = coalesced_label(coalescer, i);
    own.block = coalesced_block(coalescer, i);
    const TuningStart mine{start.problem, start.options, own, start.random, start.print_report};
    enter_coalescer(coalescer, i);
    grow_candidate(mine, candidates[i]);
    leave_coalescer(coalescer, i);
  };
  std::vector<std::thread> threads;
  try {
    for (size_t i = 0; i < candidates.size(); ++i) threads.emplace_back(grow, i);
  } catch (const std::system_error&) {
  }
  const bool had = threads.size() == candidates.size();
  {
    std::lock_guard<std::mutex> lock(mutex);
    go = had ? 1 : -1;
  }
  ready.notify_all();
  if (had) serve_coalescer(coalescer);
  for (std::thread& thread : threads) thread.join();
  return had;
}

// Grows every candidate on the oracle's threads, their extractions' own
// parallel work on the same threads; with one thread in candidate order,
// stopping at the first failure (the later ones could not change what is
// reported).
void grow_candidates(const TuningStart& start, std::vector<Candidate>& candidates) {
  if (grow_coalesced(start, candidates)) return;
  ThreadPool* pool = start.oracle.pool;
  // An oracle that can neither be shared nor forked serves one candidate at a time.
  const bool serial = !start.oracle.label_shared && !start.oracle.fork;
  if (pool_threads(pool) <= 1 || serial) {
    for (Candidate& candidate : candidates) {
      grow_candidate(start, candidate);
      if (candidate.error) break;
    }
    return;
  }
  parallel_for(pool, candidates.size(), 1, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) grow_candidate(start, candidates[i]);
  });
}

std::vector<TuningScore> scores_of(const std::vector<Candidate>& candidates) {
  std::vector<TuningScore> scores;
  for (const Candidate& c : candidates) scores.push_back({c.agreed, c.total, c.nodes, c.cut_back});
  return scores;
}

// The settings of a line: min_sample, distributions and sampler always, the
// other grid settings where they differ from the options as they stand.
std::string describe_setting(const InductionOptions& options, const InductionOptions& base) {
  std::string text = format_message("min_sample %d, %s distributions, perturbation %s", options.min_sample,
                                    options.distribution_type == DISTRIBUTIONS_LOCAL ? "local" : "global",
                                    options.perturbation ? "on" : "off");
  if (options.missing_values != base.missing_values) {
    text += options.missing_values == MISSING_AS_VALUE ? ", missing values as values" : ", missing values fractional";
  }
  if (options.min_objects != base.min_objects) {
    text += format_message(", min_objects %g", static_cast<double>(options.min_objects));
  }
  if (options.perturb_probability != base.perturb_probability) {
    text += format_message(", perturb_probability %g", static_cast<double>(options.perturb_probability));
  }
  return text;
}

TuningMeasure measure_of(const Candidate& c, bool kept) {
  const double score = tuning_score({c.agreed, c.total, c.nodes, c.cut_back});
  return {c.agreed, c.total, c.nodes, kept, c.internal_nodes, c.leaves, c.conditions, score};
}

// One row per setting: its full tree, then its tree cut back to the best
// validation size.
std::vector<TuningRow> tuning_rows(const std::vector<Candidate>& candidates, size_t kept,
                                   const InductionOptions& base) {
  std::vector<TuningRow> rows;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    if (c.cut_back) continue;
    // The cut-back run follows its full run; a setting that already cuts back
    // is its own (and marked once).
    const bool twin = i + 1 < candidates.size() && candidates[i + 1].cut_back;
    rows.push_back({describe_setting(c.options, base), measure_of(c, i == kept),
                    twin ? measure_of(candidates[i + 1], i + 1 == kept) : measure_of(c, false), c.options});
  }
  return rows;
}

}  // namespace

std::vector<InductionOptions> tuning_candidates(const InductionOptions& options, bool missing_discrete_values) {
  std::vector<InductionOptions> result{options};
  auto add = [&result](const InductionOptions& candidate) {
    for (const InductionOptions& earlier : result) {
      if (same_setting(earlier, candidate)) return;
    }
    result.push_back(candidate);
  };
  InductionOptions without_samples = options;
  without_samples.min_sample = 0;
  add(without_samples);
  InductionOptions other_distributions = options;
  other_distributions.distribution_type =
      options.distribution_type == DISTRIBUTIONS_LOCAL ? DISTRIBUTIONS_GLOBAL : DISTRIBUTIONS_LOCAL;
  add(other_distributions);
  InductionOptions other_sampler = options;
  other_sampler.perturbation = !options.perturbation;
  add(other_sampler);
  if (missing_discrete_values) {
    InductionOptions as_values = options;
    as_values.missing_values = MISSING_AS_VALUE;
    add(as_values);
  }
  InductionOptions perturbed_small_leaves = options;
  perturbed_small_leaves.perturbation = true;
  perturbed_small_leaves.min_objects = 0.0f;
  add(perturbed_small_leaves);
  InductionOptions perturbed_more = options;
  perturbed_more.perturbation = true;
  perturbed_more.perturb_probability = 0.6f;
  add(perturbed_more);
  return result;
}

double tuning_score(const TuningScore& score) {
  const double agreed = score.agreed;
  if (!score.cut_back || score.total <= 0) return agreed;
  const double variance = agreed * static_cast<double>(score.total - score.agreed) / static_cast<double>(score.total);
  return agreed - std::max(1.0, std::sqrt(variance));
}

size_t choose_candidate(const std::vector<TuningScore>& scores) {
  size_t kept = 0;
  for (size_t i = 1; i < scores.size(); ++i) {
    const double score = tuning_score(scores[i]);
    const double best = tuning_score(scores[kept]);
    if (score > best || (score == best && scores[i].nodes < scores[kept].nodes)) kept = i;
  }
  return kept;
}

TunedTree extract_tuned_tree(const TuningProblem& problem, const InductionOptions& options,
                             const OracleInForce& oracle, RandomState& random,
                             const ParameterReportPrinter& print_report, const std::string& progress_path,
                             ExtractionObserver& observer) {
  if (problem.validation_set.count == 0) fatal_error("tuning on validation needs validation examples");
  std::vector<Candidate> candidates;
  const bool missing = has_missing_discrete_values(problem.attributes, problem.training_set);
  for (const InductionOptions& setting : tuning_candidates(options, missing)) {
    candidates.emplace_back();
    candidates.back().options = setting;
    if (setting.validation_stop == 0) {
      candidates.emplace_back();
      candidates.back().options = setting;
      candidates.back().options.validation_stop = 1;
      candidates.back().cut_back = true;
    }
  }

  for (Candidate& candidate : candidates) {
    candidate.events = std::make_unique<RecordingObserver>(!progress_path.empty(), &observer);
  }

  // An unwritable progress file is reported before anything is grown; the
  // file there stays as it was until the chosen table replaces it.
  ReplacingFile progress_file;
  if (!progress_path.empty()) progress_file = ReplacingFile(progress_path);
  const TuningStart start{problem, options, oracle, random, print_report};
  grow_candidates(start, candidates);

  for (Candidate& candidate : candidates) {
    if (!candidate.error) continue;
    progress_file.discard();
    print_report(candidate.options);
    candidate.events->replay(observer);
    std::rethrow_exception(candidate.error);
  }

  const size_t kept = choose_candidate(scores_of(candidates));
  Candidate& chosen = candidates[kept];
  TunedTree tuned;
  tuned.table = tuning_rows(candidates, kept, options);
  observer.tuning_table(tuned.table);
  print_report(chosen.options);
  chosen.events->replay(observer);
  observer.flush();
  if (progress_file.is_open()) {
    write_progress_header(progress_file.file(), problem.validation_set.count > 0, problem.test_set.count > 0);
    for (const ProgressRow& row : chosen.grown.progress) write_progress_row(progress_file.file(), row);
    progress_file.commit();
  }
  random = chosen.random;
  problem.training_set = std::move(chosen.training_set);
  if (chosen.oracle.keep_state) chosen.oracle.keep_state();
  tuned.grown = std::move(chosen.grown);
  return tuned;
}

}  // namespace silvix
