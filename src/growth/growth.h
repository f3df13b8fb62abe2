// Best-first growth of one tree.
//
// grow_best_first makes the root from the training examples, queues it, and
// then repeatedly takes the leaf of highest priority from the node queue,
// records the tests on its path in the constraint table, samples it and hands
// it to node expansion, until the queue is empty, the tree has the size limit
// of internal nodes, or training fidelity has stopped improving (patience).
// With validation_stop the tree is then cut back to the size at which its
// fidelity on the validation set (the training set when there is none) was
// best. When the observer wants the progress table, the fidelity and accuracy
// of the tree at each size are measured, told to it and handed back as rows.
//
// Fidelity and accuracy are measured only when the patience test, the
// validation history or the progress table needs them, and a value already
// measured for the same tree and set is reused. Measuring fidelity needs the
// oracle in the extraction's options.
//
// The returned tree is owned by the caller; the extraction's `root` points to
// it. The trace, the stop report and the best size are told to the
// extraction's observer as they happen. The sizes before and after
// simplification are left to the caller.
#pragma once

#include <memory>
#include <vector>

#include "growth/extraction.h"
#include "growth/observer.h"
#include "tree/model.h"
#include "tree/printing.h"

namespace silvix {

// What an extraction hands back: the tree, why growth stopped, its sizes, and
// the progress rows (only when the observer wants the table).
struct SizeReport {
  TreeCounts before_simplification;
  TreeCounts after_simplification;
  // validation_stop: the tree was cut back to best_size expansions.
  bool cut_back = false;
  int32_t best_size = 0;
};
struct ExtractionResult {
  std::unique_ptr<TreeNode> tree;
  StopReasons stop;
  SizeReport sizes;
  std::vector<ProgressRow> progress;
};

// Grows the tree.
ExtractionResult grow_best_first(Extraction& extraction, int32_t size_limit);

// Records the splits above the node with the branches taken, from the node's
// parent up to the root.
void push_path_constraints(TreeNode& node, ConstraintTable& table);

// Undoes push_path_constraints.
void pop_path_constraints(TreeNode& node, ConstraintTable& table);

// Collapses every internal node whose expansion_order is greater than n,
// leaving the tree of the first n expansions.
void prune_to_size(TreeNode& node, int32_t n);

}  // namespace silvix
