/*
 * Exercises the growth of a single tree node: counting samples into it, deciding by sampling
 * whether it is pure, and splitting it into children that become final leaves or queue entries.
 * The usual setup builds an ExpansionFixture, calls start() for an Extraction with candidates and
 * constraint lists, then make_root(), in that order because make_root() reads the extraction. The
 * oracles follow simple fixed rules, so expected counts can be worked out by hand even where
 * samples are drawn at random. Several checks watch shared state that an expansion must put back
 * or leave alone: candidate list, constraint lists and random state.
 */
#include "growth/expansion.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/random.h"
#include "growth/trace_report.h"
#include "growth_fixtures.h"
#include "sampling/distributions.h"
#include "sampling/sampler.h"
#include "search/candidates.h"
#include "support/captured_output.h"
#include "tree/constraints.h"
#include "tree/node.h"
#include "tree/split.h"

namespace silvix {
namespace {

using testing::CapturedOutput;

using growth_test::boolean_examples;
using growth_test::boolean_problem;
using growth_test::unit_weights;

// An extraction over a boolean problem, without sampling unless a test turns
// it on.
struct ExpansionFixture {
  // Members are initialised in declaration order, so training has to stay declared before weights,
  // which takes its length from it.
  ExpansionFixture(int inputs, const std::vector<std::vector<int>>& rows)
      : attributes(boolean_problem(inputs)), training(boolean_examples(rows)), weights(unit_weights(training)) {
    determine_attribute_distributions(attributes, training, weights);
  }

  // With the default, empty oracle the labelling step is skipped even if use_oracle is set, which
  // lets a test supply labelled samples itself. Calling start() again replaces the extraction, so
  // references returned earlier then dangle.
  Extraction& start(const InductionOptions& options, const Oracle& oracle = Oracle()) {
    extraction = std::make_unique<Extraction>(attributes, training, weights, empty, empty, options,
                                              OracleInForce{oracle}, random, text);
    // As the driver does, the oracle labels the training examples first.
    if (options.use_oracle && oracle) label_with_oracle(training, attributes, extraction->oracle);
    extraction->candidates = make_candidate_splits(attributes, search_settings(options));
    // The count includes the class attribute, so a problem with two inputs gets three lists.
    extraction->constraints = new_constraint_table(attributes.count);
    return *extraction;
  }

  // A root counted from every training example.
  std::unique_ptr<TreeNode> make_root() {
    // Needs start() first, since the options and the root pointer both live in the extraction. The
    // labels must also be in place by then, because the class counts are taken here.
    auto root = std::make_unique<TreeNode>();
    count_node_classes(*root, training, attributes, extraction->options.use_oracle, weights);
    mark_leaf(*root, nullptr);
    root->expansion_order = 0;
    // The extraction gets a plain pointer only; the caller owns the root and has to keep the
    // returned unique_ptr alive while the extraction is used.
    extraction->root = root.get();
    return root;
  }

