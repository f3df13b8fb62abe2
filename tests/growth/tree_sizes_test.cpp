/*
 * Checks the size predicted for a simplified tree, and the trees cut back to their first
 * expansions, against trees that are really pruned and simplified. Trees are written as short
 * strings, parsed into linked nodes, and compared through a one-line listing. Since pruning and
 * simplifying edit a tree in place, the tests work on copies or take their prediction first.
 */
#include "growth/tree_sizes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "growth/driver.h"
#include "growth/growth.h"
#include "search/split_fixtures.h"
#include "tree/printing.h"
#include "tree/tree_copy.h"

namespace silvix {
namespace {

using testing::make_attributes;

// Built once and shared, so every split that the parser makes refers to the same attributes.
const AttributeSet& attributes() {
  static const AttributeSet set = make_attributes({{ATTR_BOOLEAN, 2}, {ATTR_BOOLEAN, 2}, {ATTR_NOMINAL, 2}});
  return set;
}

// A node written as "class" (a leaf) or "class@order(left,right)" (a test
// on attribute order % 2 made by that expansion).
std::unique_ptr<TreeNode> parse(const std::string& text, size_t& at, TreeNode* parent, int32_t branch) {
  auto node = std::make_unique<TreeNode>();
  node->parent = parent;
  node->branch = branch;
  node->majority_class = text[at++] - '0';
  // All nodes get the same weights, so they differ in their majority class and not in their
  // counts.
  node->class_weight = {1.0f, 1.0f};
  node->total_weight = 2.0f;
  if (at >= text.size() || text[at] != '@') return node;
  ++at;
  int32_t order = 0;
  while (text[at] >= '0' && text[at] <= '9') order = order * 10 + (text[at++] - '0');
  node->is_leaf = false;
  node->expansion_order = order;
  node->split = testing::value_split(attributes(), order % 2, 1);
  node->branch_fraction = {0.5f, 0.5f};
  ++at;  // (
  node->children.push_back(parse(text, at, node.get(), 0));
  ++at;  // ,
  node->children.push_back(parse(text, at, node.get(), 1));
  ++at;  // )
  return node;
}

std::unique_ptr<TreeNode> tree(const std::string& text) {
  size_t at = 0;
  auto root = parse(text, at, nullptr, 0);
  // A tree of one leaf has no expansion, so its order is set to 0.
  if (root->is_leaf) root->expansion_order = 0;
  return root;
}

std::string listing(const TreeNode& root) {
  const TreeCounts counts = count_tree(&root);
  std::string text = std::to_string(counts.internal_nodes) + "/" + std::to_string(counts.leaves) + ":";
  std::vector<const TreeNode*> stack{&root};
  while (!stack.empty()) {
    const TreeNode* node = stack.back();
    stack.pop_back();
    text += std::to_string(node->majority_class) + (node->is_leaf ? "." : "@" + std::to_string(node->expansion_order));
    for (const auto& child : node->children) stack.push_back(child.get());
  }
  return text;
}

const char* const kTrees[] = {
    "0",
    "0@1(0,1)",
    // Expansion 1 predicts 0 on both sides until expansion 2 finds a 1.
    "0@1(0,0@2(0,1))",
    // A test whose subtree predicts its class throughout.
    "1@1(0@2(0,1),1@3(1,1@4(1,1)))",
    "0@1(0@3(0@5(0,0),0@4(0,1)),1@2(1,0@6(0,0)))",
};

TEST(SimplifiedSize, IsTheSizeSimplificationLeaves) {
  for (const char* text : kTrees) {
    std::unique_ptr<TreeNode> root = tree(text);
    // The prediction must come before simplify_tree, which changes the tree. The fourth tree goes
    // from 4 tests and 5 leaves to 2 and 3, as the subtree of expansion 3 predicts 1 throughout.
    const TreeSize predicted = simplified_size(*root);
    simplify_tree(*root);
    const TreeCounts counts = count_tree(root.get());
    EXPECT_EQ(predicted.internal_nodes, counts.internal_nodes) << text;
    EXPECT_EQ(predicted.leaves, counts.leaves) << text;
    // Each test here is on a single value, so conditions and internal nodes are equal in number.
    EXPECT_EQ(predicted.conditions, counts.internal_nodes) << text;
  }
}

// The prefix of a simplified tree is the simplified prefix of the grown tree,
// and its sizes never shrink with more expansions.
TEST(PrefixTree, OfTheSimplifiedTreeIsTheSimplifiedPrefix) {
  for (const char* text : kTrees) {
    std::unique_ptr<TreeNode> grown = tree(text);
    std::unique_ptr<TreeNode> simplified = copy_tree(*grown);
    simplify_tree(*simplified);
    const int32_t last = last_expansion(*grown);
    TreeSize before;
    // The range runs from no expansion at all to one more than the tree has, where the whole tree
    // is expected.
    for (int32_t n = 0; n <= last + 1; ++n) {
      // A new copy for each n, because a tree pruned to n could not give the larger prefix that
      // comes next.
      std::unique_ptr<TreeNode> expected = copy_tree(*grown);
      prune_to_size(*expected, n);
      simplify_tree(*expected);
      const std::unique_ptr<TreeNode> prefix = prefix_tree(*simplified, n);
      EXPECT_EQ(listing(*prefix), listing(*expected)) << text << " at " << n;
      const TreeSize size = simplified_size(*prefix);
      EXPECT_GE(size.internal_nodes, before.internal_nodes) << text << " at " << n;
      EXPECT_GE(size.leaves, before.leaves) << text << " at " << n;
      before = size;
    }
    // The copy left the tree alone.
    EXPECT_EQ(listing(*prefix_tree(*grown, last)), listing(*simplified)) << text;
  }
}

}  // namespace
}  // namespace silvix
