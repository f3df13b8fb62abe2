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
#include "growth/validation_cut.h"
#include "sampling/coalesced_labels.h"
#include "sampling/distributions.h"
#include "sampling/sampler.h"
#include "tree/constraints.h"
#include "tree/classification.h"
#include "tree/conditions.h"
#include "tree/printing.h"
#include "tree/tree_copy.h"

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
  // What the choice rule sees of it, and the rest of its tree's size.
  TuningScore score;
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
         a.validation_stop == b.validation_stop && a.validation_stop_curve == b.validation_stop_curve;
}

// What every candidate starts from.
struct TuningStart {
  const TuningProblem& problem;
  const InductionOptions& options;
  const OracleInForce& oracle;
  const RandomState& random;
  const ParameterReportPrinter& print_report;
  // The validation examples and examples drawn near them, labelled by the oracle.
  const ExampleSet& validation;
  const ExampleSet& near;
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

// Each kind of near example holds kNearCopies copies of each validation
// example, or fewer when the validation set is large (it then measures the
// runs closely by itself): about kNearExamplesPerKind in all, one copy at
// least. A copy's attribute is replaced with chance kNearReplacement.
constexpr int32_t kNearCopies = 20;
constexpr int32_t kNearExamplesPerKind = 20000;
constexpr double kNearReplacement = 0.25;

// The choice rule's weight of the validation examples (the near examples
// have the rest), and the standard errors its estimate of a run's gain must
// clear.
constexpr double kValidationWeight = 0.5;
constexpr double kStandardErrors = 0.5;
// What each node beyond the first run's size costs a run: a share of
// agreement, 1 point per 50 nodes.
constexpr double kNodeCost = 0.0002;

int32_t near_copies(int32_t validation_count) {
  if (validation_count <= 0) return kNearCopies;
  return std::clamp(kNearExamplesPerKind / validation_count, 1, kNearCopies);
}

Example near_copy(const Example& example) {
  Example copy = example;
  copy.name.clear();
  copy.oracle_pending = 1;
  return copy;
}

// Copies in which every attribute but the class, with chance
// kNearReplacement, takes the value of a training example drawn at random;
// with `keep_missing`, a missing value stays missing and none is brought in.
void add_swapped_copies(ExampleSet& near, const TuningProblem& problem, int32_t copies, bool keep_missing,
                        RandomState& own) {
  const ExampleSet& validation = problem.validation_set;
  const ExampleSet& training = problem.training_set;
  const int32_t class_index = problem.attributes.class_index;
  for (int32_t i = 0; i < validation.count; ++i) {
    for (int32_t k = 0; k < copies; ++k) {
      Example copy = near_copy(validation.examples[static_cast<size_t>(i)]);
      for (size_t a = 0; a < copy.values.size(); ++a) {
        if (static_cast<int32_t>(a) == class_index || random_uniform(own) >= kNearReplacement) continue;
        const int32_t from = std::min(training.count - 1, static_cast<int32_t>(random_uniform(own) * training.count));
        const AttributeValue& value = training.examples[static_cast<size_t>(from)].values[a];
        if (keep_missing && (copy.values[a].missing || value.missing)) continue;
        copy.values[a] = value;
      }
      near.examples.push_back(std::move(copy));
    }
  }
}

// Copies moved by the perturbing sampler: each starts from its validation
// example, and every attribute, with chance kNearReplacement, takes a value
// drawn from the attributes' distributions; the example's missing values stay
// missing. None when those distributions cannot be drawn from.
void add_perturbed_copies(ExampleSet& near, const TuningProblem& problem, const InductionOptions& options,
                          int32_t copies, RandomState& own) {
  const AttributeSet& attributes = problem.attributes;
  SamplingSettings settings = sampling_settings(options);
  if (settings.estimation_method == ESTIMATION_GAUSSIAN) return;
  settings.perturbation = true;
  settings.perturb_probability = static_cast<float>(kNearReplacement);
  Sampler sampler;
  const ConstraintTable constraints = new_constraint_table(attributes.count);
  if (!path_can_be_sampled(sampler, attributes, constraints, nullptr, settings)) return;
  const NodeSamplingScope scope(sampler, attributes, constraints, nullptr, settings);
  const std::vector<float> weight{1.0f};
  ExampleSet source;
  source.examples.resize(1);
  source.count = 1;
  for (const Example& example : problem.validation_set.examples) {
    source.examples[0] = example;
    set_perturbation_source(sampler, source, weight);
    for (int32_t k = 0; k < copies; ++k) {
      Example copy = near_copy(example);
      draw_sample(sampler, own, attributes, copy, constraints, settings, nullptr);
      for (size_t a = 0; a < copy.values.size(); ++a) {
        if (static_cast<int32_t>(a) != attributes.class_index && example.values[a].missing) {
          copy.values[a] = example.values[a];
        }
      }
      near.examples.push_back(std::move(copy));
    }
  }
}

// Examples drawn near the validation examples, of three kinds: values swapped
// in from training examples (missing ones too), the same keeping missing
// values as they are, and the perturbing sampler's moves. Drawn with random
// states of their own, so the candidates' draws stay as they are.
ExampleSet near_validation_examples(const TuningProblem& problem, const InductionOptions& options,
                                    const RandomState& random) {
  ExampleSet near;
  if (problem.validation_set.count == 0 || problem.training_set.count == 0) return near;
  const int32_t copies = near_copies(problem.validation_set.count);
  near.examples.reserve(static_cast<size_t>(problem.validation_set.count) * copies * 3);
  const auto own_state = [&random](uint32_t salt) {
    RandomState own = random;
    seed_random(own, random.state ^ salt);
    return own;
  };
  RandomState swapped = own_state(0x6e656172u);
  add_swapped_copies(near, problem, copies, false, swapped);
  RandomState kept_missing = own_state(0x6b656570u);
  add_swapped_copies(near, problem, copies, true, kept_missing);
  RandomState perturbed = own_state(0x70657274u);
  add_perturbed_copies(near, problem, options, copies, perturbed);
  near.count = static_cast<int32_t>(near.examples.size());
  return near;
}

// Stores the oracle's class in every example of the set, a block per call
// when the oracle has a block form.
void label_examples(ExampleSet& examples, const AttributeSet& attributes, const OracleInForce& oracle) {
  if (oracle.block) {
    std::vector<const Example*> block;
    for (const Example& example : examples.examples) block.push_back(&example);
    std::vector<int32_t> classes;
    oracle.block(block, attributes, classes);
    for (size_t i = 0; i < examples.examples.size(); ++i) {
      examples.examples[i].oracle_class = classes[i];
      examples.examples[i].oracle_pending = 0;
    }
    return;
  }
  for (Example& example : examples.examples) {
    example.oracle_class = oracle.label(example, attributes);
    example.oracle_pending = 0;
  }
}

// Per example of the labelled set: whether the grown tree's class is the
// oracle's stored class.
std::vector<uint8_t> agreement_of(const GrownTree& grown, const ExampleSet& labelled, const AttributeSet& attributes) {
  const ExampleSet recoded = grown.view ? view_examples(*grown.view, labelled) : ExampleSet{};
  const ExampleSet& examples = grown.view ? recoded : labelled;
  const AttributeSet& seen = grown.view ? grown.view->attributes : attributes;
  std::vector<uint8_t> hits(static_cast<size_t>(examples.count), 0);
  std::vector<double> distribution;
  for (int32_t i = 0; i < examples.count; ++i) {
    const Example& example = examples.examples[static_cast<size_t>(i)];
    tree_class_distribution(*grown.tree, example, seen, distribution);
    hits[static_cast<size_t>(i)] = most_probable_class(seen, distribution) == example.oracle_class ? 1 : 0;
  }
  return hits;
}

int32_t hit_count(const std::vector<uint8_t>& hits) {
  int32_t count = 0;
  for (uint8_t hit : hits) count += hit;
  return count;
}

// The candidate's validation agreement and size, for its tree `grown`.
void score_candidate(Candidate& candidate, const GrownTree& grown, const ExampleSet& validation,
                     const ExampleSet& near, const AttributeSet& attributes) {
  TuningScore& score = candidate.score;
  score.validation_hits = agreement_of(grown, validation, attributes);
  score.near_hits = agreement_of(grown, near, attributes);
  score.near_copies = near_copies(validation.count);
  score.agreed = hit_count(score.validation_hits);
  score.total = static_cast<int32_t>(score.validation_hits.size());
  score.cut_back = candidate.cut_back;
  const TreeCounts counts = count_tree(grown.tree.get());
  score.nodes = counts.internal_nodes + counts.leaves;
  candidate.internal_nodes = counts.internal_nodes;
  candidate.leaves = counts.leaves;
  candidate.conditions = tree_conditions(grown.tree.get());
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
    score_candidate(candidate, candidate.grown, start.validation, start.near, problem.attributes);
  } catch (...) {
    candidate.error = std::current_exception();
  }
}

