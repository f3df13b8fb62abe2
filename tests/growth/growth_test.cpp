#include "growth/growth.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/random.h"
#include "growth/trace_report.h"
#include "growth/tree_sizes.h"
#include "growth_fixtures.h"
#include "sampling/distributions.h"
#include "sampling/sampler.h"
#include "search/candidates.h"
#include "support/captured_output.h"
#include "support/splits.h"
#include "tree/constraints.h"
#include "tree/node.h"
#include "tree/split.h"

namespace silvix {
namespace {

using testing::CapturedOutput;

using growth_test::boolean_examples;
using growth_test::boolean_problem;
using growth_test::unit_weights;

// Growth without sampling over a boolean problem whose training examples the
// oracle "a and b" labels.
struct GrowthFixture {
  explicit GrowthFixture(const std::vector<std::vector<int>>& rows)
      : attributes(boolean_problem(2)), training(boolean_examples(rows)), weights(unit_weights(training)) {
    determine_attribute_distributions(attributes, training, weights);
    options.use_oracle = true;
    oracle.label = growth_test::conjunction_oracle();
  }

  std::unique_ptr<TreeNode> grow(int32_t size_limit, const std::string& progress = "") {
    TextObserver observer(output.file(), progress);
    Extraction extraction(attributes, training, weights, test, validation, options, oracle, random, observer);
    label_with_oracle(training, attributes, extraction.oracle);
    extraction.candidates = make_candidate_splits(attributes, search_settings(extraction.options));
    extraction.constraints = new_constraint_table(attributes.count);
    return grow_best_first(extraction, size_limit).tree;
  }

