/*
 * Grows a tree by repeatedly taking a node from a priority queue, drawing samples for it if
 * sampling is on, and trying to split it. While a node is being worked on, the splits above it are
 * held in the shared constraint table, and they are taken out again before the next node. Each
 * successful expansion gets a running number, which later lets the tree be cut back to an earlier
 * size. Fidelity measured between expansions drives the patience stop, the size history and the
 * progress table.
 */
#include "induction/growth.h"

#include <utility>

#include "core/error.h"
#include "induction/expansion.h"
#include "induction/queue.h"
#include "induction/tree_measures.h"
#include "sampling/local_distributions.h"
#include "tree/constraints.h"
#include "tree/node.h"

namespace silvix {
namespace {

// Closes a progress file on an early exit from the scope; on the normal path the handle is
// released first and this does not run.
struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// The measures of the tree as it stands on the extraction's three sets.
struct TreeMeasures {
  SetMeasures training, validation, test;
};

TreeMeasures new_tree_measures(const Extraction& extraction) {
  return {new_set_measures(extraction.training_set), new_set_measures(extraction.validation_set),
          new_set_measures(extraction.test_set)};
}

// Sets are told apart by address, not by content, so callers must pass the extraction's own
// members. A reference to anything else gets the test slot.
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
    // The patience stop, the size history and the progress table all measure fidelity, so each of
    // them needs an oracle label even when the training labels did not come from one.
    if (!extraction.oracle.label) fatal_error("tried to use an oracle when no network loaded");
    return measured_fidelity(slot, root, extraction.attributes, extraction.options, extraction.oracle);
  }
  return measured_accuracy(slot, root, extraction.attributes, extraction.options);
}

// Must follow each expansion before the next measurement, so that the three slots keep in step
// with the tree. The calls below go to the overload for a single set.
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
  // An empty set leaves its flag unset and its columns out. The header is written on the same
  // count tests, which keeps rows and headings aligned.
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
  // A missing child counts as a change, as does a child that is not a leaf. The answer is false
  // only when no example could be predicted differently from before the split.
  for (const auto& child : node.children) {
    if (!child || !child->is_leaf || child->majority_class != node.majority_class) return true;
  }
  return false;
}

}  // namespace

// Walks from the node up to the root, adding for each ancestor split the branch that leads down to
// this node. The root has no incoming branch, so it adds nothing. Each split is inactive while its
// constraint is in the table; pop_path_constraints must be called with the same node to undo both.
void push_path_constraints(TreeNode& node, ConstraintTable& table) {
  for (TreeNode* n = &node; n->parent != nullptr; n = n->parent) {
    Split& split = *n->parent->split;
    split.active = false;
    push_constraint(split, n->branch, table);
  }
}

void pop_path_constraints(TreeNode& node, ConstraintTable& table) {
  for (TreeNode* parent = node.parent; parent != nullptr; parent = parent->parent) {
    Split& split = *parent->split;
    split.active = true;
    pop_constraint(split, table);
  }
}

// Relies on a parent being numbered before its descendants: once a node's number exceeds n, its
// whole subtree is later than n and can go in one collapse. With n = 0 an expanded root, numbered
// 1, becomes a leaf again.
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

void print_patience_stop(std::FILE* out, double last_fidelity, double this_fidelity) {
  std::fprintf(out, "Stopping patience reached: ");
  std::fprintf(out, "last fidelity = %f, this fidelity = %f\n", last_fidelity, this_fidelity);
}

void print_stopping_criteria(std::FILE* out, const StopReasons& reasons) {
  std::fprintf(out, "\nSTOPPING CRITERIA MET:\n");
  if (reasons.patience) std::fprintf(out, "\tpatience reached\n");
  if (reasons.size_limit) std::fprintf(out, "\tsize limit reached\n");
  if (reasons.queue_empty) std::fprintf(out, "\tqueue empty\n");
}

void print_best_tree_size(std::FILE* out, int32_t best) { std::fprintf(out, "BEST TREE HAS %d NODES\n", best); }

void write_progress_header(std::FILE* file, bool has_validation, bool has_test) {
  std::fprintf(file, "nodes\ttrain fidelity\ttrain accuracy");
  if (has_validation) std::fprintf(file, "\tvalid fidelity\tvalid accuracy");
  if (has_test) std::fprintf(file, "\ttest fidelity\ttest accuracy");
  std::fprintf(file, "\tlast gain\tchanged\n\n");
}

void write_progress_row(std::FILE* file, const ProgressRow& row) {
  std::fprintf(file, "%d\t%f\t%f", row.nodes, row.train_fidelity, row.train_accuracy);
  if (row.has_validation) std::fprintf(file, "\t%f\t%f", row.valid_fidelity, row.valid_accuracy);
  if (row.has_test) std::fprintf(file, "\t%f\t%f", row.test_fidelity, row.test_accuracy);
  // The row for the unexpanded tree has no gain or change mark, so it ends early, two columns
  // short of the header.
  if (row.after_expansion) {
    std::fprintf(file, "\t%f", static_cast<double>(row.last_gain));
    std::fprintf(file, row.changed ? "\t*\n" : "\n");
  } else {
    std::fprintf(file, "\n");
  }
  std::fflush(file);
}

