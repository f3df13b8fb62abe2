// The text forms of the tree model: a test as it reads on one branch, the
// indented listing of a tree, the constraints on a path, and the size line.
//
// Every function writes to the stream it is given and adds a line end only
// where its format has one. Reals print with six decimals. The format_*
// functions return the same text as a string for callers that post-process it
// (the graph writer escapes it). Attribute and value indices must be valid for
// the AttributeSet; an index outside it is an internal error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "data/model.h"
#include "tree/model.h"

namespace silvix {

// The test of the split as it reads on the given branch, without line end:
// "colour = red", "size <= 2.500000", "wet = true", "shape != round",
// "NOT 2 of {a=true, b=x, c > 1.000000}". Nothing for an unknown kind.
std::string format_split(const Split& split, const AttributeSet& attributes, int32_t branch);
void print_split(std::FILE* out, const Split& split, const AttributeSet& attributes, int32_t branch);

// The class label of a node's majority_class: the value name for a nominal or
// vector class attribute, else "true" for a class other than 0 and "false".
std::string class_label(const AttributeSet& attributes, int32_t klass);

// The listing of the node and its subtree; "NULL\n" for no node. A leaf prints
// its label, its class weights and its sample counts on one line; an internal
// node ends the current line and lists each branch's test on a line of its
// own, indented by `depth` times "|   ", followed by the child's listing.
void print_subtree(std::FILE* out, const TreeNode* node, const AttributeSet& attributes,
                   int32_t depth);

// One constraint record as a tab-indented line.
void print_constraint(std::FILE* out, const PathConstraint& record, const AttributeSet& attributes);

// Every attribute with constraints: "name:\n", then its records newest first.
void print_constraints(std::FILE* out, const ConstraintTable& table,
                       const AttributeSet& attributes);

// Size of a tree: internal nodes, leaves, and tested values (an m-of-n test
// counts its conditions, any other test 1).
struct TreeCounts {
  int32_t internal_nodes = 0;
  int32_t leaves = 0;
  int32_t values = 0;
};
TreeCounts count_tree(const TreeNode* root);

// "\tTree has %d internal nodes, %d leaves, and %d values\n".
void print_tree_counts(std::FILE* out, const TreeNode* root, const AttributeSet& attributes);

}  // namespace silvix
