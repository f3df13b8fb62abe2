/*
 * Scores leaves and keeps the waiting ones sorted as they are inserted, so taking the next leaf is
 * only a look at the front of the deque. The caller computes the priority and passes it in;
 * queue_insert stores it without checking it against the leaf. Examples and plan are moved in and
 * later moved out again, so they have one holder at a time.
 */
#include "growth/queue.h"

#include <utility>

#include "core/error.h"

namespace silvix {

double calculate_node_priority(const TreeNode& leaf) {
  if (!leaf.is_leaf) fatal_error(kSystemErrorTitle, "non-leaf passed to calculate_node_priority");
  const double cases = static_cast<double>(leaf.total_weight) + static_cast<double>(leaf.sample_count);
  const int32_t c = leaf.majority_class;
  // A leaf without cases (or without a class) has nothing to get wrong.
  if (!(cases > 0.0) || c < 0 || static_cast<size_t>(c) >= leaf.class_weight.size()) return 0.0;
  double right = static_cast<double>(leaf.class_weight[c]);
  if (static_cast<size_t>(c) < leaf.sample_class_count.size()) {
    right += static_cast<double>(leaf.sample_class_count[c]);
  }
  double priority = 1.0 - right / cases;
  // With 10 cases, 8 of them in the majority class, the start value is 1 - 8/10 = 0.2; branch
  // fractions 0.5 and 0.4 on the path then give 0.04. A branch index outside the parent's
  // fractions leaves the product unchanged.
  for (const TreeNode* node = &leaf; node->parent != nullptr; node = node->parent) {
    const TreeNode& parent = *node->parent;
    if (node->branch >= 0 && static_cast<size_t>(node->branch) < parent.branch_fraction.size()) {
      priority *= static_cast<double>(parent.branch_fraction[node->branch]);
    }
  }
  return priority;
}

void queue_insert(NodeQueue& queue, TreeNode* leaf, double priority, LeafExamples examples,
                  ExtractionObserver& observer, std::unique_ptr<NodePlan> plan) {
  observer.queue_insertion(priority);
  QueueEntry entry;
  entry.node = leaf;
  entry.priority = static_cast<float>(priority);
  entry.examples = std::move(examples);
  entry.plan = std::move(plan);
  // The scan compares the rounded floats, so two priorities that differ only beyond float
  // precision count as equal and keep their order of arrival.
  auto position = queue.entries.begin();
  while (position != queue.entries.end() && position->priority >= entry.priority) ++position;
  queue.entries.insert(position, std::move(entry));
}

PoppedNode queue_pop(NodeQueue& queue, ExtractionObserver& observer) {
  PoppedNode popped;
  if (queue.entries.empty()) return popped;
  QueueEntry& head = queue.entries.front();
  // head refers into the deque, so it must be reported and emptied before pop_front destroys it.
  observer.queue_removal(head.priority);
  popped.node = head.node;
  popped.examples = std::move(head.examples);
  popped.plan = std::move(head.plan);
  queue.entries.pop_front();
  return popped;
}

void free_queue(NodeQueue& queue) { queue.entries.clear(); }

}  // namespace silvix
