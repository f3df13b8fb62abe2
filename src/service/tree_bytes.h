// A grown tree as bytes, for handing it from one process to another.
//
// The bytes hold every node as growth left it for the records a tree is read
// by (its class, its counts and weights, its expansion number, its test and
// branch fractions, its children), exactly: 32-bit numbers are stored as their
// bit patterns, little-endian. A node's local distributions are not held, nor
// is the sharing of one test by several nodes (each node reads back its own
// copy). The reader refuses bytes that are not such a tree with
// "<source>: not a tree's bytes".
#pragma once

#include <memory>
#include <string>

#include "tree/model.h"

namespace silvix {

std::string tree_bytes(const TreeNode& root);

std::unique_ptr<TreeNode> tree_from_bytes(const std::string& bytes, const std::string& source);

}  // namespace silvix
