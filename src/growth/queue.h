// The node queue of best-first growth and the priority that orders it.
//
// The queue holds the leaves that may still be split, in non-increasing order
// of priority; among equal priorities the earlier inserted comes first. Each
// entry borrows its leaf (the tree owns every node) and owns the leaf's share
// of the training examples (those that reach it, their weights there and their
// order by each real attribute) until the leaf is popped, when the share is
// handed to the caller. A share holds only the examples that reach the leaf.
//
// A leaf's priority is its estimated error rate times its estimated share of
// all cases: 1 - (its majority class's examples and samples) / (all its
// examples and samples), multiplied by the branch fraction of every branch on
// the path from the root. It is computed in double precision and stored in the
// queue as a 32-bit real; the trace lines print the computed value on insertion
// and the stored one on removal.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "growth/observer.h"
#include "search/sorted_examples.h"
#include "search/split_evaluation.h"
#include "tree/model.h"

namespace silvix {

// A leaf's share of the training examples.
struct LeafExamples {
  // The examples of nonzero weight at the leaf, in rising order.
  std::vector<int32_t> reached;
  // weights[k]: the weight of example reached[k] at the leaf.
  std::vector<float> weights;
  // The reached examples sorted by each real attribute.
  SortedExamples sorted;
};

// With independent nodes, a leaf's test is chosen when the leaf is made: the
// test (none when the search found none) and the conditions backfitting
// deleted on the way, told to the observer when the leaf is expanded.
struct NodePlan {
  std::optional<ScoredSplit> chosen;
  std::vector<MofNCondition> backfitted;
};

struct QueueEntry {
  // The waiting leaf, owned by the tree.
  TreeNode* node = nullptr;
  // The priority as stored.
  float priority = 0.0f;
  LeafExamples examples;
  // Independent nodes only: the leaf's test, chosen in advance.
  std::unique_ptr<NodePlan> plan;
};

// Entries in queue order: front() is the head.
struct NodeQueue {
  std::deque<QueueEntry> entries;
};

// What queue_pop hands out: the node (none for an empty queue), its examples
// and its plan.
struct PoppedNode {
  TreeNode* node = nullptr;
  LeafExamples examples;
  std::unique_ptr<NodePlan> plan;
};

// The priority of a leaf. Fatal ("System error") for an internal node.
double calculate_node_priority(const TreeNode& leaf);

// Tells the observer of the insertion with the computed priority and inserts the leaf behind every entry whose stored priority is
// at least the new one.
void queue_insert(NodeQueue& queue, TreeNode* leaf, double priority, LeafExamples examples,
                  ExtractionObserver& observer, std::unique_ptr<NodePlan> plan = nullptr);

// Takes the head entry out, telling the observer of the removal with its
// stored priority. An empty queue tells nothing and gives out no node and no
// examples.
PoppedNode queue_pop(NodeQueue& queue, ExtractionObserver& observer);

// Drops every entry that is left, with its examples.
void free_queue(NodeQueue& queue);

}  // namespace silvix
