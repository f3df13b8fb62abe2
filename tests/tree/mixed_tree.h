// A small tree using every kind of test, with its listing and drawing.
#pragma once

#include "tree_fixture.h"

namespace silvix::testing {

// The splits are shared with the nodes that use them, so a test can reach or compare one by name
// without walking down from the root.
struct MixedTree {
  AttributeSet attributes = mixed_attributes();
  std::unique_ptr<TreeNode> root;
  std::shared_ptr<Split> colour, size, wet, mofn, shape;
};

// colour = red | green | blue
//   green: size <= 2.5
//     > 2.5: wet = true
//       false: 2 of {shape=square, wet=true, size <= 4}
//   blue: shape = round
inline MixedTree make_mixed_tree() {
  // Splits come first, then nodes from the deepest up, because a parent takes over its finished
  // children by move. Each inner node starts as a leaf with its own class and counts, and
  // make_internal then adds the split, children and fractions. The example weights of every inner
  // node are the sums over its children, for example {3, 1} = {2, 0} + {1, 1} at the wet test.
  MixedTree tree;
  const AttributeSet& a = tree.attributes;
  tree.colour = attribute_split(a, SPLIT_NOMINAL, 0, 3);
  tree.size = attribute_split(a, SPLIT_REAL, 1, 2);
  tree.size->threshold = 2.5f;
  tree.wet = attribute_split(a, SPLIT_VALUE, 2, 2);
  tree.wet->value = 1;
  tree.wet->is_boolean = true;
  // The order of the conditions is the order in which the listing and the drawing print them.
  // Value 1 means square for shape and true for wet.
  tree.mofn = mofn_split(a, 2,
                         {value_condition(3, 1), value_condition(2, 1, ATTR_BOOLEAN),
                          real_condition(1, 4.0f, false)});
  tree.shape = attribute_split(a, SPLIT_VALUE, 3, 2);
  tree.shape->value = 0;

  auto mofn_node = make_leaf(1, {1, 1}, {0, 0});
  make_internal(*mofn_node, tree.mofn,
                nodes(make_leaf(1, {0, 1}, {3, 5}), make_leaf(0, {1, 0}, {0, 0})), {0.5f, 0.5f});
  auto wet_node = make_leaf(0, {3, 1}, {3, 5});
  make_internal(*wet_node, tree.wet, nodes(make_leaf(0, {2, 0}, {0, 0}), std::move(mofn_node)),
                {0.5f, 0.5f});
  auto size_node = make_leaf(1, {3.5f, 5}, {3, 17});
  make_internal(*size_node, tree.size,
                nodes(make_leaf(1, {0.5f, 4}, {0, 12}), std::move(wet_node)), {0.5f, 0.5f});
  // The weight 1.25 lies exactly halfway between two one-decimal numbers and is listed as 1.2.
  auto shape_node = make_leaf(0, {1.25f, 1}, {0, 0});
  make_internal(*shape_node, tree.shape,
                nodes(make_leaf(0, {1.25f, 0}, {0, 0}), make_leaf(1, {0, 1}, {0, 0})),
                {0.5f, 0.5f});
  tree.root = make_leaf(0, {7.75f, 7}, {5.9f, 17});
  tree.root->expansion_order = 0;
  // The red leaf's 2.9 samples are listed as 2: sample counts are cut to whole numbers, not
  // rounded. Children stand in branch order: red, green, blue.
  make_internal(*tree.root, tree.colour,
                nodes(make_leaf(0, {3, 1}, {2.9f, 0}), std::move(size_node), std::move(shape_node)),
                {0.4f, 0.4f, 0.2f});
  return tree;
}

// Compared exactly, so the leading blank line and the space after the colon of an inner node
// count. Each level adds one bar. A leaf shows its class, then example weights, then samples. The
// second branch is worded by kind of test: the other value for a boolean, != for a nominal value,
// NOT for m-of-n.
inline constexpr const char* kMixedListing =
    "\n"
    "colour = red: yes   [3.0, 1.0]  [2, 0]\n"
    "colour = green: \n"
    "|   size <= 2.500000: no   [0.5, 4.0]  [0, 12]\n"
    "|   size > 2.500000: \n"
    "|   |   wet = true: yes   [2.0, 0.0]  [0, 0]\n"
    "|   |   wet = false: \n"
    "|   |   |   2 of {shape=square, wet=true, size <= 4.000000}: no   [0.0, 1.0]  [3, 5]\n"
    "|   |   |   NOT 2 of {shape=square, wet=true, size <= 4.000000}: yes   [1.0, 0.0]  [0, 0]\n"
    "colour = blue: \n"
    "|   shape = round: yes   [1.2, 0.0]  [0, 0]\n"
    "|   shape != round: no   [0.0, 1.0]  [0, 0]\n";

// Numbers run in pre-order over the whole tree: the blue branch is n9 because the green subtree
// takes n2 to n8. An edge is printed just before the child it leads to. Inner nodes show the test
// of branch 0 only and edges have no labels, so the order of the edges tells the branches apart.
inline constexpr const char* kMixedGraph =
    "digraph tree\n"
    "{\n"
    "\tn0 [color=blue,label=\"colour = red\",shape=box];\n"
    "\tn0 -> n1;\n"
    "\tn1 [color=blue,fontcolor=red,label=\"yes\"];\n"
    "\tn0 -> n2;\n"
    "\tn2 [color=blue,label=\"size <= 2.500000\",shape=box];\n"
    "\tn2 -> n3;\n"
    "\tn3 [color=blue,fontcolor=green,label=\"no\"];\n"
    "\tn2 -> n4;\n"
    "\tn4 [color=blue,label=\"wet = true\",shape=box];\n"
    "\tn4 -> n5;\n"
    "\tn5 [color=blue,fontcolor=red,label=\"yes\"];\n"
    "\tn4 -> n6;\n"
    "\tn6 [color=blue,label=\"2 of {shape=square, wet=true, size <= 4.000000}\",shape=box];\n"
    "\tn6 -> n7;\n"
    "\tn7 [color=blue,fontcolor=green,label=\"no\"];\n"
    "\tn6 -> n8;\n"
    "\tn8 [color=blue,fontcolor=red,label=\"yes\"];\n"
    "\tn0 -> n9;\n"
    "\tn9 [color=blue,label=\"shape = round\",shape=box];\n"
    "\tn9 -> n10;\n"
    "\tn10 [color=blue,fontcolor=red,label=\"yes\"];\n"
    "\tn9 -> n11;\n"
    "\tn11 [color=blue,fontcolor=green,label=\"no\"];\n"
    "}\n";

}  // namespace silvix::testing