// What a run of a setting and its cut-back twin grown as one tells: every
// event of the growth to both runs' recorders, the cut and the sizes of the
// tree cut back to the twin's only, and the tree as grown, before the cut,
// kept for the run as it stands.
class TwinObserver : public ExtractionObserver {
 public:
  explicit TwinObserver(RecordingObserver& twin)
      : plain_events(std::make_unique<RecordingObserver>()), plain_(*plain_events), twin_(twin) {}

  void attribute_distributions(const AttributeSet& attributes, EstimationMethod method) override {
    plain_.attribute_distributions(attributes, method);
    twin_.attribute_distributions(attributes, method);
  }
  void stray_sample(const StraySample& stray) override {
    plain_.stray_sample(stray);
    twin_.stray_sample(stray);
  }
  void backfit_improvement(const MofNCondition& deleted) override {
    plain_.backfit_improvement(deleted);
    twin_.backfit_improvement(deleted);
  }
  void queue_insertion(double priority) override {
    plain_.queue_insertion(priority);
    twin_.queue_insertion(priority);
  }
  void queue_removal(float priority) override {
    plain_.queue_removal(priority);
    twin_.queue_removal(priority);
  }
  void patience_stop(double last_fidelity, double this_fidelity) override {
    plain_.patience_stop(last_fidelity, this_fidelity);
    twin_.patience_stop(last_fidelity, this_fidelity);
  }
  void stopping_criteria(const StopReasons& reasons) override {
    plain_.stopping_criteria(reasons);
    twin_.stopping_criteria(reasons);
  }
  void tree_grown(int32_t internal_nodes, int32_t leaves) override {
    plain_.tree_grown(internal_nodes, leaves);
    twin_.tree_grown(internal_nodes, leaves);
  }
  void uncut_tree(const TreeNode& root) override { uncut = copy_tree(root); }
  void best_tree_size(int32_t best) override { twin_.best_tree_size(best); }
  void tree_size(bool after, const TreeCounts& counts) override { twin_.tree_size(after, counts); }
  bool wants_progress() const override { return twin_.wants_progress(); }
  void progress_header(bool has_validation, bool has_test) override { twin_.progress_header(has_validation, has_test); }
  void progress_row(const ProgressRow& row) override { twin_.progress_row(row); }
  void progress_end() override { twin_.progress_end(); }
  void flush() override {
    plain_.flush();
    twin_.flush();
  }
  bool stop_requested() override { return twin_.stop_requested(); }