  AttributeSet attributes;
  ExampleSet training;
  ExampleSet test;
  ExampleSet validation;
  std::vector<float> weights;
  InductionOptions options;
  OracleInForce oracle;
  RandomState random;
  CapturedOutput output;
};

// Five false cases with a = false, two (a, not b) and three (a, b): the root
// predicts false; splitting on a changes that for a = true (fidelity 0.7 to
// 0.8), then splitting that child on b makes the tree exact.
const std::vector<std::vector<int>> kConjunctionRows = {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 1, 0},
                                                        {0, 1, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 1},
                                                        {1, 1, 1}, {1, 1, 1}};

TEST(GrowBestFirst, SizeLimitZeroLeavesTheRootAlone) {
  for (int32_t limit : {0, -3}) {
    GrowthFixture fixture(kConjunctionRows);
    fixture.options.validation_stop = 1;
    std::unique_ptr<TreeNode> root = fixture.grow(limit);
    EXPECT_TRUE(root->is_leaf);
    EXPECT_EQ(root->expansion_order, 0);
    EXPECT_EQ(fixture.output.text(),
              "INSERTING NODE WITH PRIORITY 0.300 INTO QUEUE\n"
              "\nSTOPPING CRITERIA MET:\n"
              "\tsize limit reached\n"
              "BEST TREE HAS 0 NODES\n");
  }
}

TEST(GrowBestFirst, GrowsUntilTheQueueIsEmpty) {
  GrowthFixture fixture(kConjunctionRows);
  std::unique_ptr<TreeNode> root = fixture.grow(100);
  ASSERT_FALSE(root->is_leaf);
  EXPECT_EQ(root->expansion_order, 1);
  EXPECT_EQ(root->split->attribute, 0);
  const TreeNode& a_true = *root->children[0];
  ASSERT_FALSE(a_true.is_leaf);
  EXPECT_EQ(a_true.expansion_order, 2);
  EXPECT_EQ(a_true.split->attribute, 1);
  EXPECT_EQ(fixture.output.text(),
            "INSERTING NODE WITH PRIORITY 0.300 INTO QUEUE\n"
            "REMOVING NODE WITH PRIORITY 0.300 FROM QUEUE\n\n"
            "INSERTING NODE WITH PRIORITY 0.200 INTO QUEUE\n"
            "REMOVING NODE WITH PRIORITY 0.200 FROM QUEUE\n\n"
            "\nSTOPPING CRITERIA MET:\n"
            "\tqueue empty\n");
}

TEST(GrowBestFirst, SizeLimitAndQueueEmptyCanBothBeReported) {
  GrowthFixture fixture(kConjunctionRows);
  std::unique_ptr<TreeNode> root = fixture.grow(2);
  EXPECT_NE(fixture.output.text().find("\nSTOPPING CRITERIA MET:\n\tsize limit reached\n\tqueue empty\n"),
            std::string::npos);
}

TEST(GrowBestFirst, PatienceStopsAfterTooSmallAGain) {
  GrowthFixture fixture(kConjunctionRows);
  fixture.options.patience_threshold = 0.5f;
  fixture.options.patience_counter = 1;
  std::unique_ptr<TreeNode> root = fixture.grow(100);
  ASSERT_FALSE(root->is_leaf);
  EXPECT_TRUE(root->children[0]->is_leaf);
  EXPECT_EQ(fixture.output.text(),
            "INSERTING NODE WITH PRIORITY 0.300 INTO QUEUE\n"
            "REMOVING NODE WITH PRIORITY 0.300 FROM QUEUE\n\n"
            "INSERTING NODE WITH PRIORITY 0.200 INTO QUEUE\n"
            "Stopping patience reached: last fidelity = 0.700000, this fidelity = 0.800000\n"
            "\nSTOPPING CRITERIA MET:\n"
            "\tpatience reached\n");
}

TEST(GrowBestFirst, PatienceNeedsConsecutiveSmallGains) {
  GrowthFixture fixture(kConjunctionRows);
  fixture.options.patience_threshold = 0.5f;
  fixture.options.patience_counter = 2;
  std::unique_ptr<TreeNode> root = fixture.grow(100);
  EXPECT_FALSE(root->children[0]->is_leaf);
  EXPECT_NE(fixture.output.text().find("Stopping patience reached: last fidelity = 0.800000, "
                                       "this fidelity = 1.000000\n"),
            std::string::npos);
}

TEST(GrowBestFirst, PatienceCountsOnlyExpansionsThatChangePredictions) {
  // The root predicts false; its first split leaves both children false (no
  // change, no patience test, no star), the second makes the tree exact.
  GrowthFixture fixture({{1, 1, 1}, {1, 1, 1}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0},
                         {0, 1, 0}, {0, 0, 0}, {0, 0, 0}});
  fixture.options.patience_threshold = 0.5f;
  fixture.options.patience_counter = 1;
  const std::string path = ::testing::TempDir() + "growth_patience_progress.tsv";
  std::unique_ptr<TreeNode> root = fixture.grow(100, path);
  std::FILE* file = std::fopen(path.c_str(), "r");
  ASSERT_NE(file, nullptr);
  std::string text;
  int c;
  while ((c = std::fgetc(file)) != EOF) text.push_back(static_cast<char>(c));
  std::fclose(file);
  std::remove(path.c_str());

  ASSERT_FALSE(root->is_leaf);
  ASSERT_FALSE(root->children[0]->is_leaf);
  EXPECT_EQ(fixture.output.text(),
            "INSERTING NODE WITH PRIORITY 0.200 INTO QUEUE\n"
            "REMOVING NODE WITH PRIORITY 0.200 FROM QUEUE\n\n"
            "INSERTING NODE WITH PRIORITY 0.200 INTO QUEUE\n"
            "REMOVING NODE WITH PRIORITY 0.200 FROM QUEUE\n\n"
            "Stopping patience reached: last fidelity = 0.800000, this fidelity = 1.000000\n"
            "\nSTOPPING CRITERIA MET:\n"
            "\tpatience reached\n"
            "\tqueue empty\n");
  // The chosen tests' gains: a over all ten cases (two true of ten, both with
  // a; b splits as well and is behind a), then b over the five with a.
  const std::string first_gain = "0.236453";
  const std::string second_gain = "0.970951";
  EXPECT_EQ(text,
            "nodes\ttrain fidelity\ttrain accuracy\tlast gain\tchanged\n\n"
            "0\t0.800000\t0.800000\n"
            "1\t0.800000\t0.800000\t" +
                first_gain +
                "\n"
                "2\t1.000000\t1.000000\t" +
                second_gain + "\t*\n");
}

