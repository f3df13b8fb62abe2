#include "growth/independent_nodes.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "core/error.h"
#include "core/thread_pool.h"
#include "growth/expansion.h"
#include "growth/growth.h"
#include "sampling/sample_check.h"
#include "sampling/sampler.h"
#include "search/sorted_examples.h"
#include "search/split_evaluation.h"
#include "tree/constraints.h"
#include "tree/node.h"

namespace silvix {
namespace {

// The observer of the work on one node away from growth's own order:
// backfitting's deletions are kept for the node's plan; a stray sample is
// told at once, one at a time (the run ends right after).
class NodeWorkObserver : public SearchObserver {
 public:
  NodeWorkObserver(SamplingObserver& shared, std::mutex& lock) : shared_(&shared), lock_(&lock) {}
  void backfit_improvement(const MofNCondition& deleted) override { backfitted.push_back(deleted); }
  void stray_sample(const StraySample& stray) override {
    const std::lock_guard<std::mutex> hold(*lock_);
    shared_->stray_sample(stray);
  }
  std::vector<MofNCondition> backfitted;

 private:
  SamplingObserver* shared_;
  std::mutex* lock_;
};

// One leaf being made or planned: its share of the examples, spread over the
// training set, the tests on its path, its own sampler and the samples drawn
// in it, its purity test as it stands, and its plan.
struct LeafWork {
  LeafWork(TreeNode& leaf, const std::vector<int32_t>& reached_in, const std::vector<float>& share_weights_in,
           SortedExamples& sorted_in, SamplingObserver& shared, std::mutex& lock)
      : node(&leaf), reached(&reached_in), share_weights(&share_weights_in), sorted(&sorted_in),
        observer(shared, lock) {}
  TreeNode* node;
  const std::vector<int32_t>* reached;
  const std::vector<float>* share_weights;
  SortedExamples* sorted;
  NodeWorkObserver observer;
  std::vector<float> weights;
  ConstraintTable constraints;
  Sampler sampler;
  // The samples in `sampler`.
  int32_t samples = 0;
  // The purity test: the draws it still needs (-1: false, 0: true), its
  // stream, the draws of the round and how many were drawn before them.
  int64_t purity_left = -1;
  RandomState purity_random;
  int64_t purity_block = 16;
  std::vector<Example> purity_draws;
  int32_t purity_drawn = 0;
  std::unique_ptr<NodePlan> plan;
};

// Runs `body` on every leaf, on the extraction's threads.
template <typename Body>
void for_each_leaf(const Extraction& extraction, const std::vector<LeafWork*>& leaves, const Body& body) {
  parallel_for(extraction.oracle.pool, leaves.size(), 1, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) body(*leaves[i]);
  });
}

// The leaf's weights spread out, its path's tests and, when samples are
// drawn, the examples perturbed samples start from. The tests are recorded as
// growth in one stream records them: for a leaf being made, its parent's path
// and then its own branch (the newest record); for a leaf about to be split,
// its path from itself upwards.
void prepare_leaf(const Extraction& extraction, LeafWork& leaf, bool being_made) {
  const ExampleSet& training = extraction.training_set;
  leaf.weights.assign(static_cast<size_t>(training.count), 0.0f);
  for (size_t k = 0; k < leaf.reached->size(); ++k) leaf.weights[(*leaf.reached)[k]] = (*leaf.share_weights)[k];
  leaf.constraints = new_constraint_table(extraction.attributes.count);
  TreeNode& node = *leaf.node;
  if (being_made && node.parent != nullptr) {
    push_path_constraints(*node.parent, leaf.constraints);
    push_constraint(*node.parent->split, node.branch, leaf.constraints);
  } else {
    push_path_constraints(node, leaf.constraints);
  }
  if (extraction.options.do_sampling && extraction.options.perturbation) {
    set_perturbation_source(leaf.sampler, training, leaf.weights, leaf.reached);
  }
}

// node_sample_request for the leaf, on its own sampler and path.
int32_t leaf_sample_request(const Extraction& extraction, LeafWork& leaf) {
  const int32_t shortfall = sample_shortfall(*leaf.node, extraction.options);
  if (shortfall <= 0) return 0;
  if (!path_can_be_sampled(leaf.sampler, extraction.attributes, leaf.constraints,
                           node_sampling_distributions(extraction, *leaf.node), extraction.sampling)) {
    return 0;
  }
  return shortfall;
}

// Draws (unlabelled) the leaf's samples for one use.
void draw_leaf_samples(const Extraction& extraction, LeafWork& leaf, NodeStreamUse use, int32_t count) {
  leaf.samples = std::max(count, 0);
  leaf.sampler.samples.count = 0;
  if (count <= 0) return;
  RandomState random = node_random_state(extraction, *leaf.node, use);
  draw_samples(leaf.sampler, random, extraction.attributes, leaf.constraints, extraction.sampling, count,
               node_sampling_distributions(extraction, *leaf.node), *extraction.root, *leaf.node, leaf.observer);
}