  AttributeSet attributes;
  ExampleSet training;
  // Passed for both the test set and the validation set.
  ExampleSet empty;
  std::vector<float> weights;
  RandomState random;
  CapturedOutput output;
  // Built from output.file(), so output has to be declared before it.
  TextObserver text{output.file()};
  // Declared last and so destroyed first, while the sets, random state and observer it was built
  // from still exist.
  std::unique_ptr<Extraction> extraction;
};

// Labelled samples put into the pool by hand.
void fill_samples(Sampler& sampler, const std::vector<int>& classes, int attribute_count) {
  // Replaces the whole pool, so nothing is left over from earlier samples.
  sampler.samples.examples.assign(classes.size(), Example{});
  for (size_t i = 0; i < classes.size(); ++i) {
    Example& sample = sampler.samples.examples[i];
    sample.values.resize(static_cast<size_t>(attribute_count));
    // Marks the label as already settled, so the class given here is the one counted and no oracle
    // has to be present.
    sample.oracle_pending = 0;
    sample.oracle_class = classes[i];
  }
  sampler.samples.count = static_cast<int32_t>(classes.size());
  // Reading starts at the first sample; a position further on would skip some of the hand-made
  // ones.
  sampler.read_position = 0;
}

TEST(CountNodeSamples, CountsSampleClassesAndRetakesTheMajority) {
  struct Case {
    std::vector<float> class_weight;
    int32_t majority;
    std::vector<int> sample_classes;
    int32_t requested;
    std::vector<float> expected_samples;
    int32_t expected_majority;
  };
  const Case cases[] = {
      // The samples outweigh the examples' majority.
      {{3.0f, 1.0f}, 0, {1, 1, 1, 0, 1}, 5, {1.0f, 4.0f}, 1},
      // Equal cases: the examples' majority keeps its place.
      {{0.0f, 3.0f}, 1, {0, 0, 0}, 3, {3.0f, 0.0f}, 1},
      // No examples at all: the lowest class with the most samples.
      {{0.0f, 0.0f}, kNoClass, {1, 0, 1, 0}, 4, {2.0f, 2.0f}, 0},
      // The pool runs out early; the requested count is still recorded.
      {{2.0f, 0.0f}, 0, {1}, 3, {0.0f, 1.0f}, 0},
  };
  // The majority is taken over examples and samples together. In the first case class 0 has 3 + 1
  // = 4 and class 1 has 1 + 4 = 5, so the majority moves to 1. In the last, 2 + 0 beats 0 + 1 and
  // class 0 stays, while sample_count is 3 although only one sample was counted: it can exceed the
  // sum of sample_class_count.
  for (const Case& c : cases) {
    ExpansionFixture fixture(1, {{0, 0}});
    InductionOptions options;
    options.use_oracle = true;
    Extraction& extraction = fixture.start(options);
    fill_samples(extraction.sampler, c.sample_classes, fixture.attributes.count);
    TreeNode node;
    node.class_weight = c.class_weight;
    node.total_weight = c.class_weight[0] + c.class_weight[1];
    node.sample_class_count = {0.0f, 0.0f};
    node.majority_class = c.majority;
    count_node_samples(extraction, node, c.requested);
    EXPECT_EQ(node.sample_class_count, c.expected_samples);
    EXPECT_EQ(node.sample_count, static_cast<float>(c.requested));
    EXPECT_EQ(node.majority_class, c.expected_majority);
  }
}

TEST(SampledPurityTest, CaseCountFollowsZAndEpsilon) {
  InductionOptions options;
  EXPECT_EQ(purity_case_count(options), 532);
  options.stop_z = 1.0f;
  options.stop_epsilon = 0.25f;
  // The expected value agrees with z * z * (1 - epsilon) / epsilon: 1 * 0.75 / 0.25 = 3. The first
  // row of the next test fits as well: 4096 * 4096 * 0.5 / 0.5 = 16777216.
  EXPECT_EQ(purity_case_count(options), 3);
  EXPECT_FALSE(purity_case_count_capped(options));
}

// 16777216 is 2^24, up to which a float holds every whole number. Beyond it, adding 1.0f to a
// float count can leave it unchanged, so counting samples one at a time could never reach a larger
// target. The extreme rows give values far outside int32_t, where an unclamped conversion would be
// undefined behaviour. A count exactly at the cap is not reported as capped.
TEST(SampledPurityTest, CaseCountIsCappedAtWhatASampleCountHolds) {
  struct Case {
    float z;
    float epsilon;
    int32_t count;
    bool capped;
  };
  const Case cases[] = {
      {4096.0f, 0.5f, 16777216, false},  // exactly the cap
      {4097.0f, 0.49f, kPurityCaseLimit, true},
      {1e30f, 0.01f, kPurityCaseLimit, true},
      {2.32f, 1e-45f, kPurityCaseLimit, true},
      {3.4e38f, 1e-45f, kPurityCaseLimit, true},
  };
  for (const Case& c : cases) {
    InductionOptions options;
    options.stop_z = c.z;
    options.stop_epsilon = c.epsilon;
    EXPECT_EQ(purity_case_count(options), c.count) << c.z << " " << c.epsilon;
    EXPECT_EQ(purity_case_count_capped(options), c.capped) << c.z << " " << c.epsilon;
  }
}

TEST(SampledPurityTest, DecidesWithoutDrawingWhenItCan) {
  ExpansionFixture fixture(1, {{0, 1}, {1, 1}});
  InductionOptions options;
  Oracle oracle;
  options.use_oracle = true;
  options.do_sampling = true;
  oracle = [](const Example&, const AttributeSet&) { return 1; };
  Extraction& extraction = fixture.start(options, oracle);
  std::unique_ptr<TreeNode> root = fixture.make_root();

  // No oracle: never pure by sampling.
  extraction.oracle.label = nullptr;
  // The root is pure at this point, as the oracle gave both examples class 1, so the missing label
  // function alone accounts for the answer.
  EXPECT_FALSE(sampled_purity_test(extraction, *root));

  // Put back so that the next refusal comes from the mixed classes and not from a missing oracle.
  extraction.oracle.label = oracle;
  // Impure.
  root->class_weight = {1.0f, 1.0f};
  root->total_weight = 2.0f;
  EXPECT_FALSE(sampled_purity_test(extraction, *root));
  // Pure and already more than 532 cases.
  root->class_weight = {0.0f, 10.0f};
  root->total_weight = 10.0f;
  root->sample_class_count = {0.0f, 523.0f};
  root->sample_count = 523.0f;
  root->majority_class = 1;
  // 10 examples and 523 samples make 533 cases, which already suffices; the unchanged sample_count
  // shows that nothing was drawn.
  EXPECT_TRUE(sampled_purity_test(extraction, *root));
  EXPECT_EQ(root->sample_count, 523.0f);
}

TEST(SampledPurityTest, DrawsUntilEnoughCasesOfOneClass) {
  ExpansionFixture fixture(1, {{0, 1}, {1, 1}});
  InductionOptions options;
  Oracle oracle;
  options.use_oracle = true;
  options.do_sampling = true;
  int calls = 0;
  oracle = [&calls](const Example&, const AttributeSet&) {
    ++calls;
    return 1;
  };
  Extraction& extraction = fixture.start(options, oracle);
  std::unique_ptr<TreeNode> root = fixture.make_root();
  // start() has already run the oracle over the training examples, and only calls made for drawn
  // samples should count. The oracle captures the counter by reference, so the reset also reaches
  // the copy held by the extraction.
  calls = 0;
  root->sample_class_count = {0.0f, 30.0f};
  root->sample_count = 30.0f;
  EXPECT_TRUE(sampled_purity_test(extraction, *root));
  // 2 examples + 30 samples, then one sample at a time up to 532 cases.
  EXPECT_EQ(calls, 500);
  EXPECT_EQ(root->sample_count, 530.0f);
  EXPECT_EQ(root->sample_class_count[1], 530.0f);
  EXPECT_EQ(root->majority_class, 1);
}

TEST(SampledPurityTest, StopsAtTheFirstSampleOfAnotherClass) {
  ExpansionFixture fixture(1, {{0, 1}});
  InductionOptions options;
  Oracle oracle;
  options.use_oracle = true;
  options.do_sampling = true;
  int calls = 0;
  oracle = [&calls](const Example&, const AttributeSet&) { return ++calls == 3 ? 0 : 1; };
  Extraction& extraction = fixture.start(options, oracle);
  std::unique_ptr<TreeNode> root = fixture.make_root();
  // Here the reset also decides which draw differs. Labelling the one training example used up a
  // call, so without it the second draw, not the third, would get class 0.
  calls = 0;
  EXPECT_FALSE(sampled_purity_test(extraction, *root));
  EXPECT_EQ(calls, 3);
  // The sample that ends the test is counted too: classes 1, 1, 0 give {1, 2}. With the one
  // example, class 1 leads by 3 to 1 and remains the majority.
  EXPECT_EQ(root->sample_count, 3.0f);
  EXPECT_EQ(root->sample_class_count, (std::vector<float>{1.0f, 2.0f}));
  EXPECT_EQ(root->majority_class, 1);

  // A sample of another class that outnumbers the node's class takes over.
  ExpansionFixture second(1, {{0, 1}});
  calls = 0;
  oracle = [&calls](const Example&, const AttributeSet&) {
    ++calls;
    return 0;
  };
  Extraction& other = second.start(options, oracle);
  std::unique_ptr<TreeNode> node = second.make_root();
  // The oracle labelled this training example 0, so class 1 is set by hand to make the first
  // sample differ. Its weight of 0.5 is less than one sample, so a single draw of class 0 wins by
  // 1 to 0.5.
  node->majority_class = 1;
  node->class_weight = {0.0f, 0.5f};
  node->total_weight = 0.5f;
  EXPECT_FALSE(sampled_purity_test(other, *node));
  EXPECT_EQ(node->majority_class, 0);
}

TEST(ExpandNode, SplitsIntoPureFinalLeavesAndKeepsTheFixedList) {
  // good = a; b is noise.
  ExpansionFixture fixture(2, {{0, 0, 0}, {0, 1, 0}, {1, 0, 1}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}});
  InductionOptions options;
  Extraction& extraction = fixture.start(options);
  // A copy to compare with afterwards: expansion may work on the list, but has to leave the same
  // splits in the same order for the next node.
  const SplitList fixed_before = extraction.candidates;
  std::unique_ptr<TreeNode> root = fixture.make_root();
  NodeQueue queue;
  ASSERT_TRUE(expand_node(extraction, *root, fixture.weights, queue));
  EXPECT_FALSE(root->is_leaf);
  ASSERT_TRUE(root->split);
  EXPECT_EQ(root->split->kind, SPLIT_VALUE);
  EXPECT_EQ(root->split->attribute, 0);
  EXPECT_EQ(root->branch_fraction, (std::vector<float>{0.5f, 0.5f}));
  ASSERT_EQ(root->children.size(), 2u);
  // Branch 0 of a boolean value test is "true".
  EXPECT_EQ(root->children[0]->majority_class, 1);
  EXPECT_EQ(root->children[1]->majority_class, 0);
  for (const auto& child : root->children) {
    EXPECT_TRUE(child->is_leaf);
    EXPECT_EQ(child->parent, root.get());
    // A new child carries -1 until it is expanded itself, unlike the root, which make_root() sets
    // to 0.
    EXPECT_EQ(child->expansion_order, -1);
  }
  EXPECT_EQ(root->children[1]->branch, 1);
  EXPECT_TRUE(queue.entries.empty());
  EXPECT_EQ(extraction.candidates, fixed_before);
  // Whatever constraints were pushed while the children were handled must be popped again, or they
  // would apply to unrelated nodes.
  for (const auto& list : extraction.constraints.lists) EXPECT_TRUE(list.empty());
  EXPECT_EQ(fixture.output.text(), "");
}

TEST(ExpandNode, QueuesAnImpureChildAndMakesAnEmptyChildAFinalLeaf) {
  // good = a and b over a nominal attribute "c" with an unused value.
  ExpansionFixture fixture(2, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0},
                               {0, 1, 0}});
  InductionOptions options;
  // A child with fewer than 2 x min_objects cases is not grown further; with 1 the bound is 2, and
  // the child with four examples clears it.
  options.min_objects = 1.0f;
  Extraction& extraction = fixture.start(options);
  std::unique_ptr<TreeNode> root = fixture.make_root();
  NodeQueue queue;
  ASSERT_TRUE(expand_node(extraction, *root, fixture.weights, queue));
  ASSERT_EQ(root->children.size(), 2u);
  // The root splits on a: a = true holds 1 false and 3 true examples.
  EXPECT_EQ(root->split->attribute, 0);
  ASSERT_EQ(queue.entries.size(), 1u);
  const QueueEntry& entry = queue.entries.front();
  EXPECT_EQ(entry.node, root->children[0].get());
  // The child gets 1 of its 4 examples wrong and receives 4 of the 8 training examples, so its
  // priority is 0.25 * 0.5 = 0.125.
  EXPECT_FLOAT_EQ(entry.priority, 0.25f * 0.5f);
  // These are positions in the training set, with the weights in the same order; the queue entry
  // carries them so that the child can be expanded later.
  EXPECT_EQ(entry.examples.reached, (std::vector<int32_t>{2, 3, 4, 5}));
  EXPECT_EQ(entry.examples.weights, (std::vector<float>{1, 1, 1, 1}));
  EXPECT_EQ(fixture.output.text(), "INSERTING NODE WITH PRIORITY 0.125 INTO QUEUE\n");
}

