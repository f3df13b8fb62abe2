/*
 * Checks how a node gets its class weights and majority class from weighted examples, how those
 * weights pass on to its children, and how a node becomes a leaf. A weight vector runs parallel to
 * the example set, one entry for each example, and a list of reached examples is a shortcut past
 * the zero entries that must give the same results. Counting comes before mark_leaf, which only
 * fills in a class that counting left open.
 */
#include "tree/node.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "tree_fixture.h"

namespace silvix {
namespace {

using namespace silvix::testing;

// The examples differ only in their class, which is the last value. The other four are fillers
// that keep each example in line with the mixed attributes.
ExampleSet classed_examples(const std::vector<int32_t>& classes) {
  std::vector<Example> examples;
  for (int32_t klass : classes) {
    examples.push_back(make_example({idx(0), real(0), idx(0), idx(0), idx(klass)}));
  }
  return make_set(std::move(examples));
}

TEST(CountNodeClasses, WeighsClassesAndBreaksTiesLow) {
  const AttributeSet attributes = mixed_attributes();
  const bool use_oracle = false;
  const ExampleSet examples = classed_examples({1, 0, 1, 0, 1});
  TreeNode node;
  // A stale count, put here to show that counting the training examples resets the sample fields
  // to zero.
  node.sample_count = 7.0f;
  count_node_classes(node, examples, attributes, use_oracle, {0.5f, 1.0f, 0.5f, 0.0f, 0.0f});
  // Examples 1 and 3 give class 0 a weight of 1.0 + 0.0, and examples 0, 2 and 4 give class 1 a
  // weight of 0.5 + 0.5 + 0.0. The tie goes to the lower class index.
  EXPECT_EQ(node.class_weight, (std::vector<float>{1.0f, 1.0f}));
  EXPECT_EQ(node.sample_class_count, (std::vector<float>{0.0f, 0.0f}));
  EXPECT_EQ(node.sample_count, 0.0f);
  EXPECT_FLOAT_EQ(node.total_weight, 2.0f);
  EXPECT_EQ(node.majority_class, 0);

  count_node_classes(node, examples, attributes, use_oracle, {1, 0, 1, 0, 0});
  EXPECT_EQ(node.majority_class, 1);
}

TEST(CountNodeClasses, UsesTheOracleLabelsWhenAsked) {
  const AttributeSet attributes = mixed_attributes();
  const bool use_oracle = true;
  ExampleSet examples = classed_examples({0, 0, 0});
  for (int32_t i = 0; i < 3; ++i) {
    examples.examples[static_cast<size_t>(i)].oracle_pending = 0;
    // The oracle says 1, 1, 0 where the set records 0, 0, 0. The expected weights {1, 2} can
    // therefore come only from the oracle's labels, as the recorded ones would give {3, 0}.
    examples.examples[static_cast<size_t>(i)].oracle_class = i == 2 ? 0 : 1;
  }
  TreeNode node;
  count_node_classes(node, examples, attributes, use_oracle, {1, 1, 1});
  EXPECT_EQ(node.class_weight, (std::vector<float>{1.0f, 2.0f}));
  EXPECT_EQ(node.majority_class, 1);
  // The examples are counted before the oracle labels them: an internal error.
  examples.examples[0].oracle_pending = 1;
  EXPECT_THROW(count_node_classes(node, examples, attributes, use_oracle, {1, 1, 1}), FatalError);
}

TEST(CountNodeClasses, ZeroWeightsLeaveNoClassAndMarkLeafInherits) {
  const AttributeSet attributes = mixed_attributes();
  const bool use_oracle = false;
  const ExampleSet examples = classed_examples({1, 0});
  TreeNode parent;
  parent.majority_class = 1;
  TreeNode child;
  count_node_classes(child, examples, attributes, use_oracle, {0.0f, 0.0f});
  EXPECT_EQ(child.majority_class, kNoClass);
  EXPECT_EQ(child.total_weight, 0.0f);

  TreeNode root;
  count_node_classes(root, examples, attributes, use_oracle, {0.0f, 0.0f});
  // Without a parent there is nothing to inherit, so a root that no weight reaches stays at
  // kNoClass. The child below has a parent and takes its class 1.
  mark_leaf(root, nullptr);
  EXPECT_TRUE(root.is_leaf);
  EXPECT_EQ(root.majority_class, kNoClass);
  mark_leaf(child, &parent);
  EXPECT_EQ(child.majority_class, 1);

  TreeNode known;
  known.majority_class = 0;
  // A class that is already known wins over the parent's: 0 stays although the parent has 1.
  mark_leaf(known, &parent);
  EXPECT_EQ(known.majority_class, 0);
}

TEST(CountNodeClasses, ShortWeightVectorIsASystemError) {
  const AttributeSet attributes = mixed_attributes();
  TreeNode node;
  // Two examples with one weight: the vector must cover the whole set, or the count stops with an
  // error.
  EXPECT_THROW(count_node_classes(node, classed_examples({0, 1}), attributes, false,
                                  {1.0f}),
               FatalError);
}

TEST(DistributeWeights, MissingValuesGoEverywhereByFraction) {
  const AttributeSet attributes = mixed_attributes();
  TreeNode node;
  auto split = attribute_split(attributes, SPLIT_REAL, 1, 2);
  split->threshold = 1.0f;
  make_internal(node, split, nodes(make_leaf(0, {1, 0}, {0, 0}), make_leaf(1, {0, 1}, {0, 0})),
                {0.75f, 0.25f});
  const ExampleSet examples =
      make_set({make_example({idx(0), real(0.5f), idx(0), idx(0), idx(0)}),
                make_example({idx(0), real(2.0f), idx(0), idx(0), idx(0)}),
                make_example({idx(0), missing(), idx(0), idx(0), idx(0)}),
                make_example({idx(0), missing(), idx(0), idx(0), idx(0)})});
  const std::vector<float> weights = {1.0f, 0.5f, 2.0f, 0.0f};
  const auto vectors = distribute_weights(node, examples, weights);
  ASSERT_EQ(vectors.size(), 2u);
  // Example 0, at 0.5, goes to the first branch and example 1, at 2.0, to the second, each with
  // its full weight. Example 2 has no value, so its weight 2.0 is split by the fractions into 1.5
  // and 0.5. Example 3 weighs 0 and adds nothing to either.
  EXPECT_EQ(vectors[0], (std::vector<float>{1.0f, 0.0f, 1.5f, 0.0f}));
  EXPECT_EQ(vectors[1], (std::vector<float>{0.0f, 0.5f, 0.5f, 0.0f}));

  // Routing only the reached examples gives the same vectors and the
  // children's own reached examples.
  const std::vector<int32_t> reached = reached_examples(weights, examples.count);
  // Example 3 is left out because its weight is 0.
  EXPECT_EQ(reached, (std::vector<int32_t>{0, 1, 2}));
  std::vector<std::vector<int32_t>> child_reached;
  EXPECT_EQ(distribute_weights(node, examples, weights, &reached, &child_reached), vectors);
  ASSERT_EQ(child_reached.size(), 2u);
  EXPECT_EQ(child_reached[0], reached_examples(vectors[0], examples.count));
  EXPECT_EQ(child_reached[1], reached_examples(vectors[1], examples.count));

  // Each branch's share of the reached examples holds those same weights, a
  // branch of fraction 0 none of the undetermined examples.
  for (const std::vector<float>& fractions : {std::vector<float>{0.75f, 0.25f}, std::vector<float>{1.0f, 0.0f}}) {
    node.branch_fraction = fractions;
    const auto full = distribute_weights(node, examples, weights);
    const std::vector<BranchShare> shares = distribute_reached_weights(node, examples, weights, reached);
    ASSERT_EQ(shares.size(), 2u);
    for (size_t b = 0; b < 2; ++b) {
      EXPECT_EQ(shares[b].reached, reached_examples(full[b], examples.count)) << b;
      std::vector<float> spread(static_cast<size_t>(examples.count), 0.0f);
      // A share is compact: weights[k] belongs to example reached[k], not to example k. Spreading
      // it over a zero vector of full length lets it be compared with the whole scan.
      for (size_t k = 0; k < shares[b].reached.size(); ++k) spread[shares[b].reached[k]] = shares[b].weights[k];
      EXPECT_EQ(spread, full[b]) << b;
    }
  }
  // The node still has the fractions {1, 0} from the last pass of the loop. Example 2, whose value
  // is missing, goes wholly to the first branch, which leaves the second with example 1 alone.
  EXPECT_EQ(distribute_reached_weights(node, examples, weights, reached)[1].reached, (std::vector<int32_t>{1}));
}

TEST(CountNodeClasses, ReachedExamplesCountAsTheWholeScan) {
  const AttributeSet attributes = mixed_attributes();
  const bool use_oracle = false;
  const ExampleSet examples = classed_examples({1, 0, 1, 0, 1, 1});
  // The weights cover a mix of fractions and zeros, a node that nothing reaches, whose list is
  // empty, and a node reached by two examples of one class.
  for (const std::vector<float>& weights :
       {std::vector<float>{0.5f, 1.0f, 0.5f, 0.0f, 0.0f, 0.25f}, std::vector<float>{0, 0, 0, 0, 0, 0},
        std::vector<float>{0, 0, 3.0f, 0, 1.0f, 0}}) {
    TreeNode whole;
    count_node_classes(whole, examples, attributes, use_oracle, weights);
    const std::vector<int32_t> reached = reached_examples(weights, examples.count);
    TreeNode listed;
    count_node_classes(listed, examples, attributes, use_oracle, weights, &reached);
    EXPECT_EQ(listed.class_weight, whole.class_weight);
    EXPECT_EQ(listed.total_weight, whole.total_weight);
    EXPECT_EQ(listed.majority_class, whole.majority_class);
  }
  // A listed example beyond the set is an internal error.
  const std::vector<int32_t> beyond = {7};
  TreeNode node;
  // The weight vector has the right length for six examples, so index 7 is the only thing wrong in
  // this call.
  EXPECT_THROW(count_node_classes(node, examples, attributes, use_oracle, {1, 1, 1, 1, 1, 1}, &beyond),
               FatalError);
}

TEST(CollapseNode, BecomesALeafKeepingItsClassAndReleasingItsSplit) {
  const AttributeSet attributes = mixed_attributes();
  auto root = make_leaf(1, {2, 3}, {0, 4});
  auto split = attribute_split(attributes, SPLIT_NOMINAL, 3, 2);
  // Observes the split without owning it. The test's own pointer is moved into the node next,
  // because a copy kept here would hold the split alive and the expiry check would fail.
  std::weak_ptr<const Split> watch = split;
  make_internal(*root, std::move(split),
                nodes(make_leaf(0, {2, 0}, {0, 0}), make_leaf(1, {0, 3}, {0, 4})), {0.4f, 0.6f});
  collapse_node(*root);
  EXPECT_TRUE(root->is_leaf);
  EXPECT_TRUE(root->children.empty());
  EXPECT_TRUE(root->branch_fraction.empty());
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(root->majority_class, 1);
  EXPECT_EQ(root->class_weight, (std::vector<float>{2, 3}));

  // Also clears the caller's pointer, so no dangling root is left behind.
  free_tree(root);
  EXPECT_EQ(root, nullptr);
}

}  // namespace
}  // namespace silvix
