#include "tree/conditions.h"

namespace silvix {

bool forms_interval(const MofNCondition& a, const MofNCondition& b) {
  if (a.kind != ATTR_REAL || b.kind != ATTR_REAL || a.attribute != b.attribute || a.greater == b.greater) {
    return false;
  }
  const MofNCondition& lower = a.greater ? a : b;
  const MofNCondition& upper = a.greater ? b : a;
  return lower.threshold < upper.threshold;
}

int32_t test_conditions(const Split& split) {
  if (split.kind != SPLIT_M_OF_N) return 1;
  const auto& conditions = split.conditions;
  int32_t count = 0;
  for (size_t i = 0; i < conditions.size(); ++i) {
    ++count;
    // The second of a pair that forms an interval is not counted again;
    // an interval is a pair only when its attribute has exactly two conditions.
    int32_t on_attribute = 0;
    size_t first = i;
    for (size_t j = 0; j < conditions.size(); ++j) {
      if (conditions[j].attribute != conditions[i].attribute || conditions[j].kind != ATTR_REAL) continue;
      if (on_attribute == 0) first = j;
      ++on_attribute;
    }
    if (conditions[i].kind != ATTR_REAL || on_attribute != 2 || first == i) continue;
    if (forms_interval(conditions[first], conditions[i])) --count;
  }
  return count;
}

int32_t tree_conditions(const TreeNode* root) {
  if (root == nullptr || root->is_leaf || root->split == nullptr) return 0;
  int32_t count = test_conditions(*root->split);
  for (const auto& child : root->children) count += tree_conditions(child.get());
  return count;
}

}  // namespace silvix
