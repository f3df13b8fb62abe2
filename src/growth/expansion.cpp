/*
 * Turns one leaf of the growing tree into an internal node and decides for each new child whether
 * it is final or goes to the queue. expand_node picks a test with choose_node_test, lets
 * split_node hand out the examples, then takes each child through counting, sampling, the purity
 * test and the queue priority. The Extraction is shared working state: its constraint table must
 * describe the path of the node at hand, one sampler serves the node and its children in turn, and
 * child_weights is zero between children. A node's cases are its example weight plus its samples.
 */
#include "growth/expansion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "core/error.h"
#include "sampling/local_distributions.h"
#include "sampling/sample_check.h"
#include "sampling/sampler.h"
#include "search/candidates.h"
#include "search/mofn_search.h"
#include "search/sorted_examples.h"
#include "search/split_evaluation.h"
#include "search/threshold_sweep.h"
#include "tree/constraints.h"
#include "tree/node.h"

namespace silvix {
namespace {

// Examples and samples of the class at the node.
double class_cases(const TreeNode& node, int32_t klass) {
  // A negative class has no cases, and an index past the end of either vector adds nothing from
  // it, so a node whose sample counts are empty still gets its example weight.
  if (klass < 0) return 0.0;
  const size_t index = static_cast<size_t>(klass);
  double cases = index < node.class_weight.size() ? static_cast<double>(node.class_weight[index]) : 0.0;
  if (index < node.sample_class_count.size()) cases += static_cast<double>(node.sample_class_count[index]);
  return cases;
}

double all_cases(const TreeNode& node) {
  return static_cast<double>(node.total_weight) + static_cast<double>(node.sample_count);
}

// Every example and sample at the node belongs to its majority class.
bool node_is_pure(const TreeNode& node) {
  // A node with no cases gives 0 - 0 and so counts as pure here.
  return all_cases(node) - class_cases(node, node.majority_class) == 0.0;
}

// Counts one sample's class into the node's sample counts.
void count_sample_class(TreeNode& node, const Example& sample, int32_t klass) {
  const size_t classes = node.sample_class_count.size();
  if (klass == kVectorClass) {
    // A vector class spreads one sample over the classes: (0.7, 0.3) adds 0.7 to class 0 and 0.3
    // to class 1. The shorter length bounds the loop, so extra entries on either side are ignored.
    const size_t n = std::min(classes, sample.class_vector.size());
    for (size_t j = 0; j < n; ++j) node.sample_class_count[j] += sample.class_vector[j];
    return;
  }
  if (klass >= 0 && static_cast<size_t>(klass) < classes) node.sample_class_count[klass] += 1.0f;
}

}  // namespace

const DistributionTable* node_sampling_distributions(const Extraction& extraction, const TreeNode& node) {
  // Null for the other distribution types. With local ones the table may be an ancestor's, since a
  // child with too little example weight gets none of its own.
  if (extraction.options.distribution_type != DISTRIBUTIONS_LOCAL) return nullptr;
  return nearest_local_distributions(&node);
}

// Looks at example weight alone, so the answer stays the same after samples are counted into the
// node; expand_node relies on this when it asks again for a node that was sampled as a child. With
// min_sample 100 and a weight of 37.6 the shortfall is 100 - 37 = 63.
int32_t sample_shortfall(const TreeNode& node, const InductionOptions& options) {
  const double shortfall =
      static_cast<double>(options.min_sample) - std::trunc(static_cast<double>(node.total_weight));
  // Written as a negation so that a NaN also ends at 0.
  if (!(shortfall > 0.0)) return 0;
  if (shortfall > static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(shortfall);
}

// A positive answer means both that samples are missing and that the path allows drawing them. It
// depends on extraction.constraints, which must hold this node's path at the time of the call.
int32_t node_sample_request(Extraction& extraction, const TreeNode& node) {
  const int32_t shortfall = sample_shortfall(node, extraction.options);
  if (shortfall <= 0) return 0;
  if (!path_can_be_sampled(extraction.sampler, extraction.attributes, extraction.constraints,
                           node_sampling_distributions(extraction, node), extraction.sampling)) {
    return 0;
  }
  return shortfall;
}

// Drawing leaves the node unchanged; count_node_samples has to follow with the same count to enter
// the samples into it.
void draw_node_samples(Extraction& extraction, const TreeNode& node, int32_t count) {
  if (count <= 0) return;
  generate_samples(extraction.sampler, extraction.random, extraction.attributes, extraction.constraints,
                   extraction.sampling, extraction.oracle, count,
                   node_sampling_distributions(extraction, node), *extraction.root, node, extraction.observer);
  count_passes(extraction.oracle.pass_counts, PASS_SAMPLES, count);
}

void count_node_samples(Extraction& extraction, TreeNode& node, int32_t count) {
  count_sampler_samples(extraction, node, extraction.sampler, count);
}

void count_sampler_samples(const Extraction& extraction, TreeNode& node, Sampler& sampler, int32_t count) {
  // The total is set while the class counts add up, so this runs once for a node, before the
  // purity test adds its own draws to both.
  node.sample_count = static_cast<float>(count);
  reset_samples(sampler);
  for (int32_t i = 0; i < count; ++i) {
    const Example* sample = next_sample(sampler);
    if (sample == nullptr) break;
    count_sample_class(node, *sample, example_class(*sample, extraction.attributes, extraction.options.use_oracle));
  }
  // The scan starts from the examples' majority, so it keeps its place among
  // classes of equal cases; otherwise the lowest index wins.
  const int32_t classes = static_cast<int32_t>(node.class_weight.size());
  for (int32_t j = 0; j < classes; ++j) {
    const double cases = class_cases(node, j);
    // A node that starts at kNoClass takes the first class with any cases and then moves only to a
    // strictly larger one; with no cases at all it stays at kNoClass.
    if (cases > 0.0 && (node.majority_class == kNoClass || cases > class_cases(node, node.majority_class))) {
      node.majority_class = j;
    }
  }
}

namespace {

// trunc(stop_z^2 * (1 - stop_epsilon) / stop_epsilon) before the cap; NaN
// when the settings leave it undefined.
double uncapped_purity_case_count(const InductionOptions& options) {
  const double z = static_cast<double>(options.stop_z);
  const double epsilon = static_cast<double>(options.stop_epsilon);
  // With stop_z 2 and stop_epsilon 0.25 this is 4 * 0.75 / 0.25 = 12 cases. An epsilon of 0 gives
  // infinity, which purity_case_count caps, unless stop_z is 0 too: then 0/0 gives NaN.
  return std::trunc(z * z * (1.0 - epsilon) / epsilon);
}

}  // namespace

int32_t purity_case_count(const InductionOptions& options) {
  const double count = uncapped_purity_case_count(options);
  // NaN is caught first because it fails both comparisons below and would reach the cast. The
  // result can be negative, as with a stop_epsilon above 1; a node whose cases are all of one
  // class then needs no draws.
  if (std::isnan(count)) return 0;
  if (count >= static_cast<double>(kPurityCaseLimit)) return kPurityCaseLimit;
  if (count <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(count);
}

bool purity_case_count_capped(const InductionOptions& options) {
  return uncapped_purity_case_count(options) > static_cast<double>(kPurityCaseLimit);
}

// Returns whether the node is still pure with this sample counted. With 3 cases of class 0, a draw
// of class 1 gives 3/4 and ends the test. That draw stays in the counts, and the majority moves
// only when klass strictly overtakes it.
bool count_purity_sample(TreeNode& node, int32_t klass) {
  if (klass < 0 || static_cast<size_t>(klass) >= node.sample_class_count.size()) {
    fatal_error(kSystemErrorTitle, "oracle gave no class in sampled_purity_test");
  }
  node.sample_class_count[klass] += 1.0f;
  node.sample_count += 1.0f;
  if (class_cases(node, node.majority_class) < class_cases(node, klass)) node.majority_class = klass;
  return class_cases(node, node.majority_class) / all_cases(node) == 1.0;
}

// The purity test with a block oracle: the draws the test may still need (in
// blocks that start small, since an impure node stops the test early, and
// double up to a largest size; for a block form that is called one block at a
// time, whose calls cost more than its rows, the rest after the first block
// in one block up to that size)
// are made and labelled at once, then counted in
// order as the one-at-a-time test counts them. Drawing never looks at a label,
// so the random state is wound back to where the one-at-a-time test stops
// drawing; the node, the random stream and the tree stay exactly as they are
// without the block oracle.
bool sampled_purity_test_in_block(Extraction& extraction, TreeNode& node, const DistributionTable* table,
                                  int64_t remaining) {
  constexpr int64_t kLargestBlock = 4096;
  int32_t drawn = 0;
  int64_t block_size = 16;
  while (remaining > 0) {
    const size_t count = static_cast<size_t>(std::min(remaining, block_size));
    // With a shared block form, 100 remaining draws go as 16, 32 and 52; otherwise they go as 16
    // and 84.
    block_size = extraction.oracle.block_shared ? std::min(2 * block_size, kLargestBlock) : kLargestBlock;
    remaining -= static_cast<int64_t>(count);
    std::vector<Example> draws(count);
    std::vector<RandomState> after_draw(count);
    // These point into draws, which has its full size from the start and does not grow, so they
    // stay valid through the labelling.
    std::vector<const Example*> block(count);
    for (size_t i = 0; i < count; ++i) {
      draws[i].values.resize(static_cast<size_t>(extraction.attributes.count));
      draw_sample(extraction.sampler, extraction.random, extraction.attributes, draws[i], extraction.constraints,
                  extraction.sampling, table);
      after_draw[i] = extraction.random;
      block[i] = &draws[i];
    }
    const std::vector<int32_t> classes = label_block(extraction.oracle, block, extraction.attributes);
    // Each labelled row counts as a pass, including rows past the point where the test stops.
    count_passes(extraction.oracle.pass_counts, PASS_PURITY, static_cast<int64_t>(count));
    for (size_t i = 0; i < count; ++i, ++drawn) {
      // The sample is checked before it is counted, as in the one-at-a-time loop, so check_sample
      // meets the node in the same state on both paths.
      check_sample(extraction.observer, extraction.attributes, *extraction.root, node, draws[i],
                   extraction.constraints, drawn);
      const bool pure = count_purity_sample(node, classes[i]);
      if (!pure || (remaining == 0 && i + 1 == count)) {
        // After an impure draw this gives back the random numbers used for the rows behind it; on
        // the last row of the last block it restores the state that is already current.
        extraction.random = after_draw[i];
        return pure;
      }
    }
  }
  return true;
}

// Returns -1 when the test fails without a draw, 0 when it already holds, and otherwise the number
// of draws still to make. With 50 cases needed and 12.7 pure cases at the node, that is 50 - 12 =
// 38.
int64_t purity_draws_needed(const Extraction& extraction, const TreeNode& node) {
  if (!extraction.oracle.label) return -1;
  const int32_t majority = node.majority_class;
  if (majority < 0 || static_cast<size_t>(majority) >= node.sample_class_count.size()) return -1;
  const double cases = all_cases(node);
  // An empty node gives 0/0, a NaN that differs from 1, and so fails here although node_is_pure
  // would accept it.
  if (class_cases(node, majority) / cases != 1.0) return -1;
  const int32_t needed = purity_case_count(extraction.options);
  if (cases > static_cast<double>(needed)) return 0;
  const int64_t k = static_cast<int64_t>(std::trunc(cases));
  if (k >= needed) return 0;
  return needed - k;
}

bool sampled_purity_test(Extraction& extraction, TreeNode& node) {
  const InductionOptions& options = extraction.options;
  const OracleInForce& oracle = extraction.oracle;
  const int64_t draws = purity_draws_needed(extraction, node);
  if (draws <= 0) return draws == 0;
  const int32_t needed = purity_case_count(options);
  int64_t k = needed - draws;

  const DistributionTable* table = node_sampling_distributions(extraction, node);
  // A path that cannot be sampled fails the test, so the child can still reach the queue through
  // its priority.
  if (!path_can_be_sampled(extraction.sampler, extraction.attributes, extraction.constraints, table,
                           extraction.sampling)) {
    return false;
  }
  // The scope is a named object so that it lives until the function returns and covers the draws
  // on either path below; an unnamed temporary would be destroyed at once.
  const NodeSamplingScope scope(extraction.sampler, extraction.attributes, extraction.constraints, table,
                                extraction.sampling);
  if (oracle.block) return sampled_purity_test_in_block(extraction, node, table, needed - k);

  Example& sample = extraction.scratch;
  sample.values.resize(static_cast<size_t>(extraction.attributes.count));
  sample.oracle_pending = 1;
  for (int32_t drawn = 0;; ++drawn) {
    draw_sample(extraction.sampler, extraction.random, extraction.attributes, sample, extraction.constraints,
                extraction.sampling, table);
    const int32_t klass = example_class(sample, extraction.attributes, options.use_oracle, oracle.label);
    count_passes(oracle.pass_counts, PASS_PURITY, 1);
    check_sample(extraction.observer, extraction.attributes, *extraction.root, node, sample, extraction.constraints,
                 drawn);
    if (!count_purity_sample(node, klass)) return false;
    ++k;
    if (k >= needed) return true;
  }
}

// A priority of 0 tells expand_node to make the child a final leaf. Samples count towards the size
// bound as well as examples: with min_objects 5, a child of 9.5 cases stops and one of 10 goes on
// to the purity check.
double queue_priority(const TreeNode& child, const InductionOptions& options) {
  if (all_cases(child) < 2.0 * static_cast<double>(options.min_objects)) return 0.0;
  if (node_is_pure(child)) return 0.0;
  return calculate_node_priority(child);
}

ChildShares split_node(Extraction& extraction, TreeNode& node, const ScoredSplit& chosen,
                       const std::vector<float>& weights, const std::vector<int32_t>& reached,
                       SortedExamples* sorted) {
  const ExampleSet& training = extraction.training_set;
  const Split& split = *chosen.test;
  const SplitCounts& counts = chosen.counts;
  node.is_leaf = false;
  // The test and the branch fractions are stored before the weights are distributed, because
  // distribute_reached_weights is handed only the node, not the chosen split.
  node.split = chosen.test;
  const int32_t branches = split.branch_count;
  const double determined = static_cast<double>(counts.total_weight) - static_cast<double>(counts.undetermined_weight);
  node.branch_fraction.assign(static_cast<size_t>(branches), 0.0f);
  for (int32_t i = 0; i < branches; ++i) {
    // Fractions are taken over the weight whose branch is known: with a total of 10, of which 2 is
    // undetermined, a branch holding 6 gets 6/8 = 0.75. When nothing is determined they stay 0 and
    // no division by zero takes place.
    if (determined > 0.0) {
      node.branch_fraction[i] = static_cast<float>(static_cast<double>(counts.branch_weight[i]) / determined);
    }
  }

  ChildShares children;
  children.shares = distribute_reached_weights(node, training, weights, reached);
  std::vector<BranchShare>& shares = children.shares;
  // The children's sorted examples are filtered from the node's, which are
  // not needed any more.
  children.sorted.resize(static_cast<size_t>(branches));
  // The index lists are moved out for the partition and back afterwards, so none is copied.
  // Without sorted examples for the node, children.sorted keeps one empty entry per branch, and
  // expand_node can index it either way.
  if (sorted != nullptr) {
    std::vector<std::vector<int32_t>> child_reached(static_cast<size_t>(branches));
    for (int32_t i = 0; i < branches; ++i) child_reached[i] = std::move(shares[i].reached);
    children.sorted = partition_sorted_examples(*sorted, reached, child_reached);
    for (int32_t i = 0; i < branches; ++i) shares[i].reached = std::move(child_reached[i]);
    *sorted = SortedExamples{};
  }
  node.children.clear();
  node.children.resize(static_cast<size_t>(branches));
  for (int32_t i = 0; i < branches; ++i) {
    // Each child is a heap object of its own, so the address that the queue and its own children
    // keep does not change while the tree owns it.
    node.children[i] = std::make_unique<TreeNode>();
    TreeNode& child = *node.children[i];
    child.parent = &node;
    child.expansion_order = -1;
    child.branch = i;
  }
  return children;
}

std::optional<ScoredSplit> choose_node_test(const Extraction& extraction, const TreeNode& node,
                                            const std::vector<float>& weights, const std::vector<int32_t>& reached,
                                            SortedExamples* sorted, const ExampleSet* samples,
                                            const ConstraintTable& constraints, SearchObserver& observer) {
  const AttributeSet& attributes = extraction.attributes;
  const ExampleSet& training = extraction.training_set;
  const SearchSettings& search = extraction.search;
  // The node's threshold tests in front of the fixed ones, less the tests its
  // path already makes; the threshold tests are dropped with this list once
  // the choice is made.
  SplitList candidates =
      add_threshold_splits(attributes, training, weights, search, extraction.candidates, &reached, sorted);
  drop_used_tests(candidates, path_tests(node));
  // The node's cases by each real attribute come from its sorted examples.
  SortedColumns columns;
  columns.presorted = sorted;
  // This holds the addresses of columns and of the reached list, so both must outlive the search.
  // Null samples leave the search with the training examples alone.
  const NodeCases cases{attributes, training, weights, samples, &reached, sorted != nullptr ? &columns : nullptr,
                        extraction.oracle.pool};
  if (extraction.options.split_search == SEARCH_BEAM) {
    return mofn_search(cases, constraints, search, candidates, observer);
  }
  return best_ordinary_split(cases, search, candidates);
}

void estimate_local_distributions(const Extraction& extraction, TreeNode& child, const std::vector<float>& weights,
                                  const ConstraintTable& constraints, const std::vector<int32_t>& reached,
                                  const SortedExamples& sorted) {
  const InductionOptions& options = extraction.options;
  // The bound looks at example weight and not at samples. A child below it gets no table, and its
  // sampling falls back on the nearest one above.
  if (options.distribution_type != DISTRIBUTIONS_LOCAL ||
      static_cast<double>(child.total_weight) < static_cast<double>(options.min_estimation_count)) {
    return;
  }
  // The child has no table of its own yet, so the lookup has to go through its parent link, which
  // split_node has already set.
  const DistributionTable* above = nearest_local_distributions(&child);
  const std::vector<SortedReals> numbers = sorted_reals(sorted);
  child.local_distributions = determine_local_distributions(extraction.attributes, extraction.training_set, weights,
                                                            constraints, above, options.distribution_alpha, &reached,
                                                            &numbers);
}

// Returns the score of the chosen test, or nothing when no test is found, in which case the node
// is not split. The node's path must be in extraction.constraints on entry and is there again on
// return. If examples is given, split_node empties its sorted part, while its reached list is
// still read.
std::optional<float> expand_node(Extraction& extraction, TreeNode& node, const std::vector<float>& weights,
                                 NodeQueue& queue, LeafExamples* examples) {
  const InductionOptions& options = extraction.options;
  const AttributeSet& attributes = extraction.attributes;
  const ExampleSet& training = extraction.training_set;

  // Everything below reads only the examples that reach the node.
  std::vector<int32_t> own_reached;
  if (examples == nullptr) own_reached = reached_examples(weights, training.count);
  const std::vector<int32_t>& reached = examples != nullptr ? examples->reached : own_reached;
  SortedExamples* sorted = examples != nullptr ? &examples->sorted : nullptr;
  // The samples already in the sampler are offered to the search only if this node asks for any.
  // The choice must come before the loop below, which draws the children's samples into the same
  // sampler.
  const bool sampled = options.do_sampling && node_sample_request(extraction, node) > 0;
  const std::optional<ScoredSplit> chosen =
      choose_node_test(extraction, node, weights, reached, sorted, sampled ? &extraction.sampler.samples : nullptr,
                       extraction.constraints, extraction.observer);
  if (!chosen) return std::nullopt;

  const Split& split = *chosen->test;
  const int32_t branches = split.branch_count;
  ChildShares children = split_node(extraction, node, *chosen, weights, reached, sorted);
  std::vector<BranchShare>& shares = children.shares;
  std::vector<SortedExamples>& child_sorted = children.sorted;
  // Each child's weights are spread over the example set while it is made.
  std::vector<float>& child_vector = extraction.child_weights;
  if (child_vector.size() < static_cast<size_t>(training.count)) {
    child_vector.assign(static_cast<size_t>(training.count), 0.0f);
  }
  for (int32_t i = 0; i < branches; ++i) {
    TreeNode& child = *node.children[i];
    BranchShare& share = shares[i];
    // Only the child's own positions are written, and both outcomes below clear the same ones, so
    // the vector is all zero for the next child without a pass over the whole training set.
    for (size_t k = 0; k < share.reached.size(); ++k) child_vector[share.reached[k]] = share.weights[k];
    count_node_classes(child, training, attributes, options.use_oracle, child_vector, &share.reached);
    // The branch joins the path before anything is estimated or drawn for the child. The pop at
    // the end of the round removes it again, so the next child starts from the node's own path.
    push_constraint(split, i, extraction.constraints);

    if (options.do_sampling) {
      // Perturbed samples of the child, and those of its purity test, start
      // from the examples that reach it.
      if (options.perturbation) set_perturbation_source(extraction.sampler, training, child_vector, &share.reached);
      // The child's table is made before samples are requested, because both the request and the
      // drawing look for the nearest table starting at the child.
      estimate_local_distributions(extraction, child, child_vector, extraction.constraints, share.reached,
                                   child_sorted[i]);
      const int32_t shortfall = node_sample_request(extraction, child);
      if (shortfall > 0) {
        draw_node_samples(extraction, child, shortfall);
        count_node_samples(extraction, child, shortfall);
      }
    }
    mark_leaf(child, &node);

    bool final_leaf = false;
    // A failed purity test leaves its draws in the child's counts, so the priority below is worked
    // out with them included.
    if (options.do_sampling && options.stop_test && sampled_purity_test(extraction, child)) {
      final_leaf = true;
    } else {
      const double priority = queue_priority(child, options);
      if (priority == 0.0) {
        final_leaf = true;
      } else {
        // Clearing needs the index list, so it must come before the list is moved into the queue
        // entry.
        for (int32_t k : share.reached) child_vector[k] = 0.0f;
        queue_insert(queue, &child, priority,
                     LeafExamples{std::move(share.reached), std::move(share.weights), std::move(child_sorted[i])},
                     extraction.observer);
      }
    }
    if (final_leaf) {
      for (int32_t k : share.reached) child_vector[k] = 0.0f;
      // A final leaf is not queued, so its lists are released now and not held until the remaining
      // children are done.
      share = BranchShare{};
      child_sorted[i] = SortedExamples{};
    }
    pop_constraint(split, extraction.constraints);
  }
  return chosen->score;
}

}  // namespace silvix