// Built by hand because the fixture makes boolean attributes only, and an empty branch needs a
// nominal value that no example has.
TEST(ExpandNode, ChildWithoutExamplesTakesItsParentsClass) {
  AttributeSet attributes;
  attributes.count = 2;
  attributes.class_index = 1;
  attributes.class_count = 2;
  attributes.attributes.resize(2);
  attributes.attributes[0].type = ATTR_NOMINAL;
  attributes.attributes[0].name = "colour";
  attributes.attributes[0].value_count = 3;
  attributes.attributes[0].value_names = {"red", "green", "blue"};
  attributes.attributes[1].type = ATTR_BOOLEAN;
  attributes.attributes[1].name = "good";
  attributes.attributes[1].value_count = 2;
  // Four red (good), two green (not good), no blue.
  ExampleSet training = boolean_examples({{0, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 0}, {1, 0}});
  std::vector<float> weights = unit_weights(training);
  ExampleSet empty;
  RandomState random;
  CapturedOutput output;
  TextObserver text(output.file());
  InductionOptions options;
  Extraction extraction(attributes, training, weights, empty, empty, options, OracleInForce{}, random, text);
  extraction.candidates = make_candidate_splits(attributes, search_settings(options));
  extraction.constraints = new_constraint_table(attributes.count);
  TreeNode root;
  count_node_classes(root, training, attributes, options.use_oracle, weights);
  mark_leaf(root, nullptr);
  // make_root() is not used here, so the root has to be registered by hand.
  extraction.root = &root;
  NodeQueue queue;
  ASSERT_TRUE(expand_node(extraction, root, weights, queue));
  EXPECT_EQ(root.split->kind, SPLIT_NOMINAL);
  ASSERT_EQ(root.children.size(), 3u);
  const TreeNode& blue = *root.children[2];
  EXPECT_EQ(blue.total_weight, 0.0f);
  // With no cases of its own, the branch takes the root's majority: four good against two not
  // good.
  EXPECT_EQ(blue.majority_class, 1);
  EXPECT_TRUE(blue.is_leaf);
  EXPECT_TRUE(queue.entries.empty());
  EXPECT_EQ(root.branch_fraction, (std::vector<float>{4.0f / 6.0f, 2.0f / 6.0f, 0.0f}));
}