std::unique_ptr<TreeNode> grow_best_first(Extraction& extraction, int32_t size_limit,
                                          const std::string& progress_path) {
  const InductionOptions& options = extraction.options;
  std::FILE* out = extraction.out;
  ExampleSet& training = extraction.training_set;

  auto root = std::make_unique<TreeNode>();
  count_node_classes(*root, training, extraction.attributes, options, extraction.training_weights);
  // The measuring functions read the tree through this pointer, so it must be set before the first
  // measurement. Ownership stays with the local unique_ptr until the return.
  extraction.root = root.get();
  if (root->majority_class == kNoClass) fatal_error("none of the training examples has a class label");
  mark_leaf(*root, nullptr);
  root->expansion_order = 0;

  // The root's local distributions are estimated only when its total weight reaches
  // min_estimation_count. No constraints have been pushed at this point, so the table describes
  // the whole input space.
  if (options.do_sampling && options.distribution_type == DISTRIBUTIONS_LOCAL &&
      static_cast<double>(root->total_weight) >= static_cast<double>(options.min_estimation_count)) {
    root->local_distributions = determine_local_distributions(
        extraction.attributes, training, extraction.training_weights, extraction.constraints, nullptr, options);
  }

  NodeQueue queue;
  queue_insert(queue, root.get(), calculate_node_priority(*root), extraction.training_weights, out);

  TreeMeasures measures = new_tree_measures(extraction);
  const bool use_patience = options.patience_threshold > 0.0f;
  double current_fidelity = 0.0;
  double last_fidelity = 0.0;
  int32_t patience_count = 0;
  bool patience_out = false;
  // The single-leaf tree is the baseline for the first expansion's gain.
  if (use_patience) current_fidelity = last_fidelity = measure(measures, extraction, training, true);

  // Entry i: fidelity on the tracking set of the tree after i expansions.
  const bool use_history = options.validation_stop != 0;
  // Without validation examples the history follows the training set instead.
  const ExampleSet& tracking = extraction.validation_set.count > 0 ? extraction.validation_set : training;
  // It grows by one entry per expansion (at most size_limit of them), so a
  // large or negative limit never sizes it.
  std::vector<double> history;
  if (use_history) history.push_back(measure(measures, extraction, tracking, true));

  FileHandle opened;
  std::FILE* progress = extraction.progress_stream;
  if (progress == nullptr && !progress_path.empty()) {
    opened.reset(open_or_exit(progress_path, "w"));
    progress = opened.get();
  }
  // Rows are flushed as they are written, so a failed write shows at once.
  auto check_progress = [&] {
    // Only a file opened here is checked; a stream supplied by the caller is left to the caller.
    if (opened) check_written(opened.get(), progress_path);
  };
  if (progress != nullptr) {
    write_progress_header(progress, extraction.validation_set.count > 0, extraction.test_set.count > 0);
    write_progress_row(progress, measure_row(extraction, measures, 0));
    check_progress();
  }

  int32_t expansions = 0;
  // A limit of zero or less skips the loop, so the root stays a leaf and the size limit is
  // reported as the reason.
  while (!queue.entries.empty() && expansions < size_limit && !patience_out) {
    PoppedNode popped = queue_pop(queue, out);
    TreeNode& node = *popped.node;
    // The path's constraints must be in place for both sampling and expansion. They are popped
    // before the leaf test below, since leaving through continue with them still pushed would
    // constrain the next node by this node's path.
    push_path_constraints(node, extraction.constraints);
    if (options.do_sampling) {
      if (options.perturbation) {
        set_perturbation_source(extraction.sampler, extraction.training_set, popped.weights);
      }
      draw_node_samples(extraction, node, node_sample_request(extraction, node));
    }
    expand_node(extraction, node, popped.weights, queue);
    pop_path_constraints(node, extraction.constraints);
    // A node that could not be split uses up its queue entry but not the size limit, and gets no
    // number, history entry or progress row.
    if (node.is_leaf) continue;

    ++expansions;
    node.expansion_order = expansions;
    node_expanded(measures, node);
    const bool changed = expansion_changed_predictions(node);
    // An expansion that leaves all predictions alone cannot change fidelity, so it neither uses up
    // patience nor resets it.
    if (changed && use_patience) {
      current_fidelity = measure(measures, extraction, training, true);
      // The gain is taken over the previous expansion that changed predictions, not over the best
      // so far. With a threshold of 0.01 and a counter of 2, fidelities 0.800, 0.805, 0.803 give
      // gains of 0.005 and -0.002, so the count reaches 2 and growth stops.
      if (current_fidelity - last_fidelity < static_cast<double>(options.patience_threshold)) {
        ++patience_count;
      } else {
        patience_count = 0;
      }
      if (patience_count == options.patience_counter) {
        patience_out = true;
        print_patience_stop(out, last_fidelity, current_fidelity);
      }
      last_fidelity = current_fidelity;
    }
    if (use_history) history.push_back(measure(measures, extraction, tracking, true));
    if (progress != nullptr) {
      ProgressRow row = measure_row(extraction, measures, expansions);
      row.after_expansion = true;
      row.last_gain = node.split->score;
      row.changed = changed;
      write_progress_row(progress, row);
      check_progress();
    }
  }

  StopReasons reasons;
  reasons.patience = patience_out;
  // The reasons are tested independently, so several can be reported together, for instance when
  // the last allowed expansion also leaves the queue empty.
  reasons.size_limit = expansions >= size_limit;
  reasons.queue_empty = queue.entries.empty();
  print_stopping_criteria(out, reasons);

  if (use_history) {
    // The smallest size among the best.
    int32_t best = 0;
    // The strict comparison keeps the earlier of equal entries. A history of 0.70, 0.80, 0.80,
    // 0.75 gives 1, and pruning then collapses the nodes numbered 2 and 3.
    for (size_t i = 1; i < history.size(); ++i) {
      if (history[i] > history[static_cast<size_t>(best)]) best = static_cast<int32_t>(i);
    }
    print_best_tree_size(out, best);
    prune_to_size(*root, best);
  }

  // Releasing the handle first keeps FileCloser from closing the same file again. A stream
  // supplied by the caller never enters the handle and stays open.
  if (opened) close_written(opened.release(), progress_path);
  free_queue(queue);
  return root;
}

}  // namespace silvix