TEST(GrowBestFirst, ValidationStopCutsBackToTheBestSize) {
  GrowthFixture fixture(kConjunctionRows);
  fixture.options.validation_stop = 1;
  // Only false cases where the one-split tree is wrong on (a, not b): the
  // root alone is as good as the full tree, and the smallest best size wins.
  fixture.validation = boolean_examples({{0, 0, 0}, {1, 0, 0}});
  std::unique_ptr<TreeNode> root = fixture.grow(100);
  EXPECT_TRUE(root->is_leaf);
  EXPECT_NE(fixture.output.text().find("\tqueue empty\nBEST TREE HAS 0 NODES\n"), std::string::npos);

  // Tracked on the training set the full tree is best.
  GrowthFixture on_training(kConjunctionRows);
  on_training.options.validation_stop = 1;
  root = on_training.grow(100);
  EXPECT_FALSE(root->children[0]->is_leaf);
  EXPECT_NE(on_training.output.text().find("BEST TREE HAS 2 NODES\n"), std::string::npos);
}

TEST(GrowBestFirst, WritesTheProgressTable) {
  GrowthFixture fixture(kConjunctionRows);
  fixture.test = boolean_examples({{1, 0, 0}, {1, 1, 1}});
  const std::string path = ::testing::TempDir() + "growth_progress.tsv";
  std::unique_ptr<TreeNode> root = fixture.grow(100, path);
  std::FILE* file = std::fopen(path.c_str(), "r");
  ASSERT_NE(file, nullptr);
  std::string text;
  int c;
  while ((c = std::fgetc(file)) != EOF) text.push_back(static_cast<char>(c));
  std::fclose(file);
  std::remove(path.c_str());
  // The chosen tests' gains: a over all ten cases, then b over the five with a.
  const std::string first_gain = "0.395816";
  const std::string second_gain = "0.970951";
  EXPECT_EQ(text,
            "nodes\ttrain fidelity\ttrain accuracy\ttest fidelity\ttest accuracy\tlast gain\tchanged\n\n"
            "0\t0.700000\t0.700000\t0.500000\t0.500000\n"
            "1\t0.800000\t0.800000\t0.500000\t0.500000\t" +
                first_gain +
                "\t*\n"
                "2\t1.000000\t1.000000\t1.000000\t1.000000\t" +
                second_gain + "\t*\n");
}

TEST(ProgressTable, FormatsHeaderAndRows) {
  CapturedOutput output;
  write_progress_header(output.file(), true, false);
  ProgressRow row;
  row.nodes = 3;
  row.train_fidelity = 0.5;
  row.train_accuracy = 0.25;
  row.has_validation = true;
  row.valid_fidelity = 1.0;
  row.valid_accuracy = 0.75;
  write_progress_row(output.file(), row);
  row.after_expansion = true;
  row.last_gain = 0.125f;
  write_progress_row(output.file(), row);
  EXPECT_EQ(output.text(),
            "nodes\ttrain fidelity\ttrain accuracy\tvalid fidelity\tvalid accuracy\tlast gain\tchanged\n\n"
            "3\t0.500000\t0.250000\t1.000000\t0.750000\n"
            "3\t0.500000\t0.250000\t1.000000\t0.750000\t0.125000\n");
}

