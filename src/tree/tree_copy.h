// A copy of a tree: the same shape, tests (shared, as tests are never changed),
// counts and expansion order; local distributions are not copied.
#pragma once

#include <memory>

#include "tree/model.h"

namespace silvix {

std::unique_ptr<TreeNode> copy_tree(const TreeNode& root);

}  // namespace silvix
