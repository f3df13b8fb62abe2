/*
 * Measures how well candidate splits separate the classes of a node's cases and picks the best
 * one. Case weights are first summed into each split per branch and class, either case by case or
 * by a sweep over sorted attribute values. The scoring step then reads only those sums to set the
 * split's score, so counting has to come first. Choosing last drops splits with too few cases per
 * branch and keeps the highest score. Callers that test many splits at one node can collect its
 * cases once into a list and pass a precomputed branch for each listed case.
 */
#include "induction/split_evaluation.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "core/error.h"
#include "induction/threshold_sweep.h"
#include "tree/node.h"
#include "tree/split.h"

namespace silvix {

namespace {

// Log2 of e, which turns a natural logarithm into a base-2 one. With it x_log_x(8) is 8 * 3 = 24,
// so the entropies below are in bits.
constexpr double kLog2E = 1.4426950408889634;

// x log2 x; callers leave zero weights out.
double x_log_x(double x) { return x * (std::log(x) * kLog2E); }

// Counts the node's cases into the given splits, each example's
// class taken once, in case order.
void count_cases_in_order(const NodeCases& cases, const InductionOptions& options,
                          std::span<Split* const> splits) {
  const AttributeSet& attributes = cases.attributes;
  const ExampleSet& examples = cases.examples;
  // Counts cases, not their weight: a case of weight 0.25 still moves this one step towards
  // min_sample.
  int64_t counted = 0;
  for_each_reached(examples.count, cases.reached, [&](int32_t i) {
    const float weight = cases.weights[i];
    if (weight == 0.0f) return;
    ++counted;
    const Example& example = examples.examples[i];
    const int32_t klass = example_class(example, attributes, options);
    for (Split* split : splits) add_to_split_counts(*split, attributes, example, klass, weight);
  });

  // Sample cases only top up a node that has fewer than min_sample weighted cases of its own.
  if (!options.do_sampling || options.min_sample == 0 || cases.samples == nullptr) return;
  const ExampleSet& samples = *cases.samples;
  // The smaller of the declared count and the real vector size, so the index stays inside the
  // vector even when the two disagree.
  const int32_t available = std::min<int32_t>(samples.count, static_cast<int32_t>(samples.examples.size()));
  // With min_sample 50, 30 cases counted and 35 samples available, the first 20 samples are added,
  // each with weight 1.
  for (int32_t next = 0; counted < options.min_sample && next < available; ++next, ++counted) {
    const Example& sample = samples.examples[next];
    const int32_t klass = example_class(sample, attributes, options);
    for (Split* split : splits) add_to_split_counts(*split, attributes, sample, klass, 1.0);
  }
}

NodeCaseList collect_cases(const NodeCases& cases, const InductionOptions& options,
                           bool with_columns);

// Counts the node's cases into the given splits. When every case
// weighs 1 the threshold splits are counted by sweeping their attribute's
// sorted values (the sums are then exact integers, so the order of summation
// does not matter); the other splits, and all of them otherwise, are counted
// case by case.
void count_cases(const NodeCases& cases, const InductionOptions& options,
                 std::span<Split* const> splits) {
  const AttributeSet& attributes = cases.attributes;
  // The counting below only adds to the sums, so totals left from an earlier evaluation have to be
  // cleared first.
  for (Split* split : splits) reset_split_counts(*split, attributes.class_count);
  // Weights are indexed by example number, so a shorter vector would be read past its end.
  if (cases.weights.size() < static_cast<size_t>(cases.examples.count)) {
    fatal_error(kSystemErrorTitle, "weight vector shorter than the example set");
  }
  const bool any_threshold = std::any_of(splits.begin(), splits.end(), [&](const Split* split) {
    return sweeps_threshold_split(attributes, *split);
  });
  // Without a split to sweep, the case list would bring nothing, so the cases are counted
  // directly.
  if (!any_threshold) {
    count_cases_in_order(cases, options, splits);
    return;
  }
  // The classes are taken once per case, in the order of counting.
  const NodeCaseList list = collect_cases(cases, options, false);
  // Float sums that may round depend on the order of addition. The cases are then added in list
  // order, which is also the order of count_cases_in_order, samples last.
  if (!counts_are_exact(attributes, list.weights, list.classes)) {
    for (size_t i = 0; i < list.examples.size(); ++i) {
      for (Split* split : splits) {
        add_to_split_counts(*split, attributes, *list.examples[i], list.classes[i], list.weights[i]);
      }
    }
    return;
  }
  // Receives the splits that the sweep does not count; they are counted from the same list
  // afterwards, so no split is counted twice.
  std::vector<Split*> rest;
  count_threshold_splits(attributes, list.examples, list.classes, splits, rest, cases.sorted_columns);
  for (size_t i = 0; i < list.examples.size(); ++i) {
    for (Split* split : rest) {
      add_to_split_counts(*split, attributes, *list.examples[i], list.classes[i], list.weights[i]);
    }
  }
}

// The gain of a counted split, in double precision.
double split_gain(const Split& split, int32_t class_count) {
  const double total = split.total_weight;
  if (total == 0.0) return 0.0;
  // Cases whose branch is undetermined tell nothing about the classes, so the gain shrinks by
  // their share: with total weight 10 and 2 undetermined, the entropy drop is multiplied by 0.8.
  const double determined_share = (total - split.undetermined_weight) / total;
  return determined_share *
         (class_entropy(split, class_count) - conditional_entropy(split, class_count));
}

// Sets the score of each split from sums that are already filled. Under the gain ratio the score
// depends on the whole group passed in, because the average gain of the group decides which splits
// are divided by their split info.
void score_splits(const NodeCases& cases, const InductionOptions& options,
                  std::span<Split* const> splits) {
  const int32_t class_count = cases.attributes.class_count;
  switch (options.split_evaluation) {
    case EVALUATE_GAIN:
    case EVALUATE_GAIN_RATIO: {
      // Splits with many branches are kept out of the average, as their gain tends to be high by
      // construction. The limit uses the size of the whole example set, not of the node: with 20
      // examples it is 6, so a split with 6 branches is left out but still gets a score.
      const double branch_limit = 0.3 * static_cast<double>(cases.examples.count);
      double gain_sum = 0.0;
      int32_t gain_count = 0;
      for (Split* split : splits) {
        const double gain = split_gain(*split, class_count);
        split->score = static_cast<float>(gain);
        if (gain > -0.001 && static_cast<double>(split->branch_count) < branch_limit) {
          gain_sum += gain;
          ++gain_count;
        }
      }
      if (options.split_evaluation != EVALUATE_GAIN_RATIO) return;
      // When no split qualifies, the huge average lets none pass the test below, and each keeps
      // its plain gain.
      const double average = gain_count > 0 ? gain_sum / gain_count : 1000000.0;
      for (Split* split : splits) {
        // A split below the average keeps its plain gain. For gains 0.4 and 0.1 the average is
        // 0.25; the first, with split info 0.8, becomes 0.5 and the second stays 0.1. The small
        // tolerance keeps rounding from shutting out a split that lies right at the average, such
        // as one scored alone.
        if (split->score < average - 0.001) continue;
        const double info = split_info(*split);
        // A split info near 0 means that almost all weight went one way; dividing by it would blow
        // the score up.
        if (info > 0.001) split->score = static_cast<float>(split->score / info);
      }
      return;
    }
    case EVALUATE_ORT:
      // ort_measure ends in a fatal error unless the split has exactly two branches, so only
      // binary candidates may come here.
      for (Split* split : splits) split->score = static_cast<float>(ort_measure(cases.attributes, *split));
      return;
    default:
      return;  // every score stays 0
  }
}

void evaluate(const NodeCases& cases, const InductionOptions& options,
              std::span<Split* const> splits) {
  count_cases(cases, options, splits);
  score_splits(cases, options, splits);
}

// The counting of add_to_branch_counts for a two-branch split and a class
// index, with the sums kept in registers. Every weight is a 32-bit real, and
// the sum of two 32-bit reals rounded from double precision equals their
// single-precision sum, so the results are the same to the bit.
void count_two_branches(Split& split, const NodeCaseList& list, const std::vector<int32_t>& branches) {
  const int32_t class_count = split.class_count;
  // The class weights lie in one flat array, branch after branch. With 3 classes, branch 1 starts
  // at index 3 and its class 2 is at index 5.
  float* rows[2] = {split.branch_class_weight.data(),
                    split.branch_class_weight.data() + static_cast<size_t>(class_count)};
  float total = 0.0f;
  float undetermined = 0.0f;
  float branch_weight[2] = {0.0f, 0.0f};
  for (size_t i = 0; i < branches.size(); ++i) {
    const float weight = static_cast<float>(list.weights[i]);
    total += weight;
    const int32_t branch = branches[i];
    // An undetermined case counts in the total and in the undetermined weight, but in no branch or
    // class row.
    if (branch == kUndeterminedBranch) {
      undetermined += weight;
      continue;
    }
    const int32_t klass = list.classes[i];
    // The rows are raw pointers, so both indices must be checked before the write below.
    if (branch < 0 || branch > 1 || klass < 0 || klass >= class_count) {
      fatal_error(kSystemErrorTitle,
                  format_message("branch %d or class %d out of range in add_to_split_counts", branch,
                                 klass));
    }
    branch_weight[branch] += weight;
    rows[branch][klass] += weight;
  }
  // These sums are overwritten, whereas the class rows were added to in place. The rows must
  // therefore be zero on entry, which count_split_with_branches ensures by resetting the split.
  split.total_weight = total;
  split.undetermined_weight = undetermined;
  split.branch_weight[0] = branch_weight[0];
  split.branch_weight[1] = branch_weight[1];
}

// Follows the same topping-up rule as count_cases_in_order, so both ways of counting see the same
// samples in the same order. The list stores pointers into the sample set, which must stay in
// place while the list is used.
void collect_samples(const ExampleSet& samples, const AttributeSet& attributes,
                     const InductionOptions& options, int64_t counted, NodeCaseList& list) {
  const int32_t available = std::min<int32_t>(samples.count, static_cast<int32_t>(samples.examples.size()));
  for (int32_t next = 0; counted < options.min_sample && next < available; ++next, ++counted) {
    const Example& sample = samples.examples[next];
    list.examples.push_back(&sample);
    list.weights.push_back(1.0);
    list.classes.push_back(example_class(sample, attributes, options));
  }
}

// Copies the values attribute by attribute, so that columns[a][i] is the value of attribute a for
// listed case i and one attribute can be scanned without touching the examples.
void fill_columns(const AttributeSet& attributes, NodeCaseList& list) {
  list.columns.resize(static_cast<size_t>(attributes.count));
  for (int32_t a = 0; a < attributes.count; ++a) {
    std::vector<AttributeValue>& column = list.columns[a];
    column.resize(list.examples.size());
    for (size_t i = 0; i < list.examples.size(); ++i) column[i] = list.examples[i]->values[a];
  }
}

// Builds parallel vectors: entry i of examples, weights and classes describes the same case. Cases
// of weight 0 are dropped, so a position in the list is generally not the example's number.
NodeCaseList collect_cases(const NodeCases& cases, const InductionOptions& options,
                           bool with_columns) {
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
  for_each_reached(examples.count, cases.reached, [&](int32_t i) {
    const float weight = cases.weights[i];
    if (weight == 0.0f) return;
    ++counted;
    const Example& example = examples.examples[i];
    list.examples.push_back(&example);
    list.weights.push_back(weight);
    list.classes.push_back(example_class(example, attributes, options));
  });
  // Taken before the samples are appended, so the entries below example_count are the node's own
  // examples and those from there on are samples.
  list.example_count = list.examples.size();
  if (options.do_sampling && options.min_sample != 0 && cases.samples != nullptr) {
    collect_samples(*cases.samples, attributes, options, counted, list);
  }
  // Has to follow the sampling step, or the columns would be shorter than the case list.
  if (with_columns) fill_columns(attributes, list);
  return list;
}

}  // namespace

// The list holds pointers into the example sets and can serve any number of splits at this node,
// as long as the weights and the reached cases stay the same.
NodeCaseList collect_node_cases(const NodeCases& cases, const InductionOptions& options) {
  return collect_cases(cases, options, true);
}

// Entry i of branches is the branch of listed case i. The split is scored as a group of one, so
// under the gain ratio the average is its own gain, and the score can differ from the one it would
// get among other candidates.
void evaluate_split_with_branches(const NodeCases& cases, const InductionOptions& options,
                                  const NodeCaseList& list, const std::vector<int32_t>& branches,
                                  Split& split) {
  count_split_with_branches(cases, list, branches, split);
  Split* const one[] = {&split};
  score_splits(cases, options, one);
}

void count_split_with_branches(const NodeCases& cases, const NodeCaseList& list,
                               const std::vector<int32_t>& branches, Split& split) {
  const AttributeSet& attributes = cases.attributes;
  // Only the lengths can be compared; that both follow the same case order is up to the caller.
  if (branches.size() != list.examples.size()) {
    fatal_error(kSystemErrorTitle, "branch list does not match the node's cases");
  }
  reset_split_counts(split, attributes.class_count);
  // The fast two-branch loop needs a single class index per case, so a vector class goes through
  // add_to_branch_counts instead.
  const bool vector_class = attributes.attributes[attributes.class_index].type == ATTR_VECTOR;
  if (!vector_class && split.branch_count == 2) {
    count_two_branches(split, list, branches);
  } else {
    for (size_t i = 0; i < branches.size(); ++i) {
      add_to_branch_counts(split, *list.examples[i], list.classes[i], list.weights[i], branches[i],
                           vector_class);
    }
  }
}

// Counts case by case even where evaluate_splits would sweep sorted values. The reset and the
// length check are done here because count_cases_in_order does neither.
void evaluate_splits_in_case_order(const NodeCases& cases, const InductionOptions& options,
                                   const SplitList& candidates) {
  std::vector<Split*> splits;
  splits.reserve(candidates.size());
  for (const SplitPtr& split : candidates) splits.push_back(split.get());
  for (Split* split : splits) reset_split_counts(*split, cases.attributes.class_count);
  if (cases.weights.size() < static_cast<size_t>(cases.examples.count)) {
    fatal_error(kSystemErrorTitle, "weight vector shorter than the example set");
  }
  count_cases_in_order(cases, options, splits);
  score_splits(cases, options, splits);
}

// For a split whose sums the caller has already filled; nothing is reset or counted here.
void score_counted_split(const NodeCases& cases, const InductionOptions& options, Split& split) {
  Split* const one[] = {&split};
  score_splits(cases, options, one);
}

void evaluate_splits(const NodeCases& cases, const InductionOptions& options,
                     const SplitList& candidates) {
  std::vector<Split*> splits;
  splits.reserve(candidates.size());
  for (const SplitPtr& split : candidates) splits.push_back(split.get());
  evaluate(cases, options, splits);
}

void evaluate_split(const NodeCases& cases, const InductionOptions& options, Split& split) {
  Split* const one[] = {&split};
  evaluate(cases, options, one);
}

// Entropy of the classes over the determined cases, computed as (D log2 D - sum of c log2 c) / D.
// Two classes of weight 4 each give (24 - 16) / 8 = 1 bit.
double class_entropy(const Split& split, int32_t class_count) {
  const double determined = static_cast<double>(split.total_weight) - split.undetermined_weight;
  if (determined == 0.0) return 0.0;
  double class_terms = 0.0;
  for (int32_t j = 0; j < class_count; ++j) {
    double class_total = 0.0;
    for (int32_t b = 0; b < split.branch_count; ++b) class_total += split.class_weight(b, j);
    // The logarithm of 0 is minus infinity, and 0 times that is NaN, which would spoil the whole
    // sum.
    if (class_total != 0.0) class_terms += x_log_x(class_total);
  }
  return (x_log_x(determined) - class_terms) / determined;
}

// Entropy left within the branches, weighted by branch size. If branch 0 holds 4 of one class and
// branch 1 holds 2 of each, the sum is (8 - 8) + (8 - 4) = 4, and dividing by 8 gives 0.5 bits.
double conditional_entropy(const Split& split, int32_t class_count) {
  if (split.total_weight == split.undetermined_weight) return 0.0;
  double sum = 0.0;
  for (int32_t b = 0; b < split.branch_count; ++b) {
    const float branch_weight = split.branch_weight[b];
    if (branch_weight == 0.0f) continue;
    double class_terms = 0.0;
    for (int32_t j = 0; j < class_count; ++j) {
      const float weight = split.class_weight(b, j);
      if (weight != 0.0f) class_terms += x_log_x(weight);
    }
    sum += x_log_x(branch_weight) - class_terms;
  }
  return sum / (static_cast<double>(split.total_weight) - split.undetermined_weight);
}

// Entropy of the branch sizes, with the undetermined cases treated as one more branch. Branches of
// 4 and 2 plus 2 undetermined give (24 - 10 - 2) / 8 = 1.5 bits.
double split_info(const Split& split) {
  const double total = split.total_weight;
  if (total == 0.0) return 0.0;
  double branch_terms = 0.0;
  for (int32_t b = 0; b < split.branch_count; ++b) {
    if (split.branch_weight[b] != 0.0f) branch_terms += x_log_x(split.branch_weight[b]);
  }
  const float undetermined = split.undetermined_weight;
  const double undetermined_term = undetermined != 0.0f ? x_log_x(undetermined) : 0.0;
  return (x_log_x(total) - branch_terms - undetermined_term) / total;
}

// One minus the cosine of the angle between the class weights of the two branches: 1 when they
// share no class, 0 when their proportions agree. For (3, 4) and (4, 3) it is 1 - 24 / 25 = 0.04.
double ort_measure(const AttributeSet& attributes, const Split& split) {
  if (split.branch_count != 2) {
    fatal_error(kSystemErrorTitle, "cannot use ORT measure for non-binary splits");
  }
  double dot = 0.0;
  double length0 = 0.0;
  double length1 = 0.0;
  for (int32_t j = 0; j < attributes.class_count; ++j) {
    const double x = split.class_weight(0, j);
    const double y = split.class_weight(1, j);
    dot += x * y;
    length0 += x * x;
    length1 += y * y;
  }
  length0 = std::sqrt(length0);
  length1 = std::sqrt(length1);
  // An empty branch has no direction to compare; returning 0 avoids the division and makes the
  // split worthless to choose_best_split.
  if (length0 == 0.0 || length1 == 0.0) return 0.0;
  return 1.0 - dot / (length0 * length1);
}

bool split_has_min_objects(const Split& split, double min_objects) {
  // A branch counts only when it holds some weight: with min_objects 0 a test
  // sending every case to one branch would otherwise be accepted.
  int32_t enough = 0;
  for (int32_t b = 0; b < split.branch_count; ++b) {
    const float weight = split.branch_weight[b];
    if (weight >= min_objects && weight > 0.0f && ++enough >= 2) return true;
  }
  return false;
}

// Tells whether the examples alone, without any samples, bring two branches to min_objects. The
// sums are rounded to float after each addition and checked as they grow, so the visiting order is
// part of the result.
bool examples_reach_min_objects(const Split& split, const ExampleSet& examples,
                                const std::vector<float>& weights,
                                const InductionOptions& options,
                                const std::vector<int32_t>* reached) {
  if (weights.size() < static_cast<size_t>(examples.count)) {
    fatal_error(kSystemErrorTitle, "weight vector shorter than the example set");
  }
  const double min_objects = options.min_objects;
  const double determined = static_cast<double>(split.total_weight) - split.undetermined_weight;
  // Small and bounded by the split's branch count; made once per call.
  std::vector<float> sums(static_cast<size_t>(split.branch_count), 0.0f);
  // Only the first example is checked when it weighs 0; the others of weight 0
  // leave the sums as the last check saw them. A list of the reached examples
  // skips them, so the check of the empty sums is made here when the list does
  // not start with the first example.
  const size_t listed = reached != nullptr ? reached->size() : 0;
  // All sums are 0 at this point, so this can succeed only when min_objects is not above 0 and the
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
        if (determined != 0.0) {
          for (int32_t j = 0; j < split.branch_count; ++j) {
            // An undetermined example is shared out in proportion to the counted branch weights:
            // with branches of 6 and 2, an example of weight 1 adds 0.75 and 0.25.
            const double share = static_cast<double>(split.branch_weight[j]) * weight / determined;
            sums[j] = static_cast<float>(sums[j] + share);
          }
        }
      } else if (branch >= 0 && branch < split.branch_count) {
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

bool listed_examples_reach_min_objects(const Split& split, const NodeCaseList& list,
                                       const std::vector<int32_t>* branches, int32_t training_count,
                                       const InductionOptions& options) {
  // Branches the caller already knows are looked up by list position; otherwise the split is
  // applied to each case on demand.
  if (branches != nullptr) {
    return listed_cases_reach_min_objects(split, list, training_count, options,
                                          [&](size_t i) { return (*branches)[i]; });
  }
  return listed_cases_reach_min_objects(split, list, training_count, options,
                                        [&](size_t i) { return which_branch(split, *list.examples[i]); });
}

// Tries to settle the test from case counts alone. An empty result means that the counts cannot
// decide and the cases have to be visited.
std::optional<bool> counted_examples_reach_min_objects(const Split& split, int64_t branch0, int64_t branch1,
                                                       int64_t undetermined, int32_t training_count,
                                                       const InductionOptions& options) {
  if (training_count <= 0) return false;
  if (split.branch_count != 2) return std::nullopt;
  const double min_objects = options.min_objects;
  // Shares of undetermined cases could only raise these counts, so two branches that are already
  // large enough settle it.
  if (static_cast<float>(branch0) >= min_objects && static_cast<float>(branch1) >= min_objects) return true;
  const double determined = static_cast<double>(split.total_weight) - split.undetermined_weight;
  // With nothing to share out, the counts are final. For min_objects 2 and counts 3 and 1 the
  // answer is false, but with 4 undetermined cases the second branch might still reach 2, so the
  // question stays open.
  if (undetermined == 0 || determined == 0.0) return false;
  return std::nullopt;
}

bool listed_split_is_eligible(const Split& split, const NodeCaseList& list, int32_t training_count,
                              const InductionOptions& options) {
  // The cheap test on the summed weights comes first. Under sampling those sums may include sample
  // cases, hence the second test against the examples.
  if (!split_has_min_objects(split, options.min_objects)) return false;
  return !options.do_sampling ||
         listed_examples_reach_min_objects(split, list, nullptr, training_count, options);
}

bool split_is_eligible(const Split& split, const ExampleSet& examples,
                       const std::vector<float>& weights, const InductionOptions& options,
                       const std::vector<int32_t>* reached) {
  if (!split_has_min_objects(split, options.min_objects)) return false;
  return !options.do_sampling || examples_reach_min_objects(split, examples, weights, options, reached);
}

SplitPtr choose_best_split(const InductionOptions& options, const SplitList& candidates,
                           const ExampleSet& examples, const std::vector<float>& weights,
                           const std::vector<int32_t>* reached) {
  const SplitPtr* best = nullptr;
  for (const SplitPtr& split : candidates) {
    if (!split_is_eligible(*split, examples, weights, options, reached)) continue;
    // The strict comparison keeps the earlier candidate on a tie, so the order of the candidates
    // matters.
    if (best == nullptr || split->score > (*best)->score) best = &split;
  }
  // A null result means that no candidate was eligible or that the best one scored 0; callers must
  // be ready for it.
  if (best == nullptr || (*best)->score == 0.0f) return nullptr;
  return *best;
}

SplitPtr best_ordinary_split(const NodeCases& cases, const InductionOptions& options,
                             const SplitList& candidates) {
  // Must run before the choice, which reads both the scores and the branch weights set here.
  evaluate_splits(cases, options, candidates);
  return choose_best_split(options, candidates, cases.examples, cases.weights, cases.reached);
}

}  // namespace silvix
