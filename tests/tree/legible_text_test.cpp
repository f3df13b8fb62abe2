// The legible texts of a tree: listing, tests, rules and drawing.
#include <gtest/gtest.h>

#include "mixed_tree.h"
#include "support/captured_output.h"
#include "tree/drawing.h"
#include "tree/printing.h"
#include "tree/rules.h"

namespace silvix {
namespace {

using namespace silvix::testing;

// Decimals of -1 ask for no rounding, so a threshold is written with as many digits as it takes to
// read back as the same float. A default TreeText{} stands for the classic style in the tests
// below.
const TreeText kLegible{TREE_TEXT_LEGIBLE, -1};

// The mixed tree with thresholds that six decimals would blur.
MixedTree blurred_tree() {
  // The named splits are the same objects that the nodes hold, so changing a threshold here
  // changes the tree. Six decimals would show these two as 73.900002 and 0.049230.
  MixedTree tree = make_mixed_tree();
  tree.size->threshold = 73.9f;
  tree.mofn->conditions[2].threshold = 0.04923f;
  return tree;
}

TEST(LegibleText, ListsTheTreeWithALegendShortNumbersAndWholeCounts) {
  const MixedTree tree = blurred_tree();
  // Each leaf line gives the class, then the training weights by class, then the sample counts by
  // class, in the order the legend names them. Whole numbers lose their decimals, while 1.2 keeps
  // one.
  EXPECT_EQ(capture([&](std::FILE* out) { print_listing(out, tree.root.get(), tree.attributes, kLegible); }),
            "leaf: class  [training cases of each class: yes, no]  [samples of each class: yes, no]\n"
            "\n"
            "colour = red: yes   [3, 1]  [2.9, 0]\n"
            "colour = green: \n"
            "|   size <= 73.9: no   [0.5, 4]  [0, 12]\n"
            "|   size > 73.9: \n"
            "|   |   wet = true: yes   [2, 0]  [0, 0]\n"
            "|   |   wet = false: \n"
            "|   |   |   at least 2 of {shape = square, wet = true, size <= 0.04923}: no   [0, 1]  [3, 5]\n"
            "|   |   |   fewer than 2 of {shape = square, wet = true, size <= 0.04923}: yes   [1, 0]  [0, 0]\n"
            "colour = blue: \n"
            "|   shape = round: yes   [1.2, 0]  [0, 0]\n"
            "|   shape != round: no   [0, 1]  [0, 0]\n");
  // The classic listing has no legend.
  EXPECT_EQ(capture([&](std::FILE* out) { print_listing(out, tree.root.get(), tree.attributes, TreeText{}); }),
            capture([&](std::FILE* out) { print_subtree(out, tree.root.get(), tree.attributes, 0); }));
  // A tree that is a single leaf has no test to print, so its line starts with the class. The
  // weight 2.25 lies exactly halfway between two one-decimal texts and comes out as 2.2, the even
  // digit.
  const auto leaf = make_leaf(1, {2.25f, 10.0f}, {3.0f, 0.0f});
  EXPECT_EQ(capture([&](std::FILE* out) { print_listing(out, leaf.get(), mixed_attributes(true), kLegible); }),
            "leaf: class  [training cases of each class: false, true]  [samples of each class: false, true]\n"
            "true   [2.2, 10]  [3, 0]\n");
}

TEST(LegibleText, EachKindOfTestOnEachBranch) {
  const MixedTree tree = blurred_tree();
  const AttributeSet& a = tree.attributes;
  auto one_real = mofn_split(a, 1, {real_condition(1, 0.1f, true)});
  // Value 0 of a boolean attribute is false, so this condition reads wet = false, and its failing
  // branch reads wet = true rather than using !=.
  auto one_boolean = mofn_split(a, 1, {value_condition(2, 0, ATTR_BOOLEAN)});
  auto one_nominal = mofn_split(a, 1, {value_condition(3, 1)});
  // Asks for two of a single condition, which can never hold. It must keep the "at least 2 of"
  // form, because the shortcut to the bare condition is right only when one condition of one is
  // needed.
  auto two_of_one = mofn_split(a, 2, {value_condition(3, 1)});
  struct Case {
    const Split* split;
    // For a nominal split the branch is the index of the value, so branch 1 of colour is green.
    // For the other kinds branch 0 is where the test holds and branch 1 where it fails. The
    // legible style words the failure by turning the test round: <= becomes >, = becomes !=, and
    // "at least" becomes "fewer than". The classic style puts NOT before an M-of-N test.
    int32_t branch;
    TreeText text;
    const char* expected;
  };
  const Case cases[] = {
      {tree.colour.get(), 1, kLegible, "colour = green"},
      {tree.size.get(), 0, kLegible, "size <= 73.9"},
      {tree.size.get(), 1, kLegible, "size > 73.9"},
      {tree.size.get(), 1, TreeText{TREE_TEXT_LEGIBLE, 0}, "size > 74"},
      {tree.size.get(), 1, TreeText{}, "size > 73.900002"},
      {tree.wet.get(), 1, kLegible, "wet = false"},
      {tree.shape.get(), 1, kLegible, "shape != round"},
      {tree.mofn.get(), 0, kLegible, "at least 2 of {shape = square, wet = true, size <= 0.04923}"},
      {tree.mofn.get(), 1, kLegible, "fewer than 2 of {shape = square, wet = true, size <= 0.04923}"},
      {tree.mofn.get(), 1, TreeText{}, "NOT 2 of {shape=square, wet=true, size <= 0.049230}"},
      // One condition of which one must hold reads as the condition.
      {one_real.get(), 0, kLegible, "size > 0.1"},
      {one_real.get(), 1, kLegible, "size <= 0.1"},
      {one_real.get(), 1, TreeText{}, "NOT 1 of {size > 0.100000}"},
      {one_boolean.get(), 0, kLegible, "wet = false"},
      {one_boolean.get(), 1, kLegible, "wet = true"},
      {one_nominal.get(), 0, kLegible, "shape = square"},
      {one_nominal.get(), 1, kLegible, "shape != square"},
      {two_of_one.get(), 0, kLegible, "at least 2 of {shape = square}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_split(*c.split, a, c.branch, c.text), c.expected) << c.expected;
  }
}

TEST(LegibleText, RulesWithShortNumbersAndCounts) {
  const MixedTree tree = blurred_tree();
  // Each pair in brackets is the share of the rule's own class over the total at the leaf. The
  // leaf of rule 2 holds weights [0.5, 4] and predicts no, hence 4/4.5. Rule 4 has samples [3, 5],
  // hence 5/8.
  EXPECT_EQ(tree_rules(*tree.root, tree.attributes, kLegible),
            "Rule 1: if colour = red then yes  [3/4 cases, 2.9/2.9 samples]\n"
            "Rule 2: if colour = green and size <= 73.9 then no  [4/4.5 cases, 12/12 samples]\n"
            "Rule 3: if colour = green and size > 73.9 and wet = true then yes  [2/2 cases, 0/0 samples]\n"
            "Rule 4: if colour = green and size > 73.9 and wet = false and at least 2 of {shape = square, "
            "wet = true, size <= 0.04923} then no  [1/1 cases, 5/8 samples]\n"
            "Rule 5: if colour = green and size > 73.9 and wet = false and fewer than 2 of {shape = square, "
            "wet = true, size <= 0.04923} then yes  [1/1 cases, 0/0 samples]\n"
            "Rule 6: if colour = blue and shape = round then yes  [1.2/1.2 cases, 0/0 samples]\n"
            "Rule 7: if colour = blue and shape != round then no  [1/1 cases, 0/0 samples]\n");
  // The same rules as separate parts, one for each leaf in the order of the text above. Indices
  // start at 0, so rules[3] is the one printed as Rule 4.
  const std::vector<LeafRule> rules = leaf_rules(*tree.root, tree.attributes, kLegible);
  ASSERT_EQ(rules.size(), 7u);
  EXPECT_EQ(rules[3].conditions, (std::vector<std::string>{"colour = green", "size > 73.9", "wet = false",
                                                            "at least 2 of {shape = square, wet = true, "
                                                            "size <= 0.04923}"}));
  EXPECT_EQ(rules[3].klass, 1);
  // The leaf is a pointer into the tree, so the tree must outlive the rules. The path follows the
  // conditions: green is child 1, size > 73.9 is child 1, wet = false is child 1, and the M-of-N
  // test holds in child 0.
  EXPECT_EQ(rules[3].leaf, tree.root->children[1]->children[1]->children[1]->children[0].get());
  EXPECT_DOUBLE_EQ(rules[3].class_samples, 5.0);
  EXPECT_DOUBLE_EQ(rules[3].samples, 8.0);
  // The caller supplies the printed number, which starts at 1 while the index starts at 0.
  EXPECT_EQ(rule_text(rules[1], 2, tree.attributes), "Rule 2: if colour = green and size <= 73.9 then no  "
                                                      "[4/4.5 cases, 12/12 samples]");
}

TEST(LegibleText, DrawsTheLegibleTests) {
  const MixedTree tree = blurred_tree();
  const std::string graph = capture([&](std::FILE* out) { write_graph(out, *tree.root, tree.attributes, kLegible); });
  // Node numbers follow pre-order: n0 is the root, n1 the red leaf, n2 the size test, n3 its leaf,
  // n4 the wet test, n5 its leaf and n6 the M-of-N test. Only these two lines are searched for,
  // since the shape of the whole graph does not depend on the text style.
  EXPECT_NE(graph.find("\tn2 [color=blue,label=\"size <= 73.9\",shape=box];\n"), std::string::npos) << graph;
  EXPECT_NE(graph.find("\tn6 [color=blue,label=\"at least 2 of {shape = square, wet = true, size <= 0.04923}\","
                       "shape=box];\n"),
            std::string::npos)
      << graph;
}

TEST(LegibleText, BoxLinesAndEdgeLabels) {
  const MixedTree tree = blurred_tree();
  const AttributeSet& a = tree.attributes;
  auto one_real = mofn_split(a, 1, {real_condition(1, 0.1f, true)});
  struct Case {
    const Split* split;
    TreeText text;
    // An M-of-N test takes a heading line and then one line for each condition, while a plain
    // test, or one condition of which one must hold, takes a single line.
    std::vector<std::string> lines;
    // Edges carry the value names for a nominal split and true or false for the rest. They are the
    // same in both styles, as branch_labels is given no TreeText.
    std::vector<std::string> edges;
  };
  const Case cases[] = {
      {tree.colour.get(), kLegible, {"colour"}, {"red", "green", "blue"}},
      {tree.size.get(), kLegible, {"size <= 73.9"}, {"true", "false"}},
      {tree.size.get(), TreeText{}, {"size <= 73.900002"}, {"true", "false"}},
      {tree.shape.get(), kLegible, {"shape = round"}, {"true", "false"}},
      {tree.mofn.get(), kLegible, {"at least 2 of", "shape = square", "wet = true", "size <= 0.04923"},
       {"true", "false"}},
      {tree.mofn.get(), TreeText{}, {"2 of", "shape=square", "wet=true", "size <= 0.049230"}, {"true", "false"}},
      {one_real.get(), kLegible, {"size > 0.1"}, {"true", "false"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_lines(*c.split, a, c.text), c.lines) << c.lines.front();
    // The first line labels a failure, so every case needs at least one line.
    EXPECT_EQ(branch_labels(*c.split, a), c.edges) << c.lines.front();
  }
}

}  // namespace
}  // namespace silvix
