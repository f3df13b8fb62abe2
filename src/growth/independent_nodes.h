// Growth with independent nodes (the independent_nodes setting).
//
// Each node draws from random streams of its own, derived from the
// extraction's seed, the node's path from the root and the use (its samples,
// its purity test, the samples its test is chosen on): what a node draws, and
// so its counts, its test and the subtree it grows, does not depend on which
// nodes were expanded before it or on the number of threads.
//
// Nodes can therefore be worked on together. The children of an expansion
// are made together: their class counts, local distributions and samples on
// the extraction's threads, the samples of all of them labelled in one call
// of the oracle, and their purity tests in rounds of one call each. And when
// a leaf is popped, its test is chosen together with those of the next
// leaves in the queue (as many as the extraction has threads, and no more
// than expansions are left): their samples drawn on the threads and labelled
// in one call, their searches on the threads. A test chosen in advance (the
// plan) waits with its leaf in the queue and is used when the leaf is popped;
// the conditions backfitting deleted while it was chosen are told to the
// observer then, where growth in one stream tells them. How many leaves are
// planned together changes the work done, never a node: the tree, the queue
// trace and every other event are the same at any number of threads.
//
// A plan made for a leaf that is never expanded (growth stops first) is
// dropped with the queue.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/random.h"
#include "growth/extraction.h"
#include "growth/queue.h"
#include "tree/model.h"

namespace silvix {

// The uses of a node's random streams.
enum NodeStreamUse : uint32_t {
  // The samples counted into the node when it is made.
  STREAM_NODE_SAMPLES = 1,
  // The draws of its sampled purity test.
  STREAM_PURITY = 2,
  // The samples its test is chosen on.
  STREAM_SPLIT_SAMPLES = 3,
};

// The branch taken at each level on the way from the root to the node, root
// first; empty for the root.
std::vector<int32_t> node_path(const TreeNode& node);

// The node's random state for one use, from the extraction's stream seed.
RandomState node_random_state(const Extraction& extraction, const TreeNode& node, NodeStreamUse use);

// Chooses the test of the popped leaf (its share of the examples as queued)
// together with those of the first leaves of the queue that have none yet,
// `batch` leaves in all at most; theirs are kept in their queue entries.
std::unique_ptr<NodePlan> plan_popped_node(Extraction& extraction, TreeNode& node, LeafExamples& examples,
                                           NodeQueue& queue, size_t batch);

// Splits the popped leaf by its plan and makes its children together (see
// above), queueing those that may be split. `weights`
// is the leaf's example weight vector, `examples` its share as the queue held
// it. Returns the chosen test's score, or none when the plan has no test.
std::optional<float> expand_planned_node(Extraction& extraction, TreeNode& node, const std::vector<float>& weights,
                                         NodeQueue& queue, LeafExamples& examples, NodePlan& plan);

}  // namespace silvix