  // The events of the run as it stands.
  std::unique_ptr<RecordingObserver> plain_events;
  std::unique_ptr<TreeNode> uncut;

 private:
  RecordingObserver& plain_;
  RecordingObserver& twin_;
};

// A setting's run as it stands and its cut-back twin grow the same tree (the
// twin measures its validation curve as it grows, which draws nothing and
// changes nothing the growth reads; only the oracle may be asked for the
// validation examples' classes, where they are not labelled yet) and differ
// only in the cut at the end: both are made from one growth of the twin, the run as it
// stands from the tree before the cut, simplified as the driver simplifies
// it, with the events and records it would have had alone. When the twin
// fails, the run as it stands is grown alone, so that it fails (or not) as
// it would alone.
void grow_twins(const TuningStart& start, Candidate& plain, Candidate& twin) {
  TwinObserver both(*twin.events);
  const TuningProblem& problem = start.problem;
  try {
    twin.random = start.random;
    twin.training_set = problem.training_set;
    twin.oracle = candidate_oracle(start.oracle);
    const ExtractionProblem own{problem.attributes, twin.training_set, problem.training_weights, problem.test_set,
                                problem.validation_set};
    twin.grown = extract_tree_with_missing_values(own, twin.oracle, twin.options, twin.random, both);
    score_candidate(twin, twin.grown, start.validation, start.near, problem.attributes);
  } catch (...) {
    twin.error = std::current_exception();
  }
  if (twin.error || !both.uncut) {
    grow_candidate(start, plain);
    return;
  }
  try {
    plain.events = std::move(both.plain_events);
    plain.random = twin.random;
    plain.training_set = twin.training_set;
    plain.oracle = twin.oracle;
    GrownTree& grown = plain.grown;
    grown.tree = std::move(both.uncut);
    if (twin.grown.view) {
      // The view as growing the run alone makes it.
      MissingValueView view = make_missing_value_view(problem.attributes, problem.training_set);
      determine_attribute_distributions(view.attributes, view_examples(view, problem.training_set),
                                        problem.training_weights);
      grown.view = std::move(view);
    }
    grown.stop = twin.grown.stop;
    grown.progress = twin.grown.progress;
    grown.sizes.before_simplification = count_tree(grown.tree.get());
    plain.events->tree_size(false, grown.sizes.before_simplification);
    simplify_tree(*grown.tree);
    grown.sizes.after_simplification = count_tree(grown.tree.get());
    plain.events->tree_size(true, grown.sizes.after_simplification);
    score_candidate(plain, grown, start.validation, start.near, problem.attributes);
  } catch (...) {
    plain.error = std::current_exception();
  }
}

