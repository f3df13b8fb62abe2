/*
 * Checks how many conditions a single split and a whole tree are counted as holding. Hand-made
 * attribute sets feed M-of-N splits to the per-split count, and the tree test then adds such
 * counts over internal nodes. The case that needs care is an interval: it is stored as two
 * conditions but counts as one.
 */
#include "tree/conditions.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "support/splits.h"

namespace silvix {
namespace {

// Attributes of the given types and value counts, the class last.
AttributeSet make_attributes(std::initializer_list<std::pair<AttributeType, int32_t>> shapes) {
  AttributeSet set;
  for (const auto& [type, values] : shapes) {
    Attribute& attribute = set.attributes.emplace_back();
    attribute.type = type;
    attribute.value_count = values;
  }
  set.count = static_cast<int32_t>(set.attributes.size());
  set.class_index = set.count - 1;
  // The class count is fixed here, so the last shape passed in has to have two values for the set
  // to agree with itself. Four shapes give class_index 3.
  set.class_count = 2;
  return set;
}
using testing::mofn_split;
using testing::real_condition;
using testing::value_condition;

TEST(TestConditions, AnIntervalOnOneRealAttributeIsOneCondition) {
  const AttributeSet attributes = make_attributes({{ATTR_REAL, 1}, {ATTR_REAL, 1}, {ATTR_NOMINAL, 3}, {ATTR_NOMINAL, 2}});
  struct Case {
    const char* what;
    std::vector<MofNCondition> conditions;
    int32_t expected;
  };
  // The last argument of real_condition is true for > and false for <=. Two thresholds merge only
  // when they bound one attribute from both sides with the upper bound strictly above the lower:
  // <= 5 with > 2 counts 1, while <= 2 with > 5 counts 2.
  const Case cases[] = {
      {"one threshold", {real_condition(0, 5.0f, false)}, 1},
      {"2 < x <= 5", {real_condition(0, 5.0f, false), real_condition(0, 2.0f, true)}, 1},
      {"the same, > first", {real_condition(0, 2.0f, true), real_condition(0, 5.0f, false)}, 1},
      {"x > 5 and x <= 2: no interval", {real_condition(0, 2.0f, false), real_condition(0, 5.0f, true)}, 2},
      {"equal thresholds: no interval", {real_condition(0, 5.0f, false), real_condition(0, 5.0f, true)}, 2},
      {"both <=", {real_condition(0, 5.0f, false), real_condition(0, 2.0f, false)}, 2},
      {"thresholds on two attributes", {real_condition(0, 5.0f, false), real_condition(1, 2.0f, true)}, 2},
      {"interval and a value",
       {value_condition(2, 1), real_condition(0, 5.0f, false), real_condition(0, 2.0f, true)}, 2},
      {"two values of one attribute", {value_condition(2, 0), value_condition(2, 1)}, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(test_conditions(*mofn_split(attributes, 1, c.conditions)), c.expected) << c.what;
  }
  // An ordinary test is one condition.
  EXPECT_EQ(test_conditions(*testing::attribute_split(attributes, SPLIT_NOMINAL, 2, 3)), 1);
}

TEST(TreeConditions, SumsTheTestsOfEveryInternalNode) {
  const AttributeSet attributes = make_attributes({{ATTR_REAL, 1}, {ATTR_NOMINAL, 2}});
  TreeNode root;
  // A node that was not made internal has no test to count, and an absent tree counts 0 as well.
  EXPECT_EQ(tree_conditions(&root), 0);
  EXPECT_EQ(tree_conditions(nullptr), 0);
  root.is_leaf = false;
  root.split = mofn_split(attributes, 1, {real_condition(0, 5.0f, false), value_condition(1, 1)});
  root.children.push_back(std::make_unique<TreeNode>());
  root.children.push_back(std::make_unique<TreeNode>());
  TreeNode& inner = *root.children[1];
  inner.is_leaf = false;
  inner.split = testing::attribute_split(attributes, SPLIT_VALUE, 1, 2);
  inner.children.push_back(std::make_unique<TreeNode>());
  inner.children.push_back(std::make_unique<TreeNode>());
  // The root adds 2, for conditions on two different attributes, and the inner value test adds 1.
  // The three leaves add nothing.
  EXPECT_EQ(tree_conditions(&root), 3);
}

}  // namespace
}  // namespace silvix
