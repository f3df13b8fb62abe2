/*
 * Checks the record of which splits, and which of their branches, lie on the path from the root to
 * the current node. The table keeps one stack per attribute, so a push lands on the stack of the
 * attribute tested, and an m-of-n split lands on one stack per condition. Pops must mirror the
 * pushes in reverse order, as when a walk leaves a branch again.
 */
#include "tree/constraints.h"

#include <gtest/gtest.h>

#include "tree_fixture.h"

namespace silvix {
namespace {

using namespace silvix::testing;

TEST(ConstraintTable, PushAndPopNestAlongAPath) {
  const AttributeSet attributes = mixed_attributes();
  ConstraintTable table = new_constraint_table(attributes.count);
  ASSERT_EQ(table.lists.size(), 5u);

  // Outer and inner are built alike, so only their addresses tell the entries apart below. The
  // colour split pushed between them must not disturb the stack for size.
  auto outer = attribute_split(attributes, SPLIT_REAL, 1, 2);
  auto inner = attribute_split(attributes, SPLIT_REAL, 1, 2);
  auto colour = attribute_split(attributes, SPLIT_NOMINAL, 0, 3);
  push_constraint(*outer, 1, table);
  push_constraint(*colour, 2, table);
  push_constraint(*inner, 0, table);

  ASSERT_EQ(table.lists[1].size(), 2u);
  EXPECT_EQ(table.lists[1].back().split, inner.get());  // newest at the head
  EXPECT_EQ(table.lists[1].back().branch, 0);
  EXPECT_EQ(table.lists[1].front().split, outer.get());
  EXPECT_EQ(table.lists[1].front().branch, 1);
  // An ordinary split has no condition list, so its entry carries -1 in place of an index.
  EXPECT_EQ(table.lists[1].front().condition, -1);
  ASSERT_EQ(table.lists[0].size(), 1u);
  EXPECT_EQ(table.lists[0].back().branch, 2);

  pop_constraint(*inner, table);
  ASSERT_EQ(table.lists[1].size(), 1u);
  EXPECT_EQ(table.lists[1].back().split, outer.get());
  pop_constraint(*colour, table);
  pop_constraint(*outer, table);
  for (const auto& stack : table.lists) EXPECT_TRUE(stack.empty());
}

TEST(ConstraintTable, MofNRecordsEveryConditionAndPopsBothOnOneAttribute) {
  const AttributeSet attributes = mixed_attributes();
  ConstraintTable table = new_constraint_table(attributes.count);
  auto above = attribute_split(attributes, SPLIT_REAL, 1, 2);
  // Two conditions on size, one on wet.
  auto mofn = mofn_split(attributes, 2,
                             {real_condition(1, 1.0f, true), value_condition(2, 1, ATTR_BOOLEAN),
                              real_condition(1, 3.0f, false)});
  push_constraint(*above, 0, table);
  push_constraint(*mofn, 1, table);

  ASSERT_EQ(table.lists[1].size(), 3u);
  EXPECT_EQ(table.lists[1][1].split, mofn.get());
  EXPECT_EQ(table.lists[1][1].condition, 0);
  EXPECT_EQ(table.lists[1][2].condition, 2);  // later condition is newer
  ASSERT_EQ(table.lists[2].size(), 1u);
  // The index counts within the split's own condition list, not within this attribute's stack: wet
  // is the second of the three.
  EXPECT_EQ(table.lists[2][0].condition, 1);
  EXPECT_EQ(table.lists[2][0].branch, 1);

  // One pop undoes the whole push, two entries on size and one on wet, and must stop at the older
  // entry from the plain split.
  pop_constraint(*mofn, table);
  ASSERT_EQ(table.lists[1].size(), 1u);
  EXPECT_EQ(table.lists[1][0].split, above.get());
  EXPECT_TRUE(table.lists[2].empty());
}

TEST(ConstraintTable, UnknownKindRecordsNothing) {
  const AttributeSet attributes = mixed_attributes();
  ConstraintTable table = new_constraint_table(attributes.count);
  auto odd = make_split(static_cast<SplitKind>(9), 2, attributes);
  push_constraint(*odd, 0, table);
  // The pop has to skip the same kinds as the push; otherwise it would take an entry from an empty
  // stack.
  pop_constraint(*odd, table);
  for (const auto& stack : table.lists) EXPECT_TRUE(stack.empty());
}

}  // namespace
}  // namespace silvix
