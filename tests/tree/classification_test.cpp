/*
 * Checks how a tree turns an example into class probabilities, how the best class is picked from
 * them, and how predictions are counted into a matrix. Most tests use a small hand-built tree or a
 * single leaf whose numbers can be followed by hand. The distribution feeds the choice of class,
 * which feeds the counts, from which fidelity and accuracy are the share of matches. A matrix
 * keeps its counts between calls, so a test that reuses one must clear it or expect sums.
 */
#include "tree/classification.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "support/fatal.h"
#include "tree_fixture.h"

namespace silvix {
namespace {

using namespace silvix::testing;

// size <= 1: leaf [3 yes, 1 no] without samples; > 1: leaf [0, 1] with samples [1, 2].
std::unique_ptr<TreeNode> size_tree(const AttributeSet& attributes) {
  auto split = attribute_split(attributes, SPLIT_REAL, 1, 2);
  split->threshold = 1.0f;
  // The root's counts are the sums over its leaves: examples {3 + 0, 1 + 1} and samples {0 + 1, 0
  // + 2}.
  auto root = make_leaf(0, {3, 2}, {1, 2});
  // The branch fractions are given directly and are not worked out from the counts.
  make_internal(*root, split, nodes(make_leaf(0, {3, 1}, {0, 0}), make_leaf(1, {0, 1}, {1, 2})),
                {0.75f, 0.25f});
  return root;
}

// Only the size, at index 1, and the class, in the last place, vary.
Example sized(V size, int32_t klass) {
  return make_example({idx(0), size, idx(0), idx(0), idx(klass)});
}

TEST(TreeClassDistribution, MissingValueSplitsByBranchFraction) {
  const AttributeSet attributes = mixed_attributes();
  const auto root = size_tree(attributes);
  // Stale values and one entry too many: the call must resize the vector and overwrite it, not add
  // to it.
  std::vector<double> distribution = {9.0, 9.0, 9.0};
  tree_class_distribution(*root, sized(missing(), 0), attributes, distribution);
  ASSERT_EQ(distribution.size(), 2u);
  // The first leaf gives 3/4 and 1/4. The second adds its samples, [0 + 1, 1 + 2], and gives 1/4
  // and 3/4. Weighted by the branch fractions, class 0 gets 0.5625 + 0.0625 = 0.625.
  EXPECT_DOUBLE_EQ(distribution[0], 0.75 * 0.75 + 0.25 * 0.25);
  EXPECT_DOUBLE_EQ(distribution[1], 0.75 * 0.25 + 0.25 * 0.75);

  tree_class_distribution(*root, sized(real(3.0f), 0), attributes, distribution);
  EXPECT_DOUBLE_EQ(distribution[0], 0.25);
  EXPECT_DOUBLE_EQ(distribution[1], 0.75);
}

TEST(TreeClassDistribution, EmptyLeafGivesItsMajorityClass) {
  const AttributeSet attributes = mixed_attributes();
  // With no examples and no samples there is nothing to divide by, so the leaf's own class, 1,
  // takes the full probability.
  const auto leaf = make_leaf(1, {0, 0}, {0, 0});
  std::vector<double> distribution;
  tree_class_distribution(*leaf, sized(real(0), 0), attributes, distribution);
  EXPECT_EQ(distribution, (std::vector<double>{0.0, 1.0}));
}

TEST(MostProbableClass, LowestIndexOnTies) {
  AttributeSet attributes = mixed_attributes();
  attributes.class_count = 3;
  EXPECT_EQ(most_probable_class(attributes, {0.2, 0.4, 0.4}), 1);
  EXPECT_EQ(most_probable_class(attributes, {0.5, 0.5, 0.0}), 0);
  EXPECT_EQ(most_probable_class(attributes, {0.1, 0.2, 0.7}), 2);
}

TEST(ClassifyUsingTree, SingleLeafCountsExamplesAndSamplesTogether) {
  const AttributeSet attributes = mixed_attributes();
  // Weights favour class 0, samples even it out: 2 + 0 against 1 + 1, tie -> 0.
  const auto tie = make_leaf(1, {2, 1}, {0, 1});
  // Here 2 + 0 stands against 1 + 2, so class 1 wins although the leaf is labelled 0.
  const auto samples_win = make_leaf(0, {2, 1}, {0, 2});
  const ExampleSet examples = make_set({sized(real(0), 0), sized(real(0), 1), sized(real(0), 1)});
  CountMatrix matrix = new_count_matrix(2);
  classify_using_tree(*tie, examples, attributes, false, matrix);
  // Rows are the predicted class and columns the actual one: all three examples are predicted 0,
  // one rightly and two wrongly.
  EXPECT_EQ(matrix.counts, (std::vector<int32_t>{1, 2, 0, 0}));
  clear_count_matrix(matrix);
  classify_using_tree(*samples_win, examples, attributes, false, matrix);
  EXPECT_EQ(matrix.counts, (std::vector<int32_t>{0, 0, 1, 2}));
}

TEST(ClassifyUsingTree, VectorClassEndsTheRun) {
  AttributeSet attributes = mixed_attributes();
  // The class is the last attribute, so this makes it a vector.
  attributes.attributes.back().type = ATTR_VECTOR;
  const auto leaf = make_leaf(0, {1, 0}, {0, 0});
  CountMatrix matrix = new_count_matrix(2);
  EXPECT_EQ(fatal_message([&] {
              classify_using_tree(*leaf, make_set({sized(real(0), 0)}), attributes, false, matrix);
            }),
            "system error: tried to use classify_using_tree for class vectors");
}

TEST(Fidelity, ComparesWithTheOracleAndAccumulatesInAGivenMatrix) {
  const AttributeSet attributes = mixed_attributes();
  const auto root = size_tree(attributes);
  // Tree: small -> yes (0), large -> no (1). Own classes all 0.
  ExampleSet examples = make_set({sized(real(0.5f), 0), sized(real(2.0f), 0), sized(real(2.0f), 0),
                                  sized(real(0.5f), 0)});
  // The last example carries a stored label that overrides the oracle.
  examples.examples[3].oracle_pending = 0;
  // The tree says 0 for this small example and the oracle function would agree. The stored 1 makes
  // it the one mismatch, hence 3 of 4.
  examples.examples[3].oracle_class = 1;
  const Oracle oracle = [](const Example& example, const AttributeSet&) {
    return example.values[1].real > 1.0f ? 1 : 0;
  };
  EXPECT_DOUBLE_EQ(tree_fidelity(*root, examples, attributes, oracle, nullptr), 0.75);

  CountMatrix matrix = new_count_matrix(2);
  EXPECT_DOUBLE_EQ(tree_fidelity(*root, examples, attributes, oracle, &matrix), 0.75);
  EXPECT_EQ(matrix.counts, (std::vector<int32_t>{1, 1, 0, 2}));
  // Not cleared: the counts and the share accumulate.
  EXPECT_DOUBLE_EQ(tree_fidelity(*root, examples, attributes, oracle, &matrix), 1.5);
  // Two calls of four examples each. Six matches over the four examples of one call give the 1.5
  // above.
  EXPECT_EQ(matrix_total(matrix), 8);
}

TEST(Accuracy, UsesTheExamplesOwnClasses) {
  const AttributeSet attributes = mixed_attributes();
  const auto root = size_tree(attributes);
  // Predicted 0, 1 and 0 against the classes 0, 0 and 1, so only the first is right.
  const ExampleSet examples =
      make_set({sized(real(0.5f), 0), sized(real(2.0f), 0), sized(missing(), 1)});
  CountMatrix matrix = new_count_matrix(2);
  // The missing size goes 0.625 / 0.375 to class 0.
  EXPECT_DOUBLE_EQ(tree_accuracy(*root, examples, attributes, &matrix), 1.0 / 3.0);
  EXPECT_EQ(matrix.counts, (std::vector<int32_t>{1, 1, 1, 0}));
}

}  // namespace
}  // namespace silvix