// Labels the samples of every leaf in one call.
void label_leaf_samples(const Extraction& extraction, const std::vector<LeafWork*>& leaves) {
  std::vector<Example*> block;
  for (LeafWork* leaf : leaves) {
    for (int32_t i = 0; i < leaf->samples; ++i) block.push_back(&leaf->sampler.samples.examples[i]);
  }
  if (block.empty()) return;
  label_examples(block, extraction.attributes, extraction.oracle);
  count_passes(extraction.oracle.pass_counts, PASS_SAMPLES, static_cast<int64_t>(block.size()));
}

// Chooses each leaf's test: the samples of all of them drawn on the threads
// and labelled in one call, then their searches on the threads.
void plan_leaves(Extraction& extraction, const std::vector<LeafWork*>& leaves) {
  if (leaves.empty()) return;
  const bool sampling = extraction.options.do_sampling;
  for_each_leaf(extraction, leaves, [&](LeafWork& leaf) {
    draw_leaf_samples(extraction, leaf, STREAM_SPLIT_SAMPLES, sampling ? leaf_sample_request(extraction, leaf) : 0);
  });
  label_leaf_samples(extraction, leaves);
  for_each_leaf(extraction, leaves, [&](LeafWork& leaf) {
    leaf.plan = std::make_unique<NodePlan>();
    leaf.plan->chosen = choose_node_test(extraction, *leaf.node, leaf.weights, *leaf.reached, leaf.sorted,
                                         leaf.samples > 0 ? &leaf.sampler.samples : nullptr, leaf.constraints,
                                         leaf.observer);
    leaf.plan->backfitted = std::move(leaf.observer.backfitted);
  });
}

// The purity tests of the leaves, in rounds: each leaf still testing draws
// its next block from its purity stream (blocks that start small, since an
// impure node stops early, and double up to a largest size; the rest in one
// block for an oracle called one block at a time, one draw at a time for an
// oracle without a block form), the blocks of all are labelled in one call,
// and each counts its block in order as the one-at-a-time test counts it.
void purity_tests(Extraction& extraction, const std::vector<LeafWork*>& leaves) {
  constexpr int64_t kLargestBlock = 4096;
  const OracleInForce& oracle = extraction.oracle;
  std::vector<LeafWork*> testing;
  for (LeafWork* leaf : leaves) {
    leaf->purity_left = purity_draws_needed(extraction, *leaf->node);
    if (leaf->purity_left <= 0) continue;
    if (!path_can_be_sampled(leaf->sampler, extraction.attributes, leaf->constraints,
                             node_sampling_distributions(extraction, *leaf->node), extraction.sampling)) {
      leaf->purity_left = -1;
      continue;
    }
    leaf->purity_random = node_random_state(extraction, *leaf->node, STREAM_PURITY);
    leaf->purity_block = oracle.block ? 16 : 1;
    testing.push_back(leaf);
  }
  const size_t width = static_cast<size_t>(extraction.attributes.count);
  while (!testing.empty()) {
    for_each_leaf(extraction, testing, [&](LeafWork& leaf) {
      const size_t count = static_cast<size_t>(std::min(leaf.purity_left, leaf.purity_block));
      if (oracle.block) {
        leaf.purity_block = oracle.block_shared ? std::min(2 * leaf.purity_block, kLargestBlock) : kLargestBlock;
      }
      const DistributionTable* table = node_sampling_distributions(extraction, *leaf.node);
      const NodeSamplingScope scope(leaf.sampler, extraction.attributes, leaf.constraints, table,
                                    extraction.sampling);
      // The round's draws reuse the last round's examples and their values.
      leaf.purity_draws.resize(count);
      for (size_t i = 0; i < count; ++i) {
        Example& draw = leaf.purity_draws[i];
        draw.values.resize(width);
        draw_sample(leaf.sampler, leaf.purity_random, extraction.attributes, draw, leaf.constraints,
                    extraction.sampling, table);
        check_sample(leaf.observer, extraction.attributes, *extraction.root, *leaf.node, draw, leaf.constraints,
                     leaf.purity_drawn + static_cast<int32_t>(i));
      }
    });
    std::vector<Example*> block;
    for (LeafWork* leaf : testing) {
      for (Example& draw : leaf->purity_draws) block.push_back(&draw);
    }
    label_examples(block, extraction.attributes, oracle);
    count_passes(oracle.pass_counts, PASS_PURITY, static_cast<int64_t>(block.size()));
    std::vector<LeafWork*> still;
    for (LeafWork* leaf : testing) {
      for (const Example& draw : leaf->purity_draws) {
        --leaf->purity_left;
        ++leaf->purity_drawn;
        if (!count_purity_sample(*leaf->node, draw.oracle_class)) {
          leaf->purity_left = -1;
          break;
        }
      }
      if (leaf->purity_left > 0) still.push_back(leaf);
    }
    testing = std::move(still);
  }
}

}  // namespace

