// The tree as a GraphViz DOT graph: a box per internal node labelled with its
// test as it reads on branch 0, a plain node per leaf labelled with its class,
// and an edge from every node to each of its children in branch order.
//
// Nodes are named "n<number>", numbered from 0 in pre-order: a node's number is
// given when its statement is written, and the edge to a child is followed at
// once by the child's subtree. Double quotes and backslashes in names are
// escaped inside labels; every other character is written as it is. The
// tests read as format_split writes them in the text given (the classic one
// by default).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "data/model.h"
#include "tree/model.h"
#include "tree/number_text.h"

namespace silvix {

// Creates or overwrites the file with the graph of the whole tree; a file that
// cannot be opened ends the run with "unable to open file <path>".
void write_tree_graph(const TreeNode& root, const AttributeSet& attributes,
                      const std::string& path, const TreeText& text = {});

// Writes the whole graph ("digraph tree\n{\n" ... "}\n") to an open stream.
void write_graph(std::FILE* file, const TreeNode& root, const AttributeSet& attributes,
                 const TreeText& text = {});

// Writes the node's statement under number `next_number` and, for an internal
// node, its edges and subtrees; advances `next_number` past every node written.
void write_graph_node(std::FILE* file, const TreeNode& node, const AttributeSet& attributes,
                      int32_t& next_number, const TreeText& text = {});

// The text with '"' and '\' escaped by a backslash, for a DOT string.
std::string escape_label(const std::string& text);

}  // namespace silvix