TEST(ExpandNode, LeavesTheNodeALeafWhenNoTestIsFound) {
  ExpansionFixture fixture(2, {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}});
  InductionOptions options;
  Extraction& extraction = fixture.start(options);
  const SplitList fixed_before = extraction.candidates;
  std::unique_ptr<TreeNode> root = fixture.make_root();
  NodeQueue queue;
  // Every example has class 1, so no test can separate anything. The failing path has to leave the
  // node and the candidate list as untouched as the successful one does.
  EXPECT_FALSE(expand_node(extraction, *root, fixture.weights, queue));
  EXPECT_TRUE(root->is_leaf);
  EXPECT_FALSE(root->split);
  EXPECT_TRUE(root->children.empty());
  EXPECT_EQ(extraction.candidates, fixed_before);
}

TEST(ExpandNode, SampledPurityTestComesBeforeTheCaseCount) {
  // good = a; the a = true child holds a single example, fewer than
  // 2 x min_objects cases, yet the purity test tops it up first.
  ExpansionFixture fixture(2, {{0, 0, 0}, {0, 1, 0}, {1, 0, 1}, {0, 0, 0}});
  InductionOptions options;
  Oracle oracle;
  options.use_oracle = true;
  options.do_sampling = true;
  options.stop_test = true;
  // No minimum to fill, so every sample counted below was drawn by the purity test.
  options.min_sample = 0;
  // The bound is then 2 cases. If it were checked first, the child with one example would end as a
  // leaf with no samples.
  options.min_objects = 1.0f;
  options.distribution_type = DISTRIBUTIONS_GLOBAL;
  oracle = [](const Example& example, const AttributeSet&) { return example.values[0].index; };
  Extraction& extraction = fixture.start(options, oracle);
  label_with_oracle(fixture.training, fixture.attributes, extraction.oracle);
  std::unique_ptr<TreeNode> root = fixture.make_root();
  NodeQueue queue;
  ASSERT_TRUE(expand_node(extraction, *root, fixture.weights, queue));
  ASSERT_EQ(root->split->attribute, 0);
  const TreeNode& a_true = *root->children[0];
  const TreeNode& a_false = *root->children[1];
  // Both pure: samples are drawn one at a time up to 532 cases in all.
  EXPECT_EQ(a_true.total_weight, 1.0f);
  // 1 example + 531 samples = 532, and for the other child 3 + 529 = 532.
  EXPECT_EQ(a_true.sample_count, 531.0f);
  EXPECT_EQ(a_true.sample_class_count, (std::vector<float>{0.0f, 531.0f}));
  EXPECT_EQ(a_false.sample_count, 529.0f);
  EXPECT_EQ(a_false.sample_class_count, (std::vector<float>{529.0f, 0.0f}));
  EXPECT_TRUE(a_true.is_leaf);
  EXPECT_TRUE(a_false.is_leaf);
  EXPECT_TRUE(queue.entries.empty());
  EXPECT_EQ(fixture.output.text(), "");
}

