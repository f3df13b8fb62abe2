#include "sampling/sample_check.h"

#include <vector>

#include "core/error.h"
#include "tree/printing.h"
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

// Routes the example from the root towards the node. With `out`, prints each
// step taken as a line of the branch trace.
Outcome route(const AttributeSet& attributes, const TreeNode& root, const TreeNode& node, const Example& example,
              std::FILE* out) {
  const TreeNode* current = &root;
  int32_t depth = 0;
  for (;;) {
    if (current->is_leaf || !current->split) return Outcome::kLeaf;
    int32_t branch = 0;
    const TreeNode* child = follow(*current, example, branch);
    if (out != nullptr && branch >= 0 && branch < current->split->branch_count) {
      for (int32_t j = 0; j < depth; ++j) std::fprintf(out, "|   ");
      print_split(out, *current->split, attributes, branch);
      std::fprintf(out, "\n");
    }
    if (child == nullptr) return Outcome::kNullBranch;
    if (child == &node) return Outcome::kReached;
    current = child;
    ++depth;
  }
}

void print_diagnostic(std::FILE* out, const AttributeSet& attributes, const TreeNode& root, const TreeNode& node,
                      const Example& example, const ConstraintTable& constraints) {
  std::fprintf(out, "\nCONSTRAINTS:\n");
  print_constraints(out, constraints, attributes);
  std::fprintf(out, "\nEXAMPLE:\n");
  print_example_values(out, example, attributes);
  std::fprintf(out, "\nBRANCH TRACE:\n");
  route(attributes, root, node, example, out);
  std::fprintf(out, "\n");
  std::fprintf(out, "\nPATH TO NODE:\n");
  print_path(out, attributes, root, node);
}

}  // namespace

void check_sample(std::FILE* out, const AttributeSet& attributes, const TreeNode& root, const TreeNode& node,
                  const Example& example, const ConstraintTable& constraints, int32_t number) {
  if (&root == &node) return;
  // The walk keeps no trace: on failure the diagnostic walks the same way again.
  const Outcome outcome = route(attributes, root, node, example, nullptr);
  if (outcome == Outcome::kReached) return;
  print_diagnostic(out, attributes, root, node, example, constraints);
  if (outcome == Outcome::kLeaf) {
    fatal_error(kCapitalisedSystemErrorTitle, format_message("problem on example (%d) in check_sample: reached leaf", number));
  }
  fatal_error(kCapitalisedSystemErrorTitle, format_message("problem on example (%d) in check_sample: reached null branch", number));
}

void print_path(std::FILE* out, const AttributeSet& attributes, const TreeNode& root, const TreeNode& node) {
  const TreeNode* current = &root;
  int32_t depth = 0;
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
    if (next == nullptr) fatal_error(kSystemErrorTitle, "couldn't find path in print_path");
    for (int32_t j = 0; j < depth; ++j) std::fprintf(out, "|   ");
    print_split(out, *current->split, attributes, static_cast<int32_t>(branch));
    std::fprintf(out, "\n");
    ++depth;
    current = next;
  }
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

void print_example_values(std::FILE* out, const Example& example, const AttributeSet& attributes) {
  for (int32_t a = 0; a < attributes.count; ++a) {
    if (a == attributes.class_index) continue;
    const Attribute& attribute = attributes.attributes[a];
    if (static_cast<size_t>(a) >= example.values.size()) break;
    const AttributeValue& value = example.values[a];
    if (value.missing) {
      if (attribute.type != ATTR_VECTOR) std::fprintf(out, "? ");
      continue;
    }
    switch (attribute.type) {
      case ATTR_NOMINAL:
        if (value.index >= 0 && static_cast<size_t>(value.index) < attribute.value_names.size()) {
          std::fprintf(out, "%s ", attribute.value_names[value.index].c_str());
        } else {
          std::fprintf(out, "? ");
        }
        break;
      case ATTR_REAL:
        std::fprintf(out, "%f ", value.real);
        break;
      case ATTR_BOOLEAN:
        std::fprintf(out, "%s", value.index != 0 ? "true " : "false ");
        break;
      default:
        break;
    }
  }
  std::fprintf(out, "\n\n");
}

}  // namespace silvix
