// Best-first growth of one tree.
//
// grow_best_first makes the root from the training examples, queues it, and
// then repeatedly takes the leaf of highest priority from the node queue,
// records the tests on its path in the constraint table, samples it and hands
// it to node expansion, until the queue is empty, the tree has the size limit
// of internal nodes, or training fidelity has stopped improving (patience).
// With validation_stop the tree is then cut back to the size at which its
// fidelity on the validation set (the training set when there is none) was
// best. A tab-separated table of fidelity and accuracy by tree size is written
// to the progress file when one is named.
//
// Fidelity and accuracy are measured only when the patience test, the
// validation history or the progress file needs them, and a value already
// measured for the same tree and set is reused. Measuring fidelity needs the
// oracle in the extraction's options.
//
// The returned tree is owned by the caller; the extraction's `root` points to
// it. The trace, the stop report and the best size go to the extraction's
// output stream.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "induction/extraction.h"
#include "tree/model.h"

namespace silvix {

// Grows the tree. The progress table goes to the extraction's progress_stream
// when it is set, else to the file `progress_path` (empty: no table).
std::unique_ptr<TreeNode> grow_best_first(Extraction& extraction, int32_t size_limit,
                                          const std::string& progress_path);

// Deactivates the splits above the node and records them with the branches
// taken, from the node's parent up to the root.
void push_path_constraints(TreeNode& node, ConstraintTable& table);

// Undoes push_path_constraints.
void pop_path_constraints(TreeNode& node, ConstraintTable& table);

// Collapses every internal node whose expansion_order is greater than n,
// leaving the tree of the first n expansions.
void prune_to_size(TreeNode& node, int32_t n);

// The report lines of growth.
struct StopReasons {
  bool patience = false;
  bool size_limit = false;
  bool queue_empty = false;
};
void print_patience_stop(std::FILE* out, double last_fidelity, double this_fidelity);
void print_stopping_criteria(std::FILE* out, const StopReasons& reasons);
void print_best_tree_size(std::FILE* out, int32_t best);

// One row of the progress table: the measures of the tree at one size.
struct ProgressRow {
  int32_t nodes = 0;
  double train_fidelity = 0.0;
  double train_accuracy = 0.0;
  // Present only when the set has examples.
  bool has_validation = false;
  double valid_fidelity = 0.0;
  double valid_accuracy = 0.0;
  bool has_test = false;
  double test_fidelity = 0.0;
  double test_accuracy = 0.0;
  // Rows after an expansion: the chosen test's score and whether the
  // expansion changed the tree's predictions.
  bool after_expansion = false;
  float last_gain = 0.0f;
  bool changed = false;
};
void write_progress_header(std::FILE* file, bool has_validation, bool has_test);
void write_progress_row(std::FILE* file, const ProgressRow& row);

}  // namespace silvix
