// Node numbers in pre-order and the share of an example reaching each node.
#include "tree/reach.h"

#include <gtest/gtest.h>

#include "mixed_tree.h"
#include "support/fatal.h"

namespace silvix {
namespace {

using namespace silvix::testing;
using Reached = std::vector<std::pair<int32_t, double>>;

TEST(NumberNodes, NumbersInTheOrderOfTheDrawing) {
  const MixedTree tree = make_mixed_tree();
  // The numbering holds plain pointers into the tree, so the tree must outlive it.
  const NodeNumbering numbering = number_nodes(*tree.root);
  ASSERT_EQ(numbering.nodes.size(), 12u);
  EXPECT_EQ(numbering.nodes[0], tree.root.get());
  EXPECT_EQ(numbering.nodes[2], tree.root->children[1].get());
  EXPECT_EQ(numbering.nodes[6], tree.root->children[1]->children[1]->children[1].get());
  EXPECT_EQ(numbering.nodes[9], tree.root->children[2].get());
  // Entry i counts node i and everything below it, so a subtree is one unbroken run of numbers.
  // Node 2 has size 7 and covers 2 to 8, which makes its next sibling node 9.
  EXPECT_EQ(numbering.subtree_size, (std::vector<int32_t>{12, 1, 7, 1, 5, 1, 3, 1, 1, 3, 1, 1}));
}

TEST(ReachNodes, WholeAlongItsBranchAndSharedWhereItCannotBeTold) {
  const MixedTree tree = make_mixed_tree();
  const NodeNumbering numbering = number_nodes(*tree.root);
  // colour, size, wet, shape
  struct Case {
    // The fifth value is the class, which stays at index 0 in these cases.
    std::vector<V> values;
    Reached expected;
  };
  // In the last case only the colour is missing, so the share divides once. Green's 0.4 passes
  // whole from node 2 to node 3 because size 1 is known, and blue's 0.2 passes whole from node 9
  // to node 10.
  const Case cases[] = {
      {{idx(0), real(1), idx(0), idx(0), idx(0)}, {{0, 1.0}, {1, 1.0}}},
      {{idx(1), real(1), idx(0), idx(0), idx(0)}, {{0, 1.0}, {2, 1.0}, {3, 1.0}}},
      // wet false, then 2 of {shape=square, wet=true, size <= 4}: only size holds.
      {{idx(1), real(3), idx(0), idx(0), idx(0)}, {{0, 1.0}, {2, 1.0}, {4, 1.0}, {6, 1.0}, {8, 1.0}}},
      {{idx(1), real(3), idx(0), idx(1), idx(0)}, {{0, 1.0}, {2, 1.0}, {4, 1.0}, {6, 1.0}, {7, 1.0}}},
      {{idx(2), real(3), idx(0), idx(1), idx(0)}, {{0, 1.0}, {9, 1.0}, {11, 1.0}}},
      // A missing colour goes 0.4, 0.4, 0.2 down the three branches.
      {{missing(), real(1), idx(0), idx(0), idx(0)},
       {{0, 1.0}, {1, 0.4f}, {2, 0.4f}, {3, 0.4f}, {9, 0.2f}, {10, 0.2f}}},
  };
  // The stale entry shows that reach_nodes replaces what the vector held; if it appended, the size
  // check would fail.
  Reached reached = {{99, 9.0}};
  for (const Case& c : cases) {
    reach_nodes(numbering, make_example(c.values), reached);
    // A fatal check, because the loop below indexes both lists by the same i.
    ASSERT_EQ(reached.size(), c.expected.size());
    for (size_t i = 0; i < reached.size(); ++i) {
      EXPECT_EQ(reached[i].first, c.expected[i].first);
      EXPECT_NEAR(reached[i].second, c.expected[i].second, 1e-7);
    }
  }
}

TEST(ReachNodes, AnInternalNodeWithoutATestIsAnInternalError) {
  auto root = make_leaf(0, {1, 1}, {0, 0});
  // make_leaf sets neither split nor children, so clearing the flag is enough to get an internal
  // node with no test.
  root->is_leaf = false;
  const NodeNumbering numbering = number_nodes(*root);
  Reached reached;
  EXPECT_EQ(fatal_message([&] { reach_nodes(numbering, make_example({idx(0)}), reached); }),
            "System error: internal node without a split in reach_nodes");
}

}  // namespace
}  // namespace silvix
