#include "growth/growth.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/error.h"
#include "growth/expansion.h"
#include "growth/independent_nodes.h"
#include "growth/queue.h"
#include "growth/tree_measures.h"
#include "growth/tree_sizes.h"
#include "growth/validation_cut.h"
#include "sampling/local_distributions.h"
#include "search/sorted_examples.h"
#include "tree/constraints.h"
#include "tree/node.h"

namespace silvix {
namespace {

// The measures of the tree as it stands on the extraction's three sets.
struct TreeMeasures {
  SetMeasures training, validation, test;
};

TreeMeasures new_tree_measures(const Extraction& extraction) {
  return {new_set_measures(extraction.training_set), new_set_measures(extraction.validation_set),
          new_set_measures(extraction.test_set)};
}

SetMeasures& set_measures(TreeMeasures& measures, const Extraction& extraction, const ExampleSet& set) {
  if (&set == &extraction.training_set) return measures.training;
  if (&set == &extraction.validation_set) return measures.validation;
  return measures.test;
}

// The tree's fidelity (or accuracy) on one of the extraction's sets.
double measure(TreeMeasures& measures, const Extraction& extraction, const ExampleSet& set, bool fidelity) {
  SetMeasures& slot = set_measures(measures, extraction, set);
  const TreeNode& root = *extraction.root;
  if (fidelity) {
    if (!extraction.oracle.label) fatal_error("tried to use an oracle when no network loaded");
    return measured_fidelity(slot, root, extraction.attributes, extraction.options, extraction.oracle);
  }
  return measured_accuracy(slot, root, extraction.attributes, extraction.options);
}

void node_expanded(TreeMeasures& measures, const TreeNode& node) {
  node_expanded(measures.training, node);
  node_expanded(measures.validation, node);
  node_expanded(measures.test, node);
}

ProgressRow measure_row(const Extraction& extraction, TreeMeasures& measures, int32_t nodes) {
  ProgressRow row;
  row.nodes = nodes;
  row.train_fidelity = measure(measures, extraction, extraction.training_set, true);
  row.train_accuracy = measure(measures, extraction, extraction.training_set, false);
  if (extraction.validation_set.count > 0) {
    row.has_validation = true;
    row.valid_fidelity = measure(measures, extraction, extraction.validation_set, true);
    row.valid_accuracy = measure(measures, extraction, extraction.validation_set, false);
  }
  if (extraction.test_set.count > 0) {
    row.has_test = true;
    row.test_fidelity = measure(measures, extraction, extraction.test_set, true);
    row.test_accuracy = measure(measures, extraction, extraction.test_set, false);
  }
  return row;
}

// The expansion left every child a leaf predicting the node's own class.
bool expansion_changed_predictions(const TreeNode& node) {
  for (const auto& child : node.children) {
    if (!child || !child->is_leaf || child->majority_class != node.majority_class) return true;
  }
  return false;
}

// The sizes the limits read: of the tree as grown, or as simplified.
TreeSize limited_size(const TreeNode& root, const InductionOptions& options, int32_t expansions,
                      int32_t grown_leaves) {
  if (options.size_limits == SIZE_LIMITS_SIMPLIFIED) return simplified_size(root);
  return {expansions, grown_leaves, 0};
}

bool below_limits(const TreeSize& size, int32_t size_limit, int32_t leaf_limit) {
  return size.internal_nodes < size_limit && (leaf_limit <= 0 || size.leaves < leaf_limit);
}

bool beyond_limits(const TreeSize& size, int32_t size_limit, int32_t leaf_limit) {
  return size.internal_nodes > size_limit || (leaf_limit > 0 && size.leaves > leaf_limit);
}

// Samples the popped node (its weights spread in `weights`) and expands it,
// in the extraction's one random stream.
std::optional<float> expand_popped_node(Extraction& extraction, TreeNode& node, const std::vector<float>& weights,
                                        NodeQueue& queue, LeafExamples& examples) {
  push_path_constraints(node, extraction.constraints);
  if (extraction.options.do_sampling) {
    if (extraction.options.perturbation) {
      set_perturbation_source(extraction.sampler, extraction.training_set, weights, &examples.reached);
    }
    draw_node_samples(extraction, node, node_sample_request(extraction, node));
  }
  const std::optional<float> chosen_score = expand_node(extraction, node, weights, queue, &examples);
  pop_path_constraints(node, extraction.constraints);
  return chosen_score;
}

// How many leaves have their tests chosen together with independent nodes:
// at least kLeavesPlannedTogether (fewer calls of the oracle, each labelling
// more), one per thread on more threads, and no more than expansions are
// left.
constexpr int64_t kLeavesPlannedTogether = 8;
size_t plan_batch(const Extraction& extraction, int32_t size_limit, const TreeSize& size) {
  const int64_t left = static_cast<int64_t>(size_limit) - size.internal_nodes;
  const int64_t most = std::max<int64_t>(kLeavesPlannedTogether, pool_threads(extraction.oracle.pool));
  return static_cast<size_t>(std::clamp<int64_t>(left, 1, most));
}

// Undoes the expansion of the node: its children leave the queue and the tree.
void undo_expansion(TreeNode& node, NodeQueue& queue) {
  std::erase_if(queue.entries, [&node](const QueueEntry& entry) { return entry.node->parent == &node; });
  collapse_node(node);
}

}  // namespace

void push_path_constraints(TreeNode& node, ConstraintTable& table) {
  for (TreeNode* n = &node; n->parent != nullptr; n = n->parent) {
    push_constraint(*n->parent->split, n->branch, table);
  }
}

void pop_path_constraints(TreeNode& node, ConstraintTable& table) {
  for (TreeNode* parent = node.parent; parent != nullptr; parent = parent->parent) {
    pop_constraint(*parent->split, table);
  }
}

void prune_to_size(TreeNode& node, int32_t n) {
  if (node.is_leaf) return;
  if (node.expansion_order > n) {
    collapse_node(node);
    return;
  }
  for (auto& child : node.children) {
    if (child) prune_to_size(*child, n);
  }
}

ExtractionResult grow_best_first(Extraction& extraction, int32_t size_limit) {
  const InductionOptions& options = extraction.options;
  ExtractionObserver& observer = extraction.observer;
  ExtractionResult result;
  ExampleSet& training = extraction.training_set;

  auto root = std::make_unique<TreeNode>();
  count_node_classes(*root, training, extraction.attributes, options.use_oracle, extraction.training_weights);
  extraction.root = root.get();
  if (root->majority_class == kNoClass) fatal_error("none of the training examples has a class label");
  mark_leaf(*root, nullptr);
  root->expansion_order = 0;

  // The training examples are sorted by each real attribute here, once; each
  // node's share is filtered from its parent's.
  LeafExamples root_examples;
  root_examples.reached = reached_examples(extraction.training_weights, training.count);
  for (int32_t i : root_examples.reached) root_examples.weights.push_back(extraction.training_weights[i]);
  root_examples.sorted = sort_examples(extraction.attributes, training, root_examples.reached);

  if (options.do_sampling && options.distribution_type == DISTRIBUTIONS_LOCAL &&
      static_cast<double>(root->total_weight) >= static_cast<double>(options.min_estimation_count)) {
    const std::vector<SortedReals> numbers = sorted_reals(root_examples.sorted);
    root->local_distributions = determine_local_distributions(
        extraction.attributes, training, extraction.training_weights, extraction.constraints, nullptr,
        options.distribution_alpha, &root_examples.reached, &numbers);
  }

  // With independent nodes every node's streams derive from one seed taken
  // here; the generator moves on by one draw, so that the next extraction
  // draws otherwise.
  if (options.independent_nodes) {
    extraction.stream_seed = extraction.random.state;
    random_int15(extraction.random);
  }
  NodeQueue queue;
  queue_insert(queue, root.get(), calculate_node_priority(*root), std::move(root_examples), observer);
  // A popped node's weights are spread over the example set while it is
  // expanded, and set back to 0 after.
  std::vector<float>& node_weights = extraction.node_weights;
  node_weights.assign(static_cast<size_t>(training.count), 0.0f);

  TreeMeasures measures = new_tree_measures(extraction);
  const bool use_patience = options.patience_threshold > 0.0f;
  double current_fidelity = 0.0;
  double last_fidelity = 0.0;
  int32_t patience_count = 0;
  bool patience_out = false;
  if (use_patience) current_fidelity = last_fidelity = measure(measures, extraction, training, true);

  // Entry i: fidelity on the tracking set of the tree after i expansions.
  const bool use_history = options.validation_stop != 0;
  const ExampleSet& tracking = extraction.validation_set.count > 0 ? extraction.validation_set : training;
  // It grows by one entry per expansion (at most size_limit of them), so a
  // large or negative limit never sizes it.
  std::vector<double> history;
  if (use_history) history.push_back(measure(measures, extraction, tracking, true));

  const bool progress = observer.wants_progress();
  auto add_row = [&](const ProgressRow& row) {
    result.progress.push_back(row);
    observer.progress_row(row);
  };
  if (progress) {
    observer.progress_header(extraction.validation_set.count > 0, extraction.test_set.count > 0);
    add_row(measure_row(extraction, measures, 0));
  }

  int32_t expansions = 0;
  // An expansion that would take the tree past a limit is undone, the node
  // staying a leaf, and growth goes on with the next leaf.
  const int32_t leaf_limit = options.max_leaf_nodes;
  int32_t grown_leaves = 1;
  TreeSize size = limited_size(*root, options, expansions, grown_leaves);
  while (!queue.entries.empty() && below_limits(size, size_limit, leaf_limit) && !patience_out) {
    if (observer.stop_requested()) fatal_error("extraction interrupted");
    PoppedNode popped = queue_pop(queue, observer);
    TreeNode& node = *popped.node;
    LeafExamples& examples = popped.examples;
    for (size_t k = 0; k < examples.reached.size(); ++k) node_weights[examples.reached[k]] = examples.weights[k];
    std::optional<float> chosen_score;
    if (options.independent_nodes) {
      std::unique_ptr<NodePlan> plan = std::move(popped.plan);
      if (!plan) plan = plan_popped_node(extraction, node, examples, queue, plan_batch(extraction, size_limit, size));
      chosen_score = expand_planned_node(extraction, node, node_weights, queue, examples, *plan);
    } else {
      chosen_score = expand_popped_node(extraction, node, node_weights, queue, examples);
    }
    for (int32_t i : examples.reached) node_weights[i] = 0.0f;
    if (!chosen_score) continue;
    const int32_t leaves_after = grown_leaves + node.split->branch_count - 1;
    const TreeSize size_after = limited_size(*root, options, expansions + 1, leaves_after);
    if (beyond_limits(size_after, size_limit, leaf_limit)) {
      undo_expansion(node, queue);
      continue;
    }
    size = size_after;
    grown_leaves = leaves_after;

    ++expansions;
    node.expansion_order = expansions;
    node_expanded(measures, node);
    const bool changed = expansion_changed_predictions(node);
    if (changed && use_patience) {
      current_fidelity = measure(measures, extraction, training, true);
      if (current_fidelity - last_fidelity < static_cast<double>(options.patience_threshold)) {
        ++patience_count;
      } else {
        patience_count = 0;
      }
      if (patience_count == options.patience_counter) {
        patience_out = true;
        observer.patience_stop(last_fidelity, current_fidelity);
      }
      last_fidelity = current_fidelity;
    }
    if (use_history) history.push_back(measure(measures, extraction, tracking, true));
    if (options.size_limits == SIZE_LIMITS_SIMPLIFIED) observer.tree_grown(size.internal_nodes, size.leaves);
    if (progress) {
      ProgressRow row = measure_row(extraction, measures, expansions);
      row.after_expansion = true;
      row.last_gain = *chosen_score;
      row.changed = changed;
      add_row(row);
    }
  }

  StopReasons& reasons = result.stop;
  reasons.patience = patience_out;
  reasons.size_limit = size.internal_nodes >= size_limit;
  reasons.leaf_limit = leaf_limit > 0 && size.leaves >= leaf_limit;
  reasons.queue_empty = queue.entries.empty();
  observer.stopping_criteria(reasons);

  if (use_history) {
    const int32_t best = validation_cut_size(history, tracking.count, options);
    result.sizes.cut_back = true;
    result.sizes.best_size = best;
    observer.uncut_tree(*root);
    observer.best_tree_size(best);
    prune_to_size(*root, best);
  }

  if (progress) observer.progress_end();
  free_queue(queue);
  result.tree = std::move(root);
  return result;
}

}  // namespace silvix