// The candidates grown as one: a setting's run as it stands with its
// cut-back twin after it, or a run alone.
std::vector<std::vector<size_t>> growth_units(const std::vector<Candidate>& candidates) {
  std::vector<TuningRun> runs;
  for (const Candidate& candidate : candidates) runs.push_back({candidate.options, candidate.cut_back});
  return tuning_units(runs);
}

void grow_unit(const TuningStart& start, std::vector<Candidate>& candidates, const std::vector<size_t>& unit) {
  if (unit.size() == 2) {
    grow_twins(start, candidates[unit[0]], candidates[unit[1]]);
  } else {
    grow_candidate(start, candidates[unit[0]]);
  }
}

bool unit_failed(const std::vector<Candidate>& candidates, const std::vector<size_t>& unit) {
  for (size_t i : unit) {
    if (candidates[i].error) return true;
  }
  return false;
}

// A block form shared by the candidates that must be called one block at a
// time (a model living in another runtime) labels their blocks in rounds, one
// call per round, always from the calling thread: the candidates
// grow side by side, each on a thread of its own, at most the oracle's threads
// computing at once, and each gets back exactly its own classes, so its tree
// is the one it grows alone. False, with nothing grown, for any other oracle
// or when the threads cannot be had.
bool grow_coalesced(const TuningStart& start, std::vector<Candidate>& candidates,
                    const std::vector<std::vector<size_t>>& units) {
  const OracleInForce& oracle = start.oracle;
  if (!oracle.block || oracle.block_shared || units.size() < 2) return false;
  LabelCoalescer coalescer(oracle.block, units.size(), pool_threads(oracle.pool));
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
    const TuningStart mine{start.problem, start.options, own, start.random, start.print_report, start.validation,
                           start.near};
    enter_coalescer(coalescer, i);
    grow_unit(mine, candidates, units[i]);
    leave_coalescer(coalescer, i);
  };
  std::vector<std::thread> threads;
  try {
    for (size_t i = 0; i < units.size(); ++i) threads.emplace_back(grow, i);
  } catch (const std::system_error&) {
  }
  const bool had = threads.size() == units.size();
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
// parallel work on the same threads, a setting and its cut-back twin as one
// (grow_twins); with one thread in candidate order, stopping at the first
// failure (the later ones could not change what is reported).
void grow_candidates(const TuningStart& start, std::vector<Candidate>& candidates) {
  const std::vector<std::vector<size_t>> units = growth_units(candidates);
  if (grow_coalesced(start, candidates, units)) return;
  ThreadPool* pool = start.oracle.pool;
  // An oracle that can neither be shared nor forked serves one candidate at a time.
  const bool serial = !start.oracle.label_shared && !start.oracle.fork;
  if (pool_threads(pool) <= 1 || serial) {
    for (const std::vector<size_t>& unit : units) {
      grow_unit(start, candidates, unit);
      if (unit_failed(candidates, unit)) break;
    }
    return;
  }
  parallel_for(pool, units.size(), 1, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) grow_unit(start, candidates, units[i]);
  });
}