// root (a) -> branch 1 -> inner (b) -> branch 0 -> leaf; root's branch 0 and
// inner's branch 1 are leaves.
struct HandTree {
  HandTree() : attributes(boolean_problem(2)) {
    root.is_leaf = false;
    root.split = testing::value_split(attributes, 0, 1);
    root.branch_fraction = {0.5f, 0.5f};
    root.expansion_order = 1;
    root.children.push_back(std::make_unique<TreeNode>());
    root.children.push_back(std::make_unique<TreeNode>());
    for (int i = 0; i < 2; ++i) {
      root.children[i]->parent = &root;
      root.children[i]->branch = i;
    }
    inner = root.children[1].get();
    inner->is_leaf = false;
    inner->expansion_order = 2;
    inner->split = testing::value_split(attributes, 1, 1);
    inner->branch_fraction = {0.5f, 0.5f};
    inner->children.push_back(std::make_unique<TreeNode>());
    inner->children.push_back(std::make_unique<TreeNode>());
    for (int i = 0; i < 2; ++i) {
      inner->children[i]->parent = inner;
      inner->children[i]->branch = i;
    }
    leaf = inner->children[0].get();
  }
  AttributeSet attributes;
  TreeNode root;
  TreeNode* inner;
  TreeNode* leaf;
};

TEST(PathConstraints, PushRecordsThePathAndPopUndoesIt) {
  HandTree tree;
  ConstraintTable table = new_constraint_table(tree.attributes.count);
  push_path_constraints(*tree.leaf, table);
  ASSERT_EQ(table.lists[0].size(), 1u);
  EXPECT_EQ(table.lists[0][0].split, tree.root.split.get());
  EXPECT_EQ(table.lists[0][0].branch, 1);
  ASSERT_EQ(table.lists[1].size(), 1u);
  EXPECT_EQ(table.lists[1][0].split, tree.inner->split.get());
  EXPECT_EQ(table.lists[1][0].branch, 0);
  EXPECT_TRUE(table.lists[2].empty());

  pop_path_constraints(*tree.leaf, table);
  for (const auto& list : table.lists) EXPECT_TRUE(list.empty());

  // The root has no path.
  push_path_constraints(tree.root, table);
  for (const auto& list : table.lists) EXPECT_TRUE(list.empty());

  // Two tests of one attribute: the pushes go from the node upwards, so the
  // root's test is the newest record of the list.
  auto on_a = std::make_shared<Split>(*tree.inner->split);
  on_a->attribute = 0;
  tree.inner->split = on_a;
  push_path_constraints(*tree.leaf, table);
  ASSERT_EQ(table.lists[0].size(), 2u);
  EXPECT_EQ(table.lists[0].front().split, tree.inner->split.get());
  EXPECT_EQ(table.lists[0].back().split, tree.root.split.get());
  pop_path_constraints(*tree.leaf, table);
  for (const auto& list : table.lists) EXPECT_TRUE(list.empty());
}

// A node is offered no test its path makes: the path's tests are dropped
// from its candidates, the others keep their order, and the tree's splits are
// left as they are.
TEST(PathTests, AreTheAncestorsTestsAndLeaveTheCandidates) {
  HandTree tree;
  EXPECT_TRUE(path_tests(tree.root).empty());
  EXPECT_EQ(path_tests(*tree.inner), (std::vector<const Split*>{tree.root.split.get()}));
  EXPECT_EQ(path_tests(*tree.leaf),
            (std::vector<const Split*>{tree.inner->split.get(), tree.root.split.get()}));

  auto first = make_split(SPLIT_VALUE, 2, tree.attributes);
  auto second = make_split(SPLIT_VALUE, 2, tree.attributes);
  SplitList candidates = {first, tree.root.split, second, tree.inner->split};
  drop_used_tests(candidates, path_tests(*tree.inner));
  EXPECT_EQ(candidates, (SplitList{first, second, tree.inner->split}));
  drop_used_tests(candidates, path_tests(*tree.leaf));
  EXPECT_EQ(candidates, (SplitList{first, second}));
  drop_used_tests(candidates, path_tests(tree.root));
  EXPECT_EQ(candidates, (SplitList{first, second}));
  EXPECT_EQ(tree.inner->split->attribute, 1);
}

