/*
 * Exercises the priority given to a leaf and the queue that orders leaves by it. The priority
 * tests build small trees by hand and compare the result with a worked product, while the queue
 * tests insert and pop nodes and read back both the returned entries and the lines that the text
 * observer writes to a captured file. Nodes are told apart by address, so they stay on the test's
 * stack while the queue is in use.
 */
#include "growth/queue.h"
#include "growth/trace_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/error.h"
#include "support/captured_output.h"
#include "support/fatal.h"

namespace silvix {
namespace {

using testing::CapturedOutput;
using testing::fatal_message;

// Sums the totals from the two vectors, so a leaf's weights and counts cannot disagree with its
// totals. The parent is left at its default, which makes the leaf a root until a test links it.
TreeNode make_leaf(std::vector<float> class_weight, std::vector<float> samples, int32_t majority) {
  TreeNode node;
  node.class_weight = class_weight;
  node.sample_class_count = samples;
  node.majority_class = majority;
  for (float w : class_weight) node.total_weight += w;
  for (float s : samples) node.sample_count += s;
  return node;
}

TEST(NodePriority, ErrorShareTimesBranchFractionsOnThePath) {
  // root -> branch 1 (fraction 0.25) -> inner -> branch 0 (fraction 0.5) -> leaf
  TreeNode root;
  root.is_leaf = false;
  root.branch_fraction = {0.75f, 0.25f};
  auto inner = std::make_unique<TreeNode>();
  inner->is_leaf = false;
  inner->parent = &root;
  inner->branch = 1;
  inner->branch_fraction = {0.5f, 0.5f};
  TreeNode leaf = make_leaf({6.0f, 2.0f}, {1.0f, 1.0f}, 0);
  // The priority is found by climbing the parent links, and each node's branch picks the fraction
  // out of its parent's list: 0 picks 0.5 in inner, 1 picks 0.25 in the root.
  leaf.parent = inner.get();
  leaf.branch = 0;
  // error share 1 - 7/10 = 0.3
  EXPECT_DOUBLE_EQ(calculate_node_priority(leaf), (1.0 - 7.0 / 10.0) * 0.5 * 0.25);

  // Without a parent no fraction applies, and with no samples only the weights count: 1 - 6/8 =
  // 0.25.
  TreeNode root_leaf = make_leaf({6.0f, 2.0f}, {0.0f, 0.0f}, 0);
  EXPECT_DOUBLE_EQ(calculate_node_priority(root_leaf), 0.25);
}

TEST(NodePriority, PureLeafHasZeroAndInternalNodeIsFatal) {
  TreeNode pure = make_leaf({0.0f, 5.0f}, {0.0f, 3.0f}, 1);
  EXPECT_EQ(calculate_node_priority(pure), 0.0);
  // Weights and samples are both zero here, so the share 0/0 must come out as 0 and not as NaN,
  // which would fail the comparison.
  TreeNode empty = make_leaf({0.0f, 0.0f}, {0.0f, 0.0f}, 1);
  EXPECT_EQ(calculate_node_priority(empty), 0.0);

  TreeNode internal = make_leaf({1.0f, 1.0f}, {0.0f, 0.0f}, 0);
  internal.is_leaf = false;
  EXPECT_EQ(fatal_message([&] { calculate_node_priority(internal); }),
            "System error: non-leaf passed to calculate_node_priority");
}

TEST(NodeQueue, OrdersByPriorityAndKeepsInsertionOrderAmongEquals) {
  CapturedOutput output;
  std::FILE* out = output.file();
  TextObserver text(out);
  ASSERT_NE(out, nullptr);
  TreeNode a, b, c, d;
  NodeQueue queue;
  // Each leaf holds one example, weighing w.
  auto weighing = [](float w) { return LeafExamples{{0}, {w}, {}}; };
  // The weights 1 to 4 serve as tags: they show that each node comes back with the examples it was
  // inserted with.
  queue_insert(queue, &a, 0.25, weighing(1.0f), text);
  queue_insert(queue, &b, 0.5, weighing(2.0f), text);
  queue_insert(queue, &c, 0.25, weighing(3.0f), text);
  // 0.1 + 0.15 is not 0.25 in double, but it is as a stored 32-bit real.
  queue_insert(queue, &d, 0.1 + 0.15, weighing(4.0f), text);

  std::vector<TreeNode*> order;
  std::vector<float> first_weights;
  while (true) {
    // An empty queue answers with a null node and empty examples, which is what ends the loop.
    PoppedNode popped = queue_pop(queue, text);
    if (popped.node == nullptr) {
      EXPECT_TRUE(popped.examples.weights.empty());
      EXPECT_TRUE(popped.examples.reached.empty());
      break;
    }
    order.push_back(popped.node);
    first_weights.push_back(popped.examples.weights.at(0));
  }
  EXPECT_EQ(order, (std::vector<TreeNode*>{&b, &a, &c, &d}));
  EXPECT_EQ(first_weights, (std::vector<float>{2.0f, 1.0f, 3.0f, 4.0f}));
  EXPECT_EQ(output.text(),
            "INSERTING NODE WITH PRIORITY 0.250 INTO QUEUE\n"
            "INSERTING NODE WITH PRIORITY 0.500 INTO QUEUE\n"
            "INSERTING NODE WITH PRIORITY 0.250 INTO QUEUE\n"
            "INSERTING NODE WITH PRIORITY 0.250 INTO QUEUE\n"
            "REMOVING NODE WITH PRIORITY 0.500 FROM QUEUE\n\n"
            "REMOVING NODE WITH PRIORITY 0.250 FROM QUEUE\n\n"
            "REMOVING NODE WITH PRIORITY 0.250 FROM QUEUE\n\n"
            "REMOVING NODE WITH PRIORITY 0.250 FROM QUEUE\n\n");
}

TEST(NodeQueue, FreeQueueDropsEveryEntry) {
  CapturedOutput output;
  std::FILE* out = output.file();
  TextObserver text(out);
  ASSERT_NE(out, nullptr);
  TreeNode a;
  NodeQueue queue;
  queue_insert(queue, &a, 0.3333333333, {}, text);
  free_queue(queue);
  EXPECT_TRUE(queue.entries.empty());
  EXPECT_EQ(queue_pop(queue, text).node, nullptr);
  // Only the insertion is reported: neither freeing the queue nor popping from it when empty
  // prints a line.
  EXPECT_EQ(output.text(), "INSERTING NODE WITH PRIORITY 0.333 INTO QUEUE\n");
}

TEST(NodeQueue, InsertionPrintsComputedValueRemovalPrintsStoredValue) {
  CapturedOutput output;
  std::FILE* out = output.file();
  TextObserver text(out);
  ASSERT_NE(out, nullptr);
  TreeNode a;
  NodeQueue queue;
  // 0.0025 in double lies just above the rounding edge, as a float just below.
  queue_insert(queue, &a, 0.0025, {}, text);
  queue_pop(queue, text);
  EXPECT_EQ(output.text(),
            "INSERTING NODE WITH PRIORITY 0.003 INTO QUEUE\n"
            "REMOVING NODE WITH PRIORITY 0.002 FROM QUEUE\n\n");
}

}  // namespace
}  // namespace silvix
