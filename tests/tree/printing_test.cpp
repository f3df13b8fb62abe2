/*
 * Pins the exact text printed for trees, splits, path constraints and tree counts. Each printer
 * writes to a FILE, and capture turns that output into a string to compare. Most cases draw on the
 * splits of one mixed tree, which must outlive the raw pointers taken from it. Changing a format,
 * a precision or the order of lines breaks these expectations.
 */
#include "tree/printing.h"

#include <gtest/gtest.h>

#include "mixed_tree.h"
#include "support/captured_output.h"
#include "tree/constraints.h"

namespace silvix {
namespace {

using namespace silvix::testing;

TEST(PrintSubtree, ListsAMixedTreeExactly) {
  const MixedTree tree = make_mixed_tree();
  EXPECT_EQ(capture([&](std::FILE* out) { print_subtree(out, tree.root.get(), tree.attributes, 0); }),
            kMixedListing);
}

// A leaf prints its majority class, then class weights to one decimal, then sample counts as whole
// numbers. The weight 2.25 is exact in binary, so it is a true tie and rounds to the even digit,
// 2.2; the sample count 2.9 is cut to 2, not rounded to 3. A boolean class prints as true or false
// instead of by its value names.
TEST(PrintSubtree, SingleLeavesAndNoTree) {
  const AttributeSet nominal = mixed_attributes();
  const AttributeSet boolean = mixed_attributes(true);
  const auto leaf = make_leaf(1, {2.25f, 10.0f}, {2.9f, 0.0f});
  const auto unsampled = make_leaf(0, {1.0f, 0.0f}, {0.0f, 0.0f});
  auto listing = [](const AttributeSet& attributes, const TreeNode* node) {
    return capture([&](std::FILE* out) { print_subtree(out, node, attributes, 0); });
  };
  EXPECT_EQ(listing(nominal, leaf.get()), "no   [2.2, 10.0]  [2, 0]\n");
  EXPECT_EQ(listing(boolean, leaf.get()), "true   [2.2, 10.0]  [2, 0]\n");
  EXPECT_EQ(listing(boolean, unsampled.get()), "false   [1.0, 0.0]  [0, 0]\n");
  EXPECT_EQ(listing(nominal, nullptr), "NULL\n");
}

// Branch 0 prints the test as it stands and branch 1 its opposite. For a boolean the opposite is
// the other value, wet = false, whereas a nominal value test prints shape != round. A nominal
// split names the value of the branch itself.
TEST(PrintSplit, EachKindOnEachBranch) {
  const MixedTree tree = make_mixed_tree();
  struct Case {
    const Split* split;
    int32_t branch;
    const char* expected;
  };
  const Case cases[] = {
      {tree.colour.get(), 0, "colour = red"},
      {tree.colour.get(), 2, "colour = blue"},
      {tree.size.get(), 0, "size <= 2.500000"},
      {tree.size.get(), 1, "size > 2.500000"},
      {tree.wet.get(), 0, "wet = true"},
      {tree.wet.get(), 1, "wet = false"},
      {tree.shape.get(), 0, "shape = round"},
      {tree.shape.get(), 1, "shape != round"},
      {tree.mofn.get(), 0, "2 of {shape=square, wet=true, size <= 4.000000}"},
      {tree.mofn.get(), 1, "NOT 2 of {shape=square, wet=true, size <= 4.000000}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(capture([&](std::FILE* out) { print_split(out, *c.split, tree.attributes, c.branch); }),
              c.expected);
  }
  // The two condition forms not covered above: a real condition that holds above its threshold,
  // and a boolean one that holds on false.
  auto greater = mofn_split(tree.attributes, 1,
                                {real_condition(1, 0.125f, true), value_condition(2, 0, ATTR_BOOLEAN)});
  EXPECT_EQ(format_split(*greater, tree.attributes, 0), "1 of {size > 0.125000, wet=false}");
  // A kind outside the known ones formats as empty text instead of raising an error.
  auto odd = make_split(static_cast<SplitKind>(5), 2, tree.attributes);
  EXPECT_EQ(format_split(*odd, tree.attributes, 0), "");
}

// Splits are pushed from the root down, but each attribute lists its latest constraint first, and
// attributes appear in their own order, not the order of pushing. Branch 1 of the m-of-n split
// adds the negated form of each condition under that condition's attribute. An attribute without
// constraints gets no heading.
TEST(PrintConstraints, ThePathToTheDeepestNodeNewestFirst) {
  const MixedTree tree = make_mixed_tree();
  ConstraintTable table = new_constraint_table(tree.attributes.count);
  EXPECT_EQ(capture([&](std::FILE* out) { print_constraints(out, table, tree.attributes); }), "");
  push_constraint(*tree.colour, 1, table);
  push_constraint(*tree.size, 1, table);
  push_constraint(*tree.wet, 1, table);
  push_constraint(*tree.mofn, 1, table);
  EXPECT_EQ(capture([&](std::FILE* out) { print_constraints(out, table, tree.attributes); }),
            "colour:\n"
            "\tcolour = green\n"
            "size:\n"
            "\tmofn(size > 4.000000)\n"
            "\tsize > 2.500000\n"
            "wet:\n"
            "\tmofn(wet != true)\n"
            "\twet = false\n"
            "shape:\n"
            "\tmofn(shape != square)\n");
}

TEST(PrintConstraint, SingleRecords) {
  const MixedTree tree = make_mixed_tree();
  auto greater = mofn_split(tree.attributes, 1, {real_condition(1, 1.5f, true)});
  struct Case {
    PathConstraint record;
    const char* expected;
  };
  const Case cases[] = {
      {{tree.size.get(), -1, 0}, "\tsize <= 2.500000\n"},
      {{tree.wet.get(), -1, 0}, "\twet = true\n"},
      {{tree.shape.get(), -1, 0}, "\tshape = round\n"},
      {{tree.shape.get(), -1, 1}, "\tshape != round\n"},
      {{tree.colour.get(), -1, 2}, "\tcolour = blue\n"},
      {{tree.mofn.get(), 0, 0}, "\tmofn(shape = square)\n"},
      {{tree.mofn.get(), 1, 0}, "\tmofn(wet = true)\n"},
      {{tree.mofn.get(), 2, 0}, "\tmofn(size <= 4.000000)\n"},
      {{greater.get(), 0, 0}, "\tmofn(size > 1.500000)\n"},
      {{greater.get(), 0, 1}, "\tmofn(size <= 1.500000)\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(capture([&](std::FILE* out) { print_constraint(out, c.record, tree.attributes); }),
              c.expected);
  }
}

TEST(PrintTreeCounts, CountsNodesLeavesAndValues) {
  // Values count tests, not nodes: four splits with one test each and one m-of-n split with three
  // conditions give 4 + 3 = 7.
  const MixedTree tree = make_mixed_tree();
  EXPECT_EQ(capture([&](std::FILE* out) { print_tree_counts(out, tree.root.get(), tree.attributes); }),
            "\tTree has 5 internal nodes, 7 leaves, and 7 values\n");

  auto root = make_leaf(0, {1, 1}, {0, 0});
  // The m-of-n split is shared with the mixed tree, and alone it accounts for all three values.
  make_internal(*root, tree.mofn, nodes(make_leaf(0, {1, 0}, {0, 0}), make_leaf(1, {0, 1}, {0, 0})),
                {0.5f, 0.5f});
  EXPECT_EQ(capture([&](std::FILE* out) { print_tree_counts(out, root.get(), tree.attributes); }),
            "\tTree has 1 internal nodes, 2 leaves, and 3 values\n");
}

}  // namespace
}  // namespace silvix