TEST(PruneToSize, KeepsTheFirstExpansions) {
  HandTree tree;
  prune_to_size(tree.root, 2);
  EXPECT_FALSE(tree.inner->is_leaf);
  prune_to_size(tree.root, 1);
  EXPECT_FALSE(tree.root.is_leaf);
  EXPECT_TRUE(tree.inner->is_leaf);
  EXPECT_TRUE(tree.inner->children.empty());
  prune_to_size(tree.root, 0);
  EXPECT_TRUE(tree.root.is_leaf);
  EXPECT_TRUE(tree.root.children.empty());
}

}  // namespace
}  // namespace silvix

namespace silvix {
namespace {

// Three false cases of each of (0, 0) and (1, 0), two of (0, 1) and (1, 1):
// the first split predicts false on both sides, and only the second, below
// it, makes a true leaf, so simplification takes the first split back unless
// the second follows.
const std::vector<std::vector<int>> kHiddenConjunctionRows = {
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 1, 0},
    {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 1}, {1, 1, 1}};

TEST(GrowBestFirst, SizeLimitsCountTheGrownOrTheSimplifiedTree) {
  struct Case {
    SizeLimits counted;
    int32_t size_limit;
    int32_t leaf_limit;
    int32_t simplified_internal;
    const char* stop;
  };
  const Case cases[] = {
      // As grown: one expansion, which simplification takes back.
      {SIZE_LIMITS_GROWN, 1, 0, 0, "\tsize limit reached\n"},
      {SIZE_LIMITS_GROWN, 2, 0, 2, "\tsize limit reached\n\tqueue empty\n"},
      {SIZE_LIMITS_GROWN, 100, 2, 0, "\tleaf limit reached\n"},
      // Simplified: the second expansion would make two internal nodes at
      // once, so with a limit of 1 it is undone and the leaves run out.
      {SIZE_LIMITS_SIMPLIFIED, 1, 0, 0, "\tqueue empty\n"},
      {SIZE_LIMITS_SIMPLIFIED, 2, 0, 2, "\tsize limit reached\n\tqueue empty\n"},
      {SIZE_LIMITS_SIMPLIFIED, 100, 3, 2, "\tleaf limit reached\n\tqueue empty\n"},
      {SIZE_LIMITS_SIMPLIFIED, 100, 2, 0, "\tqueue empty\n"},
  };
  for (const Case& c : cases) {
    GrowthFixture fixture(kHiddenConjunctionRows);
    fixture.options.size_limits = c.counted;
    fixture.options.max_leaf_nodes = c.leaf_limit;
    std::unique_ptr<TreeNode> root = fixture.grow(c.size_limit);
    const TreeSize simplified = simplified_size(*root);
    EXPECT_EQ(simplified.internal_nodes, c.simplified_internal) << c.size_limit << " " << c.leaf_limit;
    const std::string text = fixture.output.text();
    EXPECT_NE(text.find(std::string("\nSTOPPING CRITERIA MET:\n") + c.stop), std::string::npos) << text;
    // Simplified limits tell the size of the tree that stays after each expansion.
    EXPECT_EQ(text.find("SIMPLIFIED TREE HAS") != std::string::npos, c.counted == SIZE_LIMITS_SIMPLIFIED)
        << text;
  }
}

TEST(GrowBestFirst, AnUndoneExpansionLeavesTheQueueAndTheTree) {
  GrowthFixture fixture(kHiddenConjunctionRows);
  fixture.options.size_limits = SIZE_LIMITS_SIMPLIFIED;
  std::unique_ptr<TreeNode> root = fixture.grow(1);
  // The first expansion stands (it counts 0 once simplified), the second is undone.
  ASSERT_FALSE(root->is_leaf);
  EXPECT_EQ(last_expansion(*root), 1);
  for (const auto& child : root->children) EXPECT_TRUE(child->is_leaf);
  EXPECT_EQ(simplified_size(*root).leaves, 1);
}

}  // namespace
}  // namespace silvix
