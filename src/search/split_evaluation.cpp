/*
 * Counts how a node's cases fall into the branches of candidate splits, scores the counts and
 * picks the best eligible split. The main path runs from best_ordinary_split through
 * evaluate_splits, where count_cases fills one SplitCounts per candidate and score_candidates
 * hands them to score_counts, to choose_best_split, which drops splits with too few cases per
 * branch. Counting takes the node's reached examples first and then, under sampling, drawn samples
 * until min_sample cases are counted; eligibility is then judged again on the examples without the
 * samples. Counts records must be reset before cases are added, since the counters accumulate.
 */
#include "search/split_evaluation.h"

#include <algorithm>
#include <span>
#include <utility>

#include "core/error.h"
#include "core/thread_pool.h"
#include "search/split_criterion.h"
#include "search/threshold_sweep.h"
#include "tree/node.h"
#include "tree/split.h"

namespace silvix {

namespace {

// Counts the node's cases for the given splits, each example's
// class taken once, in case order.
void count_cases_in_order(const NodeCases& cases, const SearchSettings& options, std::span<const CountedSplit> splits) {
  const AttributeSet& attributes = cases.attributes;
  const ExampleSet& examples = cases.examples;
  // Counts cases, not weight: an example weighing 0.5 still takes one whole place of min_sample.
  int64_t counted = 0;
  for_each_reached(examples.count, cases.reached, [&](int32_t i) {
    const float weight = cases.weights[i];
    if (weight == 0.0f) return;
    ++counted;
    const Example& example = examples.examples[i];
    const int32_t klass = example_class(example, attributes, options.use_oracle);
    for (const CountedSplit& split : splits) {
      add_to_split_counts(*split.counts, *split.test, attributes, example, klass, weight);
    }
  });

  if (!options.do_sampling || options.min_sample == 0 || cases.samples == nullptr) return;
  const ExampleSet& samples = *cases.samples;
  // The smaller of the stated count and the stored size bounds the loop, so a count larger than
  // the vector does not read past its end.
  const int32_t available = std::min<int32_t>(samples.count, static_cast<int32_t>(samples.examples.size()));
  // With min_sample 10 and 7 reached examples of nonzero weight, up to 3 samples are added, each
  // at full weight 1.
  for (int32_t next = 0; counted < options.min_sample && next < available; ++next, ++counted) {
    const Example& sample = samples.examples[next];
    const int32_t klass = example_class(sample, attributes, options.use_oracle);
    for (const CountedSplit& split : splits) {
      add_to_split_counts(*split.counts, *split.test, attributes, sample, klass, 1.0);
    }
  }
}

NodeCaseList collect_cases(const NodeCases& cases, const SearchSettings& options, bool with_columns);

// The fewest splits counted case by case on one thread at a time.
constexpr size_t kFewestRunSplits = 8;

// The exact counting of count_cases on the threads of `cases`: the threshold
// splits an attribute at a time by its sweep (the node's sorted columns made
// first, on this thread, so that the threads only read them), the others a run
// of splits at a time, each over the cases in counting order.
void count_exactly_on_threads(const NodeCases& cases, const NodeCaseList& list,
                              std::span<const CountedSplit> splits) {
  const AttributeSet& attributes = cases.attributes;
  std::vector<CountedSplit> swept;
  std::vector<CountedSplit> rest;
  for (const CountedSplit& split : splits) {
    (sweeps_threshold_split(attributes, *split.test) ? swept : rest).push_back(split);
  }
  // Sorting brings the splits of one attribute next to each other, so that each attribute becomes
  // a single task below; stability keeps their given order within it.
  std::stable_sort(swept.begin(), swept.end(), [](const CountedSplit& a, const CountedSplit& b) {
    return a.test->attribute < b.test->attribute;
  });
  // The tasks: each attribute's thresholds, then runs of the other splits.
  std::vector<std::pair<size_t, size_t>> attribute_runs;
  for (size_t start = 0; start < swept.size();) {
    size_t end = start;
    while (end < swept.size() && swept[end].test->attribute == swept[start].test->attribute) ++end;
    if (cases.sorted_columns != nullptr) {
      SortedColumn unused;
      node_sorted_column(list.examples, swept[start].test->attribute, cases.sorted_columns, unused);
    }
    attribute_runs.emplace_back(start, end);
    start = end;
  }
  const size_t threads = static_cast<size_t>(pool_threads(cases.pool));
  // Aims at about four runs per thread, rounded up, with at least 8 splits in a full run. For 100
  // splits on 4 threads (100 + 15) / 16 gives 7, raised to 8, hence 13 runs, the last of 4 splits.
  const size_t run = std::max(kFewestRunSplits, (rest.size() + 4 * threads - 1) / (4 * threads));
  const size_t rest_runs = (rest.size() + run - 1) / run;
  // Each split belongs to one task, so its counts record has a single writer and needs no lock;
  // the case list is just read.
  parallel_for(cases.pool, attribute_runs.size() + rest_runs, 1, [&](size_t begin, size_t end) {
    for (size_t task = begin; task < end; ++task) {
      if (task < attribute_runs.size()) {
        const auto [first, last] = attribute_runs[task];
        // Takes the splits a sweep leaves uncounted; nothing is expected here because swept holds
        // threshold splits alone.
        std::vector<CountedSplit> none;
        count_threshold_splits(attributes, list.examples, list.classes,
                               std::span<const CountedSplit>(swept).subspan(first, last - first), none,
                               cases.sorted_columns);
        continue;
      }
      // Task numbers go on after the attribute runs: with 3 of those and runs of 8, task 4 covers
      // rest[8] to rest[15].
      const size_t first = (task - attribute_runs.size()) * run;
      const size_t last = std::min(rest.size(), first + run);
      for (size_t k = first; k < last; ++k) {
        for (size_t i = 0; i < list.examples.size(); ++i) {
          add_to_split_counts(*rest[k].counts, *rest[k].test, attributes, *list.examples[i], list.classes[i],
                              list.weights[i]);
        }
      }
    }
  });
}

// Counts the node's cases for the given splits. When every case
// weighs 1 the threshold splits are counted by sweeping their attribute's
// sorted values (the sums are then exact integers, so the order of summation
// does not matter); the other splits, and all of them otherwise, are counted
// case by case.
void count_cases(const NodeCases& cases, const SearchSettings& options, std::span<const CountedSplit> splits) {
  const AttributeSet& attributes = cases.attributes;
  for (const CountedSplit& split : splits) reset_split_counts(*split.counts, *split.test, attributes);
  if (cases.weights.size() < static_cast<size_t>(cases.examples.count)) {
    fatal_error(kSystemErrorTitle, "weight vector shorter than the example set");
  }
  const bool any_threshold = std::any_of(splits.begin(), splits.end(), [&](const CountedSplit& split) {
    return sweeps_threshold_split(attributes, *split.test);
  });
  // Without a threshold split there is nothing to sweep, so the cases are counted as they are
  // visited and no case list is built.
  if (!any_threshold) {
    count_cases_in_order(cases, options, splits);
    return;
  }
  // The classes are taken once per case, in the order of counting.
  const NodeCaseList list = collect_cases(cases, options, false);
  // When sums may round, their result depends on the order of addition, so every split is counted
  // here in list order, the same order count_cases_in_order follows.
  if (!counts_are_exact(attributes, list.weights, list.classes)) {
    for (size_t i = 0; i < list.examples.size(); ++i) {
      for (const CountedSplit& split : splits) {
        add_to_split_counts(*split.counts, *split.test, attributes, *list.examples[i], list.classes[i],
                            list.weights[i]);
      }
    }
    return;
  }
  if (counts_on_threads(cases, list.examples.size())) {
    count_exactly_on_threads(cases, list, splits);
    return;
  }
  std::vector<CountedSplit> rest;
  // The sweep hands back in rest the splits it did not count, and the loop below adds the cases to
  // those.
  count_threshold_splits(attributes, list.examples, list.classes, splits, rest, cases.sorted_columns);
  for (size_t i = 0; i < list.examples.size(); ++i) {
    for (const CountedSplit& split : rest) {
      add_to_split_counts(*split.counts, *split.test, attributes, *list.examples[i], list.classes[i],
                          list.weights[i]);
    }
  }
}

// Scores the counted candidates by the criterion into evaluation.scores.
void score_candidates(const NodeCases& cases, const SearchSettings& options, CandidateEvaluation& evaluation) {
  std::vector<BranchCounts> counts;
  counts.reserve(evaluation.counts.size());
  for (const SplitCounts& split : evaluation.counts) counts.push_back(split_counts(split));
  evaluation.scores.assign(evaluation.counts.size(), 0.0f);
  // The count passed is that of the whole example set, not of the node's cases. With 100 examples
  // the gain ratio's average takes in tests of fewer than 30 branches, however few cases reach the
  // node.
  score_counts(options.split_evaluation, counts, cases.examples.count, evaluation.scores);
}

// The candidates paired with their counts records, evaluation.counts sized
// for the list.
std::vector<CountedSplit> counted_candidates(const SplitList& candidates, CandidateEvaluation& evaluation) {
  // Sized before any address is taken: the pairs point into this vector, so growing it later would
  // leave them dangling. The splits are borrowed from candidates, which must outlive the pairs.
  evaluation.counts.resize(candidates.size());
  std::vector<CountedSplit> splits;
  splits.reserve(candidates.size());
  for (size_t i = 0; i < candidates.size(); ++i) splits.push_back({candidates[i].get(), &evaluation.counts[i]});
  return splits;
}

// The counting of add_to_branch_counts for a two-branch split and a class
// index, with the sums kept in registers. Every weight is a 32-bit real, and
// the sum of two 32-bit reals rounded from double precision equals their
// single-precision sum, so the results are the same to the bit.
void count_two_branches(SplitCounts& split, const NodeCaseList& list, const std::vector<int32_t>& branches) {
  const int32_t class_count = split.class_count;
  // Row b of the flat table starts at b * class_count, so with 3 classes the second branch's row
  // starts at element 3.
  float* rows[2] = {split.branch_class_weight.data(),
                    split.branch_class_weight.data() + static_cast<size_t>(class_count)};
  float total = 0.0f;
  float undetermined = 0.0f;
  float branch_weight[2] = {0.0f, 0.0f};
  for (size_t i = 0; i < branches.size(); ++i) {
    const float weight = static_cast<float>(list.weights[i]);
    total += weight;
    const int32_t branch = branches[i];
    // An undetermined case adds to the total but to no branch and no class, so its class index is
    // not checked either.
    if (branch == kUndeterminedBranch) {
      undetermined += weight;
      continue;
    }
    const int32_t klass = list.classes[i];
    if (branch < 0 || branch > 1 || klass < 0 || klass >= class_count) {
      fatal_error(kSystemErrorTitle,
                  format_message("branch %d or class %d out of range in add_to_split_counts", branch,
                                 klass));
    }
    branch_weight[branch] += weight;
    rows[branch][klass] += weight;
  }
  // These totals are assigned, while the class weights above were added in place; the record must
  // therefore come in freshly reset, with room for two branches.
  split.total_weight = total;
  split.undetermined_weight = undetermined;
  split.branch_weight[0] = branch_weight[0];
  split.branch_weight[1] = branch_weight[1];
}

// `counted` comes in as the number of examples already listed. Samples are appended until it
// reaches min_sample or they run out. The list keeps pointers into `samples`, which must outlive
// it.
void collect_samples(const ExampleSet& samples, const AttributeSet& attributes, const SearchSettings& options,
                     int64_t counted, NodeCaseList& list) {
  const int32_t available = std::min<int32_t>(samples.count, static_cast<int32_t>(samples.examples.size()));
  for (int32_t next = 0; counted < options.min_sample && next < available; ++next, ++counted) {
    const Example& sample = samples.examples[next];
    list.examples.push_back(&sample);
    list.weights.push_back(1.0);
    list.classes.push_back(example_class(sample, attributes, options.use_oracle));
  }
}

// Copies the values so that columns[a][i] is attribute a of case i, samples included. It has to
// run once the list is complete, since each column is sized from it.
void fill_columns(const AttributeSet& attributes, NodeCaseList& list) {
  list.columns.resize(static_cast<size_t>(attributes.count));
  for (int32_t a = 0; a < attributes.count; ++a) {
    std::vector<AttributeValue>& column = list.columns[a];
    column.resize(list.examples.size());
    for (size_t i = 0; i < list.examples.size(); ++i) column[i] = list.examples[i]->values[a];
  }
}

NodeCaseList collect_cases(const NodeCases& cases, const SearchSettings& options, bool with_columns) {
  NodeCaseList list;
  const AttributeSet& attributes = cases.attributes;
  const ExampleSet& examples = cases.examples;
  if (cases.weights.size() < static_cast<size_t>(examples.count)) {
    fatal_error(kSystemErrorTitle, "weight vector shorter than the example set");
  }
  int64_t counted = 0;
  if (cases.reached != nullptr) {
    list.examples.reserve(cases.reached->size());
    list.weights.reserve(cases.reached->size());
    list.classes.reserve(cases.reached->size());
  }
  // Examples of weight 0 are left out, so list positions and training indices differ: with weights
  // 1, 0, 1 training example 2 becomes case 1.
  for_each_reached(examples.count, cases.reached, [&](int32_t i) {
    const float weight = cases.weights[i];
    if (weight == 0.0f) return;
    ++counted;
    const Example& example = examples.examples[i];
    list.examples.push_back(&example);
    list.weights.push_back(weight);
    list.classes.push_back(example_class(example, attributes, options.use_oracle));
  });
  // Taken before the samples are appended, so it marks where the examples end and the samples
  // begin.
  list.example_count = list.examples.size();
  if (options.do_sampling && options.min_sample != 0 && cases.samples != nullptr) {
    collect_samples(*cases.samples, attributes, options, counted, list);
  }
  if (with_columns) fill_columns(attributes, list);
  return list;
}

}  // namespace

bool counts_on_threads(const NodeCases& cases, size_t case_count) {
  return pool_threads(cases.pool) > 1 && case_count >= cases.parallel_cases;
}

NodeCaseList collect_node_cases(const NodeCases& cases, const SearchSettings& options) {
  return collect_cases(cases, options, true);
}

// branches[i] is the branch already found for list.examples[i], so the test is not run again. Both
// must follow the same order, as nothing but their lengths is compared.
void count_split_with_branches(const NodeCases& cases, const NodeCaseList& list,
                               const std::vector<int32_t>& branches, const Split& split,
                               SplitCounts& counts) {
  const AttributeSet& attributes = cases.attributes;
  if (branches.size() != list.examples.size()) {
    fatal_error(kSystemErrorTitle, "branch list does not match the node's cases");
  }
  reset_split_counts(counts, split, attributes);
  const bool vector_class = attributes.attributes[attributes.class_index].type == ATTR_VECTOR;
  // The two-branch loop needs one class index per case, so a vector class, like a split with
  // another number of branches, goes through the general counter.
  if (!vector_class && split.branch_count == 2) {
    count_two_branches(counts, list, branches);
  } else {
    for (size_t i = 0; i < branches.size(); ++i) {
      add_to_branch_counts(counts, *list.examples[i], list.classes[i], list.weights[i], branches[i],
                           vector_class);
    }
  }
}

// Counts every candidate in case order, with neither sweep nor threads, whatever the weights are;
// the scoring is the same as in evaluate_splits.
CandidateEvaluation evaluate_splits_in_case_order(const NodeCases& cases, const SearchSettings& options,
                                                  const SplitList& candidates) {
  CandidateEvaluation evaluation;
  const std::vector<CountedSplit> splits = counted_candidates(candidates, evaluation);
  for (const CountedSplit& split : splits) reset_split_counts(*split.counts, *split.test, cases.attributes);
  if (cases.weights.size() < static_cast<size_t>(cases.examples.count)) {
    fatal_error(kSystemErrorTitle, "weight vector shorter than the example set");
  }
  count_cases_in_order(cases, options, splits);
  score_candidates(cases, options, evaluation);
  return evaluation;
}

// Scored alone, a split is its own average. Under gain ratio a gain of 0.2 with split information
// 0.5 gives 0.4, provided its branches are below the limit, whereas beside stronger candidates the
// same split could keep 0.2. Such scores need not match those from evaluate_splits.
float score_counted_split(const NodeCases& cases, const SearchSettings& options, const SplitCounts& counts) {
  const BranchCounts branch_counts[] = {split_counts(counts)};
  float scores[1];
  score_counts(options.split_evaluation, branch_counts, cases.examples.count, scores);
  return scores[0];
}

CandidateEvaluation evaluate_splits(const NodeCases& cases, const SearchSettings& options,
                                    const SplitList& candidates) {
  CandidateEvaluation evaluation;
  count_cases(cases, options, counted_candidates(candidates, evaluation));
  score_candidates(cases, options, evaluation);
  return evaluation;
}

float evaluate_split(const NodeCases& cases, const SearchSettings& options, const Split& split, SplitCounts& counts) {
  const CountedSplit one[] = {{&split, &counts}};
  count_cases(cases, options, one);
  return score_counted_split(cases, options, counts);
}

// The spans point into the split's own vectors, so the result is valid while `split` lives and its
// vectors are not resized.
BranchCounts split_counts(const SplitCounts& split) {
  BranchCounts counts;
  counts.branch_count = split.branch_count;
  counts.class_count = split.class_count;
  counts.total_weight = split.total_weight;
  counts.undetermined_weight = split.undetermined_weight;
  counts.branch_weight = split.branch_weight;
  counts.branch_class_weight = split.branch_class_weight;
  return counts;
}

bool split_has_min_objects(const SplitCounts& split, double min_objects) {
  // A branch counts only when it holds some weight: with min_objects 0 a test
  // sending every case to one branch would otherwise be accepted.
  int32_t enough = 0;
  for (int32_t b = 0; b < split.branch_count; ++b) {
    const float weight = split.branch_weight[b];
    // Two sufficient branches are enough, however many others fall short: weights 5, 3 and 0 pass
    // with min_objects 2, while 5, 1 and 1 fail.
    if (weight >= min_objects && weight > 0.0f && ++enough >= 2) return true;
  }
  return false;
}

// Repeats the minimum check on the training examples alone, since `counts` may include samples.
// Each example's weight goes to its branch, an undetermined one is shared out among the branches,
// and the walk ends as soon as two sums reach min_objects.
bool examples_reach_min_objects(const Split& split, const SplitCounts& counts, const ExampleSet& examples,
                                const std::vector<float>& weights, const SearchSettings& options,
                                const std::vector<int32_t>* reached) {
  if (weights.size() < static_cast<size_t>(examples.count)) {
    fatal_error(kSystemErrorTitle, "weight vector shorter than the example set");
  }
  const double min_objects = options.min_objects;
  const double determined = static_cast<double>(counts.total_weight) - counts.undetermined_weight;
  // Small and bounded by the split's branch count; made once per call.
  std::vector<float> sums(static_cast<size_t>(split.branch_count), 0.0f);
  // Only the first example is checked when it weighs 0; the others of weight 0
  // leave the sums as the last check saw them. A list of the reached examples
  // skips them, so the check of the empty sums is made here when the list does
  // not start with the first example.
  const size_t listed = reached != nullptr ? reached->size() : 0;
  // The sums are all 0 here, so this check can pass only when min_objects is 0 or less and the
  // split has at least two branches.
  if (reached != nullptr && examples.count > 0 && (listed == 0 || (*reached)[0] != 0)) {
    int32_t enough = 0;
    for (float sum : sums) {
      if (sum >= min_objects) ++enough;
    }
    if (enough >= 2) return true;
  }
  const int32_t visits = reached_visits(reached, examples.count);
  for (int32_t visit = 0; visit < visits; ++visit) {
    const int32_t i = reached_index(reached, visit, examples.count);
    const float weight = weights[i];
    if (weight != 0.0f) {
      const int32_t branch = which_branch(split, examples.examples[i]);
      if (branch == kUndeterminedBranch) {
        // Shares follow the counted branch weights: with weights 6 and 2, an undetermined example
        // of weight 1 adds 0.75 and 0.25. If no weight was determined there are no proportions to
        // share by, and the example adds nothing.
        if (determined != 0.0) {
          for (int32_t j = 0; j < split.branch_count; ++j) {
            const double share = static_cast<double>(counts.branch_weight[j]) * weight / determined;
            sums[j] = static_cast<float>(sums[j] + share);
          }
        }
      } else if (branch >= 0 && branch < split.branch_count) {
        // The addition is done in double and stored back as a 32-bit value, so the comparison with
        // min_objects sees the rounded sum.
        sums[branch] = static_cast<float>(static_cast<double>(sums[branch]) + weight);
      }
    } else if (i > 0) {
      continue;  // nothing changed since the last check
    }
    int32_t enough = 0;
    for (float sum : sums) {
      if (sum >= min_objects) ++enough;
    }
    if (enough >= 2) return true;
  }
  return false;
}

// Same check over a case list. Given `branches`, it reads the branch of case i from there, which
// saves running the test again; otherwise which_branch is asked for each case needed.
bool listed_examples_reach_min_objects(const Split& split, const SplitCounts& counts, const NodeCaseList& list,
                                       const std::vector<int32_t>* branches, int32_t training_count,
                                       const SearchSettings& options) {
  if (branches != nullptr) {
    return listed_cases_reach_min_objects(counts, list, training_count, options,
                                          [&](size_t i) { return (*branches)[i]; });
  }
  return listed_cases_reach_min_objects(counts, list, training_count, options,
                                        [&](size_t i) { return which_branch(split, *list.examples[i]); });
}

// Tries to settle the check from the three counts, without visiting cases. An empty optional means
// the counts do not decide and the caller has to go through the cases.
std::optional<bool> counted_examples_reach_min_objects(const SplitCounts& split, int64_t branch0, int64_t branch1,
                                                       int64_t undetermined, int32_t training_count,
                                                       const SearchSettings& options) {
  if (training_count <= 0) return false;
  if (split.branch_count != 2) return std::nullopt;
  const double min_objects = options.min_objects;
  // Shares of undetermined examples can only add to the branches, so two that already reach the
  // minimum settle it.
  if (static_cast<float>(branch0) >= min_objects && static_cast<float>(branch1) >= min_objects) return true;
  const double determined = static_cast<double>(split.total_weight) - split.undetermined_weight;
  // With min_objects 2 and counts 5 and 1, no undetermined example means false, as nothing can
  // lift the second branch. With 2 undetermined examples their shares might, so the question stays
  // open.
  if (undetermined == 0 || determined == 0.0) return false;
  return std::nullopt;
}

bool listed_split_is_eligible(const Split& split, const SplitCounts& counts, const NodeCaseList& list,
                              int32_t training_count, const SearchSettings& options) {
  // The cheap test on the finished counts comes first. Without sampling those counts hold examples
  // alone and decide the matter; with sampling the samples may have filled a branch, so the
  // examples must pass by themselves too.
  if (!split_has_min_objects(counts, options.min_objects)) return false;
  return !options.do_sampling ||
         listed_examples_reach_min_objects(split, counts, list, nullptr, training_count, options);
}

bool split_is_eligible(const Split& split, const SplitCounts& counts, const ExampleSet& examples,
                       const std::vector<float>& weights, const SearchSettings& options,
                       const std::vector<int32_t>* reached) {
  if (!split_has_min_objects(counts, options.min_objects)) return false;
  return !options.do_sampling || examples_reach_min_objects(split, counts, examples, weights, options, reached);
}

std::optional<size_t> choose_best_split(const SearchSettings& options, const SplitList& candidates,
                                        const CandidateEvaluation& evaluation, const ExampleSet& examples,
                                        const std::vector<float>& weights, const std::vector<int32_t>* reached) {
  // Counts, scores and candidates are matched by index, so a list of another length would pair a
  // split with another's score.
  if (evaluation.counts.size() != candidates.size() || evaluation.scores.size() != candidates.size()) {
    fatal_error(kSystemErrorTitle, "evaluation does not match the candidate list");
  }
  std::optional<size_t> best;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (!split_is_eligible(*candidates[i], evaluation.counts[i], examples, weights, options, reached)) continue;
    // The strict comparison keeps the earlier of two equal scores, which makes the choice depend
    // on candidate order: scores 0.3, 0.5, 0.5 select index 1.
    if (!best || evaluation.scores[i] > evaluation.scores[*best]) best = i;
  }
  // A best score of exactly 0 is treated like having no eligible split, so the caller gets an
  // empty result.
  if (!best || evaluation.scores[*best] == 0.0f) return std::nullopt;
  return best;
}

std::optional<ScoredSplit> best_ordinary_split(const NodeCases& cases, const SearchSettings& options,
                                               const SplitList& candidates) {
  CandidateEvaluation evaluation = evaluate_splits(cases, options, candidates);
  const std::optional<size_t> best =
      choose_best_split(options, candidates, evaluation, cases.examples, cases.weights, cases.reached);
  if (!best) return std::nullopt;
  // The evaluation is local and ends here, so the winner's counts are moved out instead of copied;
  // the other candidates' counts are dropped with it.
  return ScoredSplit{candidates[*best], std::move(evaluation.counts[*best]), evaluation.scores[*best]};
}

}  // namespace silvix
