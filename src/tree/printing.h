// The text forms of the tree model: a test as it reads on one branch, the
// indented listing of a tree, the constraints on a path, and the size line.
//
// Every function writes to the stream it is given and adds a line end only
// where its format has one. The format_* functions return the same text as a
// string for callers that post-process it (the graph writer escapes it).
// Attribute and value indices must be valid for the AttributeSet; an index
// outside it is an internal error. A TreeText (tree/number_text.h) chooses
// the classic text, described here and the default, or the legible one; in
// the classic text reals print with six decimals.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "data/model.h"
#include "tree/model.h"
#include "tree/number_text.h"

namespace silvix {

// The test of the split as it reads on the given branch, without line end:
// "colour = red", "size <= 2.500000", "wet = true", "shape != round",
// "NOT 2 of {a=true, b=x, c > 1.000000}". Nothing for an unknown kind. The
// legible text reads "size <= 2.5", "at least 2 of {a = true, b = x, c > 1}"
// and "fewer than 2 of {...}", and a test of one condition of which one must
// hold as that condition ("c > 1") or its opposite ("c <= 1").
std::string format_split(const Split& split, const AttributeSet& attributes, int32_t branch,
                         const TreeText& text = {});
void print_split(std::FILE* out, const Split& split, const AttributeSet& attributes, int32_t branch,
                 const TreeText& text = {});

// The class label of a node's majority_class: the value name for a nominal or
// vector class attribute, else "true" for a class other than 0 and "false".
std::string class_label(const AttributeSet& attributes, int32_t klass);

// The listing of the node and its subtree; "NULL\n" for no node. A leaf prints
// its label, its class weights and its sample counts on one line; an internal
// node ends the current line and lists each branch's test on a line of its
// own, indented by `depth` times "|   ", followed by the child's listing.
// The legible text writes the counts as count_text does.
void print_subtree(std::FILE* out, const TreeNode* node, const AttributeSet& attributes,
                   int32_t depth, const TreeText& text = {});

// What a leaf's line holds: "leaf: class  [training cases of each class: no,
// yes]  [samples of each class: no, yes]".
std::string listing_legend(const AttributeSet& attributes);

// The listing of the whole tree from depth 0; the legible one starts with
// the legend on a line of its own.
void print_listing(std::FILE* out, const TreeNode* root, const AttributeSet& attributes, const TreeText& text);

// The test as a box of a drawing shows it, a line per condition: an m-of-n
// test's head ("at least 2 of"; classic "2 of") and then its conditions, a
// nominal test its attribute's name, any other test its text on branch 0.
std::vector<std::string> split_lines(const Split& split, const AttributeSet& attributes,
                                     const TreeText& text = {});

// The label of each branch's edge: a nominal test's value names, else "true"
// and "false".
std::vector<std::string> branch_labels(const Split& split, const AttributeSet& attributes);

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