std::vector<TuningScore> scores_of(const std::vector<Candidate>& candidates) {
  std::vector<TuningScore> scores;
  for (const Candidate& c : candidates) scores.push_back(c.score);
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

TuningMeasure measure_of(const Candidate& c, bool kept, double score) {
  return {c.score.agreed, c.score.total, c.score.nodes, kept, c.internal_nodes, c.leaves, c.conditions, score};
}

// One row per setting: its full tree, then its tree cut back to the best
// validation size.
std::vector<TuningRow> tuning_rows(const std::vector<Candidate>& candidates, size_t kept,
                                   const InductionOptions& base) {
  std::vector<TuningRow> rows;
  const std::vector<TuningScore> scores = scores_of(candidates);
  const auto score = [&scores](size_t i) { return tuning_score(scores[i], scores[0]); };
  for (size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    if (c.cut_back) continue;
    // The cut-back run follows its full run; a setting that already cuts back
    // is its own (and marked once).
    const bool twin = i + 1 < candidates.size() && candidates[i + 1].cut_back;
    rows.push_back({describe_setting(c.options, base), measure_of(c, i == kept, score(i)),
                    twin ? measure_of(candidates[i + 1], i + 1 == kept, score(i + 1)) : measure_of(c, false, score(i)),
                    c.options});
  }
  return rows;
}

// The kept candidate and the candidate table, by the choice rule.
TuningChoice choice_of(const std::vector<Candidate>& candidates, const InductionOptions& options) {
  TuningChoice choice;
  choice.kept = choose_candidate(scores_of(candidates));
  choice.table = tuning_rows(candidates, choice.kept, options);
  return choice;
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
  if (missing_discrete_values) {
    InductionOptions as_values_perturbed = options;
    as_values_perturbed.missing_values = MISSING_AS_VALUE;
    as_values_perturbed.perturbation = true;
    as_values_perturbed.min_objects = 0.0f;
    add(as_values_perturbed);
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

double cut_back_allowance(const TuningScore& score) {
  if (!score.cut_back || score.total <= 0) return 0.0;
  const double agreed = score.agreed;
  const double variance = agreed * static_cast<double>(score.total - score.agreed) / static_cast<double>(score.total);
  return std::max(1.0, std::sqrt(variance));
}

double tuning_score(const TuningScore& score, const TuningScore& base) {
  if (&score == &base) return 0.0;
  const auto changes = [](const std::vector<uint8_t>& run, const std::vector<uint8_t>& reference) {
    std::pair<double, double> gained_lost{0.0, 0.0};
    for (size_t i = 0; i < run.size() && i < reference.size(); ++i) {
      if (run[i] > reference[i]) gained_lost.first += 1.0;
      if (run[i] < reference[i]) gained_lost.second += 1.0;
    }
    return gained_lost;
  };
  const auto [gained, lost] = changes(score.validation_hits, base.validation_hits);
  const auto [near_gained, near_lost] = changes(score.near_hits, base.near_hits);
  const double examples = std::max<size_t>(1, score.validation_hits.size());
  const double near_examples = std::max<size_t>(1, score.near_hits.size());
  const double gain = kValidationWeight * (gained - lost - cut_back_allowance(score)) / examples +
                      (1.0 - kValidationWeight) * (near_gained - near_lost) / near_examples;
  const double variance =
      kValidationWeight * kValidationWeight * (gained + lost) / (examples * examples) +
      (1.0 - kValidationWeight) * (1.0 - kValidationWeight) * (near_gained + near_lost) * score.near_copies /
          (near_examples * near_examples);
  const double extra_nodes = std::max(0, score.nodes - base.nodes);
  return gain - kStandardErrors * std::sqrt(variance) - kNodeCost * extra_nodes;
}

size_t choose_candidate(const std::vector<TuningScore>& scores) {
  size_t kept = 0;
  if (scores.empty()) return kept;
  double best = 0.0;
  for (size_t i = 1; i < scores.size(); ++i) {
    const double score = tuning_score(scores[i], scores[0]);
    if (score > best || (score == best && scores[i].nodes < scores[kept].nodes)) {
      kept = i;
      best = score;
    }
  }
  return kept;
}

TunedTree extract_tuned_tree(const TuningProblem& problem, const InductionOptions& options,
                             const OracleInForce& oracle, RandomState& random,
                             const ParameterReportPrinter& print_report, const std::string& progress_path,
                             ExtractionObserver& observer) {
  if (problem.validation_set.count == 0) fatal_error("tuning on validation needs validation examples");
  std::vector<Candidate> candidates;
  for (const TuningRun& run : tuning_runs(problem, options)) {
    candidates.emplace_back();
    candidates.back().options = run.options;
    candidates.back().cut_back = run.cut_back;
  }

  for (Candidate& candidate : candidates) {
    candidate.events = std::make_unique<RecordingObserver>(!progress_path.empty(), &observer);
  }

  // An unwritable progress file is reported before anything is grown; the
  // file there stays as it was until the chosen table replaces it.
  ReplacingFile progress_file;
  if (!progress_path.empty()) progress_file = ReplacingFile(progress_path);
  const TuningExamples examples = tuning_examples(problem, options, oracle, random);
  const TuningStart start{problem, options, oracle, random, print_report, examples.validation, examples.near};
  grow_candidates(start, candidates);

  for (Candidate& candidate : candidates) {
    if (!candidate.error) continue;
    progress_file.discard();
    print_report(candidate.options);
    candidate.events->replay(observer);
    std::rethrow_exception(candidate.error);
  }

  TuningChoice choice = choice_of(candidates, options);
  Candidate& chosen = candidates[choice.kept];
  TunedTree tuned;
  tuned.table = std::move(choice.table);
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

std::vector<TuningRun> tuning_runs(const TuningProblem& problem, const InductionOptions& options) {
  std::vector<TuningRun> runs;
  const bool missing = has_missing_discrete_values(problem.attributes, problem.training_set);
  for (const InductionOptions& setting : tuning_candidates(options, missing)) {
    runs.push_back({setting, false});
    if (setting.validation_stop == 0) {
      TuningRun twin{setting, true};
      twin.options.validation_stop = 1;
      twin.options.validation_stop_curve = VALIDATION_CURVE_SMOOTHED;
      runs.push_back(twin);
    }
  }
  return runs;
}

std::vector<std::vector<size_t>> tuning_units(const std::vector<TuningRun>& runs) {
  std::vector<std::vector<size_t>> units;
  for (size_t i = 0; i < runs.size(); ++i) {
    const bool twins = i + 1 < runs.size() && !runs[i].cut_back && runs[i + 1].cut_back &&
                       runs[i].options.validation_stop == 0 && runs[i + 1].options.validation_stop != 0;
    units.push_back(twins ? std::vector<size_t>{i, i + 1} : std::vector<size_t>{i});
    if (twins) ++i;
  }
  return units;
}

TuningExamples tuning_examples(const TuningProblem& problem, const InductionOptions& options,
                               const OracleInForce& oracle, const RandomState& random) {
  TuningExamples examples{problem.validation_set, near_validation_examples(problem, options, random)};
  // Without an oracle every candidate fails, and reports why, as a plain run.
  OracleInForce labeller = candidate_oracle(oracle);
  if (!labeller.block) labeller.block = oracle.block;
  if (labeller.label || labeller.block) {
    label_examples(examples.validation, problem.attributes, labeller);
    label_examples(examples.near, problem.attributes, labeller);
  }
  return examples;
}

std::vector<GrownRun> grow_tuning_runs(const TuningProblem& problem, const std::vector<TuningRun>& runs,
                                       const OracleInForce& oracle, const RandomState& random,
                                       bool wants_progress, ExtractionObserver* watcher) {
  std::vector<Candidate> candidates(runs.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    candidates[i].options = runs[i].options;
    candidates[i].cut_back = runs[i].cut_back;
    candidates[i].events = std::make_unique<RecordingObserver>(wants_progress, watcher);
  }
  // Scored where they are chosen: on no examples here.
  const ExampleSet none;
  const ParameterReportPrinter no_report;
  const InductionOptions& options = runs.empty() ? InductionOptions{} : runs.front().options;
  const TuningStart start{problem, options, oracle, random, no_report, none, none};
  grow_candidates(start, candidates);
  std::vector<GrownRun> grown;
  for (Candidate& c : candidates) {
    grown.push_back({std::move(c.grown), c.random, std::move(c.training_set), std::move(c.events), c.error});
  }
  return grown;
}

TuningChoice choose_tuning_run(const TuningProblem& problem, const InductionOptions& options,
                               const std::vector<TuningRun>& runs, const std::vector<const GrownTree*>& trees,
                               const TuningExamples& examples) {
  if (runs.empty() || trees.size() != runs.size()) fatal_error(kSystemErrorTitle, "a tree is needed for every tuning run");
  std::vector<Candidate> candidates(runs.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    candidates[i].options = runs[i].options;
    candidates[i].cut_back = runs[i].cut_back;
    score_candidate(candidates[i], *trees[i], examples.validation, examples.near, problem.attributes);
  }
  return choice_of(candidates, options);
}

}  // namespace silvix
