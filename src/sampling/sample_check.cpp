#include "sampling/sample_check.h"

#include "core/error.h"
#include "tree/split.h"

namespace silvix {

namespace {

enum class Outcome { kReached, kLeaf, kNullBranch };

// The child the example takes at an internal node, with the branch; none when
// the branch has no child (or cannot be determined).
const TreeNode* follow(const TreeNode& current, const Example& example, int32_t& branch) {
  branch = which_branch(*current.split, example);
  if (branch < 0 || static_cast<size_t>(branch) >= current.children.size()) return nullptr;
  return current.children[branch].get();
}

// Routes the example from the root towards the node. With `trace`, records
// each step taken whose branch the test has.
Outcome route(const TreeNode& root, const TreeNode& node, const Example& example,
              std::vector<BranchStep>* trace) {
  const TreeNode* current = &root;
  for (;;) {
    if (current->is_leaf || !current->split) return Outcome::kLeaf;
    int32_t branch = 0;
    const TreeNode* child = follow(*current, example, branch);
    if (trace != nullptr && branch >= 0 && branch < current->split->branch_count) {
      trace->push_back({current->split.get(), branch});
    }
    if (child == nullptr) return Outcome::kNullBranch;
    if (child == &node) return Outcome::kReached;
    current = child;
  }
}

}  // namespace

void check_sample(SamplingObserver& observer, const AttributeSet& attributes, const TreeNode& root,
                  const TreeNode& node, const Example& example, const ConstraintTable& constraints, int32_t number) {
  if (&root == &node) return;
  // The walk keeps no trace: on failure the report walks the same way again.
  const Outcome outcome = route(root, node, example, nullptr);
  if (outcome == Outcome::kReached) return;
  StraySample stray{attributes, constraints, example, {}, {}, true};
  route(root, node, example, &stray.trace);
  stray.path = path_to_node(root, node, stray.path_complete);
  observer.stray_sample(stray);
  if (!stray.path_complete) fatal_error(kSystemErrorTitle, "couldn't find path in print_path");
  if (outcome == Outcome::kLeaf) {
    fatal_error(kCapitalisedSystemErrorTitle, format_message("problem on example (%d) in check_sample: reached leaf", number));
  }
  fatal_error(kCapitalisedSystemErrorTitle, format_message("problem on example (%d) in check_sample: reached null branch", number));
}

std::vector<BranchStep> path_to_node(const TreeNode& root, const TreeNode& node, bool& complete) {
  std::vector<BranchStep> steps;
  complete = true;
  const TreeNode* current = &root;
  while (current != &node) {
    const TreeNode* next = nullptr;
    size_t branch = 0;
    if (!current->is_leaf && current->split) {
      for (; branch < current->children.size(); ++branch) {
        const TreeNode* child = current->children[branch].get();
        if (child != nullptr && subtree_contains(*child, node)) {
          next = child;
          break;
        }
      }
    }
    if (next == nullptr) {
      complete = false;
      break;
    }
    steps.push_back({current->split.get(), static_cast<int32_t>(branch)});
    current = next;
  }
  return steps;
}

bool subtree_contains(const TreeNode& top, const TreeNode& node) {
  // Depth-first in branch order, without recursion.
  std::vector<const TreeNode*> pending{&top};
  while (!pending.empty()) {
    const TreeNode* current = pending.back();
    pending.pop_back();
    if (current == &node) return true;
    if (current->is_leaf) continue;
    for (auto child = current->children.rbegin(); child != current->children.rend(); ++child) {
      if (*child) pending.push_back(child->get());
    }
  }
  return false;
}

}  // namespace silvix
