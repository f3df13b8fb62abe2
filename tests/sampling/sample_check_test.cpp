/*
 * Checks that an example sent down a tree from the root arrives at the node it was drawn for. An
 * arrival prints nothing; a stray example first writes the constraints, its values, the branches
 * it took and the path to the intended node, then ends the run with a fatal error. The tests build
 * small trees, catch that error with fatal_message and compare the captured text exactly. The
 * constraints are printed from their own table, not from the tree, so a test must record them to
 * see them in the output.
 */
#include "sampling/sample_check.h"

#include <gtest/gtest.h>

#include <memory>

#include "sampling/sampling_report.h"
#include "sampling_test_support.h"
#include "support/captured_output.h"
#include "support/fatal.h"

namespace silvix {
namespace {

using testing::CapturedOutput;
using testing::expand;
using testing::fatal_message;
using testing::make_attribute;
using testing::make_attributes;
using testing::make_example;
using testing::real_split;
using testing::value_split;

class SampleCheckTest : public ::testing::Test {
 protected:
  SampleCheckTest() { constraints.lists.resize(static_cast<size_t>(attributes.count)); }

  AttributeSet attributes = make_attributes(
      make_attribute(ATTR_REAL, "x"), make_attribute(ATTR_NOMINAL, "colour", {"red", "green", "blue"}),
      make_attribute(ATTR_BOOLEAN, "wet"), make_attribute(ATTR_NOMINAL, "class", {"a", "b"}));
  std::unique_ptr<TreeNode> root = std::make_unique<TreeNode>();
  ConstraintTable constraints;
  CapturedOutput output;
  std::FILE* out = output.file();
  SamplingTextObserver text{out};
};

TEST_F(SampleCheckTest, SamplesThatReachTheirNodePassSilently) {
  const Example example = make_example(attributes, {0.7, 1, 1, 0});
  // With the root as the target, the example has arrived before any test is applied.
  check_sample(text, attributes, *root, *root, example, constraints, 0);
  // Two levels down: x > 0.5, then colour != red.
  TreeNode* high = expand(*root, real_split(attributes, 0, 0.5f))[1];
  // Colour 1 is green, so the test for red fails and the example goes to branch 1.
  TreeNode* not_red = expand(*high, value_split(attributes, 1, 0))[1];
  check_sample(text, attributes, *root, *not_red, example, constraints, 3);
  EXPECT_EQ(output.text(), "");
  EXPECT_TRUE(subtree_contains(*root, *not_red));
  EXPECT_FALSE(subtree_contains(*root->children[0], *not_red));
}

TEST_F(SampleCheckTest, StraySamplePrintsTheFullDiagnostic) {
  auto split = real_split(attributes, 0, 0.5f);
  const Split& recorded = *split;
  TreeNode* target = expand(*root, split)[1];
  push_constraint(recorded, 1, constraints);
  // An x of 0.2 takes branch 0, which ends in a leaf other than the target, hence "reached leaf".
  const Example example = make_example(attributes, {0.2, 1, 1, 0});
  EXPECT_EQ(fatal_message([&] { check_sample(text, attributes, *root, *target, example, constraints, 0); }),
            "System Error: problem on example (0) in check_sample: reached leaf");
  EXPECT_EQ(output.text(),
            "\nCONSTRAINTS:\n"
            "x:\n"
            "\tx > 0.500000\n"
            "\nEXAMPLE:\n"
            "0.200000 green true \n\n"
            "\nBRANCH TRACE:\n"
            "x <= 0.500000\n"
            "\n"
            "\nPATH TO NODE:\n"
            "x > 0.500000\n");
}

TEST_F(SampleCheckTest, EmptyBranchIsReportedWithTheLastStepInTheTrace) {
  TreeNode* high = expand(*root, real_split(attributes, 0, 0.5f))[1];
  TreeNode* target = expand(*high, value_split(attributes, 2, 1))[0];
  // Removes only the wet = false child; the target is child 0 and stays valid. No constraint was
  // recorded, so that section of the expected text has a heading and no entries, although the path
  // has two tests.
  high->children[1].reset();
  // wet = false takes the empty branch.
  const Example example = make_example(attributes, {0.9, 2, 0, 0});
  EXPECT_EQ(fatal_message([&] { check_sample(text, attributes, *root, *target, example, constraints, 7); }),
            "System Error: problem on example (7) in check_sample: reached null branch");
  EXPECT_EQ(output.text(),
            "\nCONSTRAINTS:\n"
            "\nEXAMPLE:\n"
            "0.900000 blue false \n\n"
            "\nBRANCH TRACE:\n"
            "x > 0.500000\n"
            "|   wet = false\n"
            "\n"
            "\nPATH TO NODE:\n"
            "x > 0.500000\n"
            "|   wet = true\n");
}

TEST_F(SampleCheckTest, NodeOutsideTheTreeHasNoPath) {
  expand(*root, real_split(attributes, 0, 0.5f));
  // This node was never linked into the tree, so the search from the root cannot find it.
  TreeNode stranger;
  EXPECT_EQ(fatal_message([&] { print_path(out, attributes, *root, stranger); }),
            "System error: couldn't find path in print_path");
}

}  // namespace
}  // namespace silvix