TEST(ExpandNode, TopsUpSmallChildrenWithSamples) {
  // good = a and b; the samples are labelled by the same rule.
  ExpansionFixture fixture(2, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
  InductionOptions options;
  Oracle oracle;
  options.use_oracle = true;
  options.do_sampling = true;
  options.min_sample = 50;
  options.distribution_type = DISTRIBUTIONS_GLOBAL;
  oracle = growth_test::conjunction_oracle();
  Extraction& extraction = fixture.start(options, oracle);
  label_with_oracle(fixture.training, fixture.attributes, extraction.oracle);
  std::unique_ptr<TreeNode> root = fixture.make_root();
  // The root is topped up before it is expanded: 50 - 6 examples = 44 samples.
  draw_node_samples(extraction, *root, sample_shortfall(*root, extraction.options));
  NodeQueue queue;
  ASSERT_TRUE(expand_node(extraction, *root, fixture.weights, queue));
  for (const auto& child : root->children) {
    // Each child is filled to 50 cases, counting its own examples. A split on a or on b puts 4 and
    // 2 examples in the children, which makes 46 and 48 samples.
    EXPECT_EQ(child->sample_count, 50.0f - child->total_weight);
    EXPECT_EQ(child->sample_class_count[0] + child->sample_class_count[1], child->sample_count);
  }
}

// Two tests above the node that no example with a known value passes:
// a = true, then a = false.
void push_contrary_tests(Extraction& extraction, std::vector<SplitPtr>& kept) {
  // Branch 0 of a boolean value test is "true", so the two rounds demand a = true and then a =
  // false.
  for (int32_t branch = 0; branch < 2; ++branch) {
    auto split = make_split(SPLIT_VALUE, 2, extraction.attributes);
    split->attribute = 0;
    split->value = 1;
    split->is_boolean = true;
    push_constraint(*split, branch, extraction.constraints);
    // The constraint table refers to the split by plain pointer, so kept has to own it for as long
    // as the table is used. Moving the owner does not move the split itself.
    kept.push_back(std::move(split));
  }
}

TEST(ExpandNode, NodeThatNoSampleCanReachGrowsFromItsExamples) {
  ExpansionFixture fixture(2, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}});
  InductionOptions options;
  Oracle oracle;
  options.use_oracle = true;
  options.do_sampling = true;
  options.stop_test = true;
  options.min_sample = 50;
  options.distribution_type = DISTRIBUTIONS_GLOBAL;
  oracle = growth_test::conjunction_oracle();
  Extraction& extraction = fixture.start(options, oracle);
  label_with_oracle(fixture.training, fixture.attributes, extraction.oracle);
  std::unique_ptr<TreeNode> root = fixture.make_root();
  std::vector<SplitPtr> kept;
  push_contrary_tests(extraction, kept);
  ASSERT_EQ(sample_shortfall(*root, extraction.options), 44);
  // The shortfall looks at the counts alone, 50 - 6 = 44, whereas the request also takes the path
  // into account and drops to 0 when no sample could follow it.
  EXPECT_EQ(node_sample_request(extraction, *root), 0);

  // An unchanged state shows that no draw was even attempted; a zero sample count alone would also
  // fit draws that were made and rejected.
  const uint32_t before = fixture.random.state;
  NodeQueue queue;
  ASSERT_TRUE(expand_node(extraction, *root, fixture.weights, queue));
  EXPECT_EQ(fixture.random.state, before);
  for (const auto& child : root->children) {
    EXPECT_EQ(child->sample_count, 0.0f);
    EXPECT_EQ(child->sample_class_count, (std::vector<float>{0.0f, 0.0f}));
  }
  // Nor does the purity test draw for a pure node on such a path.
  TreeNode* pure = nullptr;
  for (const auto& child : root->children) {
    // An empty child has zero in both classes and would pass the class check, hence the condition
    // on total_weight.
    if (child->total_weight > 0.0f && (child->class_weight[0] == 0.0f || child->class_weight[1] == 0.0f)) {
      pure = child.get();
    }
  }
  ASSERT_NE(pure, nullptr);
  // The node is pure in its examples, but these are far fewer than the cases required and no
  // samples can make up the difference, so the answer is false.
  EXPECT_FALSE(sampled_purity_test(extraction, *pure));
  EXPECT_EQ(pure->sample_count, 0.0f);
  EXPECT_EQ(fixture.random.state, before);
}

}  // namespace
}  // namespace silvix