std::vector<int32_t> node_path(const TreeNode& node) {
  std::vector<int32_t> path;
  for (const TreeNode* n = &node; n->parent != nullptr; n = n->parent) path.push_back(n->branch);
  std::reverse(path.begin(), path.end());
  return path;
}

RandomState node_random_state(const Extraction& extraction, const TreeNode& node, NodeStreamUse use) {
  return path_random_state(extraction.stream_seed, node_path(node), use);
}

std::unique_ptr<NodePlan> plan_popped_node(Extraction& extraction, TreeNode& node, LeafExamples& examples,
                                           NodeQueue& queue, size_t batch) {
  std::mutex lock;
  std::vector<std::unique_ptr<LeafWork>> works;
  works.push_back(std::make_unique<LeafWork>(node, examples.reached, examples.weights, examples.sorted,
                                             extraction.observer, lock));
  std::vector<QueueEntry*> entries;
  for (QueueEntry& entry : queue.entries) {
    if (works.size() >= batch) break;
    if (entry.plan) continue;
    LeafExamples& share = entry.examples;
    works.push_back(std::make_unique<LeafWork>(*entry.node, share.reached, share.weights, share.sorted,
                                               extraction.observer, lock));
    entries.push_back(&entry);
  }
  std::vector<LeafWork*> leaves;
  for (auto& work : works) leaves.push_back(work.get());
  for_each_leaf(extraction, leaves, [&](LeafWork& leaf) { prepare_leaf(extraction, leaf, false); });
  plan_leaves(extraction, leaves);
  for (size_t i = 0; i < entries.size(); ++i) entries[i]->plan = std::move(works[i + 1]->plan);
  return std::move(works.front()->plan);
}

std::optional<float> expand_planned_node(Extraction& extraction, TreeNode& node, const std::vector<float>& weights,
                                         NodeQueue& queue, LeafExamples& examples, NodePlan& plan) {
  for (const MofNCondition& deleted : plan.backfitted) extraction.observer.backfit_improvement(deleted);
  if (!plan.chosen) return std::nullopt;
  const InductionOptions& options = extraction.options;
  const AttributeSet& attributes = extraction.attributes;
  const ExampleSet& training = extraction.training_set;
  ChildShares children = split_node(extraction, node, *plan.chosen, weights, examples.reached, &examples.sorted);
  const size_t branches = node.children.size();

  std::mutex lock;
  std::vector<std::unique_ptr<LeafWork>> works;
  std::vector<LeafWork*> leaves;
  for (size_t i = 0; i < branches; ++i) {
    works.push_back(std::make_unique<LeafWork>(*node.children[i], children.shares[i].reached,
                                               children.shares[i].weights, children.sorted[i],
                                               extraction.observer, lock));
    leaves.push_back(works.back().get());
  }

  // Class counts, local distributions and samples of every child at once,
  // the samples labelled in one call.
  for_each_leaf(extraction, leaves, [&](LeafWork& leaf) {
    TreeNode& child = *leaf.node;
    prepare_leaf(extraction, leaf, true);
    count_node_classes(child, training, attributes, options.use_oracle, leaf.weights, leaf.reached);
    if (!options.do_sampling) return;
    estimate_local_distributions(extraction, child, leaf.weights, leaf.constraints, *leaf.reached, *leaf.sorted);
    draw_leaf_samples(extraction, leaf, STREAM_NODE_SAMPLES, leaf_sample_request(extraction, leaf));
  });
  label_leaf_samples(extraction, leaves);
  for (LeafWork* leaf : leaves) {
    if (leaf->samples > 0) count_sampler_samples(extraction, *leaf->node, leaf->sampler, leaf->samples);
    mark_leaf(*leaf->node, &node);
  }
  const bool purity_test = options.do_sampling && options.stop_test;
  if (purity_test) purity_tests(extraction, leaves);

  for (size_t i = 0; i < branches; ++i) {
    LeafWork& leaf = *leaves[i];
    if (purity_test && leaf.purity_left == 0) continue;
    const double priority = queue_priority(*leaf.node, options);
    if (priority == 0.0) continue;
    BranchShare& share = children.shares[i];
    queue_insert(queue, leaf.node, priority,
                 LeafExamples{std::move(share.reached), std::move(share.weights), std::move(children.sorted[i])},
                 extraction.observer);
  }
  return plan.chosen->score;
}

}  // namespace silvix
