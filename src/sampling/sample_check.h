// Sample checking: every sample must reach the node it was drawn for.
//
// check_sample routes a sample down the tree from the root with which_branch;
// when it strays it tells the observer (the constraints, the sample, the
// branches taken and the true path to the node) and ends the run. The tree is
// only read.
#pragma once

#include <cstdint>
#include <vector>

#include "data/model.h"
#include "sampling/sampling_observer.h"
#include "tree/model.h"

namespace silvix {

// Returns when the example reaches `node` from `root`; otherwise reports the
// stray sample to the observer and ends the run. `number` is the sample's
// number in its request.
void check_sample(SamplingObserver& observer, const AttributeSet& attributes, const TreeNode& root,
                  const TreeNode& node, const Example& example, const ConstraintTable& constraints, int32_t number);

// The tests on the way from the root to the node. `complete` is false when the
// node is not below the root; the steps are then those up to the failure.
std::vector<BranchStep> path_to_node(const TreeNode& root, const TreeNode& node, bool& complete);

// Whether node is top or lies below it.
bool subtree_contains(const TreeNode& top, const TreeNode& node);

}  // namespace silvix
