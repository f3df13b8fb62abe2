/*
 * Compares measures that are kept up to date while a tree grows with the same measures taken by
 * walking the whole tree for every example. Each test makes the measures from a set, changes the
 * tree, reports the change through node_expanded or forget_measures, and then expects exactly
 * equal fidelity and accuracy. A counting oracle shows how often labels are asked for. Further
 * tests cover a block oracle, an empty set and the errors that end a run.
 */
#include "growth/tree_measures.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "tree/classification.h"
#include "tree/tree_fixture.h"

namespace silvix {
namespace {

using namespace silvix::testing;

// The class is the fifth value, and the two values between size and class are fixed at 0. The
// pending mark makes a measure ask the oracle for the label.
Example sample_of(V colour, V size, int32_t klass) {
  Example example = make_example({colour, size, idx(0), idx(0), idx(klass)});
  example.oracle_pending = 1;
  return example;
}

// Examples with every branch known and some with size or colour missing, all
// waiting for the oracle's label.
ExampleSet mixed_examples() {
  return make_set({sample_of(idx(0), real(0.5f), 0), sample_of(idx(1), real(2.0f), 1),
                   sample_of(idx(2), real(3.0f), 1), sample_of(idx(0), missing(), 0),
                   sample_of(missing(), real(2.5f), 0), sample_of(idx(1), real(0.2f), 1),
                   sample_of(idx(2), real(1.5f), 0), sample_of(missing(), missing(), 1)});
}

// The returned function holds a pointer to this object, so the counter must outlive every oracle
// made from it, and all of them add to the same count.
struct CountingOracle {
  int calls = 0;
  Oracle oracle() {
    return [this](const Example& example, const AttributeSet&) {
      ++calls;
      // A missing size or one above 1.2 gives class 1. On the mixed examples this differs from the
      // recorded class in four of eight, so fidelity and accuracy are counted against different
      // labels.
      return example.values[1].missing != 0 || example.values[1].real > 1.2f ? 1 : 0;
    };
  }
};

void expect_same_as_whole_walks(SetMeasures& measures, const TreeNode& root, const AttributeSet& attributes,
                                const InductionOptions& options, const OracleInForce& oracle,
                                const ExampleSet& set) {
  // The whole walk asks the oracle for every waiting example each time, since the set is const and
  // cannot keep the labels. That adds set.count calls to the counter at each use of this helper.
  const double fidelity = tree_fidelity(root, set, attributes, oracle.label, nullptr);
  const double accuracy = tree_accuracy(root, set, attributes, nullptr);
  EXPECT_EQ(measured_fidelity(measures, root, attributes, options, oracle), fidelity);
  EXPECT_EQ(measured_accuracy(measures, root, attributes, options), accuracy);
}

// A tree grown in three expansions, measured after each: the measures equal
// those of whole walks (missing values spread by branch fractions included),
// the oracle labels each example once, and only moved examples are rerouted.
TEST(SetMeasures, FollowTheGrowingTreeAndLabelOnce) {
  const AttributeSet attributes = mixed_attributes();
  const ExampleSet set = mixed_examples();
  CountingOracle counter;
  InductionOptions options;
  const OracleInForce oracle{counter.oracle()};
  options.use_oracle = true;

  auto root = make_leaf(0, {3, 2}, {1, 2});
  SetMeasures measures = new_set_measures(set);
  expect_same_as_whole_walks(measures, *root, attributes, options, oracle, set);
  // Eight calls from the whole walk and eight from the first measure make 16 for the eight
  // examples.
  const int first_calls = counter.calls;

  auto by_size = attribute_split(attributes, SPLIT_REAL, 1, 2);
  // Two known sizes, 0.5 and 0.2, lie below the threshold and four above it. The two missing ones
  // go down both branches, weighted 0.75 and 0.25.
  by_size->threshold = 1.0f;
  make_internal(*root, by_size, nodes(make_leaf(0, {3, 1}, {0, 0}), make_leaf(1, {0, 1}, {1, 2})),
                {0.75f, 0.25f});
  // The node must already have its split, children and fractions when it is reported, as the
  // examples it held are moved on to those children.
  node_expanded(measures, *root);
  expect_same_as_whole_walks(measures, *root, attributes, options, oracle, set);

  // The right child splits by colour: ties and samples decide its leaves.
  TreeNode& right = *root->children[1];
  auto by_colour = attribute_split(attributes, SPLIT_NOMINAL, 0, 3);
  make_internal(right, by_colour,
                nodes(make_leaf(0, {1, 1}, {0, 0}), make_leaf(1, {0, 2}, {2, 0}), make_leaf(0, {0, 0}, {0, 0})),
                {0.2f, 0.5f, 0.3f});
  node_expanded(measures, right);
  expect_same_as_whole_walks(measures, *root, attributes, options, oracle, set);

  // Counts of a leaf change without an expansion: forgetting suffices.
  root->children[0]->class_weight = {0.0f, 4.0f};
  forget_measures(measures);
  expect_same_as_whole_walks(measures, *root, attributes, options, oracle, set);

  // The whole walks asked the oracle at every measure; the measures once per example.
  EXPECT_EQ(first_calls, 2 * set.count);
  // The three later comparisons cost eight calls each, all from the whole walks: 16 + 24 = 40. A
  // call from the measures themselves would push the count higher.
  EXPECT_EQ(counter.calls, first_calls + 3 * set.count);
}

// A block oracle labels the set's waiting examples in one call for the whole extraction.
TEST(SetMeasures, BlockOracleLabelsTheSetOnce) {
  const AttributeSet attributes = mixed_attributes();
  const ExampleSet set = mixed_examples();
  CountingOracle counter;
  InductionOptions options;
  OracleInForce oracle{counter.oracle()};
  options.use_oracle = true;
  int blocks = 0;
  const Oracle single = counter.oracle();
  oracle.block = [&](const std::vector<const Example*>& examples, const AttributeSet& in,
                             std::vector<int32_t>& classes) {
    ++blocks;
    // The answer holds one class per example in the order given, and clearing first drops whatever
    // the caller's vector held.
    classes.clear();
    for (const Example* example : examples) classes.push_back(single(*example, in));
  };
  auto root = make_leaf(0, {3, 2}, {1, 2});
  SetMeasures measures = new_set_measures(set);
  const double whole = tree_fidelity(*root, set, attributes, oracle.label, nullptr);
  EXPECT_EQ(measured_fidelity(measures, *root, attributes, options, oracle), whole);
  // Forgetting drops the measures but not the labels: the next measure gives the same value and
  // the block count stays at 1.
  forget_measures(measures);
  EXPECT_EQ(measured_fidelity(measures, *root, attributes, options, oracle), whole);
  EXPECT_EQ(blocks, 1);
  // The whole walk makes eight single calls and the one block makes eight more through the same
  // counter.
  EXPECT_EQ(counter.calls, 2 * set.count);
}

TEST(SetMeasures, EmptySetMeasuresZero) {
  const AttributeSet attributes = mixed_attributes();
  const ExampleSet empty;
  CountingOracle counter;
  InductionOptions options;
  const OracleInForce oracle{counter.oracle()};
  const auto leaf = make_leaf(0, {1, 0}, {0, 0});
  SetMeasures measures = new_set_measures(empty);
  // With no examples the share would be 0/0, and the result has to be 0.0 and not NaN.
  EXPECT_EQ(measured_fidelity(measures, *leaf, attributes, options, oracle), 0.0);
  EXPECT_EQ(measured_accuracy(measures, *leaf, attributes, options), 0.0);
}

// The errors of the whole walks, at the measure that meets them.
TEST(SetMeasures, EndTheRunAsTheWholeWalksDo) {
  const auto leaf = make_leaf(0, {1, 0}, {0, 0});
  OracleInForce oracle;
  // The oracle is captured by reference, so the label set further down is the one used. Each call
  // makes new measures, so an error in one case leaves nothing behind for the next.
  auto message = [&](const AttributeSet& attributes, const ExampleSet& set, const InductionOptions& options,
                     bool fidelity) {
    SetMeasures measures = new_set_measures(set);
    try {
      if (fidelity) {
        measured_fidelity(measures, *leaf, attributes, options, oracle);
      } else {
        measured_accuracy(measures, *leaf, attributes, options);
      }
    } catch (const FatalError& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };
  auto whole = [&](const AttributeSet& attributes, const ExampleSet& set, const InductionOptions& /*options*/,
                   bool fidelity) {
    try {
      if (fidelity) {
        tree_fidelity(*leaf, set, attributes, oracle.label, nullptr);
      } else {
        tree_accuracy(*leaf, set, attributes, nullptr);
      }
    } catch (const FatalError& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };

  AttributeSet attributes = mixed_attributes();
  InductionOptions options;
  // The leaf counts two classes, so the label 5 is out of range.
  oracle.label = [](const Example&, const AttributeSet&) { return 5; };
  ExampleSet set = make_set({sample_of(idx(0), real(0), 0)});
  EXPECT_EQ(message(attributes, set, options, true), whole(attributes, set, options, true));
  // Both helpers return "no error" when nothing is thrown, so equality alone would also hold if
  // neither path failed.
  EXPECT_NE(message(attributes, set, options, true), "no error");

  ExampleSet unlabelled = make_set({make_example({idx(0), real(0), idx(0), idx(0), missing()})});
  // The class is missing and its index is -1 as well, so no class can be read from the example.
  unlabelled.examples[0].values[4].index = -1;
  EXPECT_EQ(message(attributes, unlabelled, options, false), whole(attributes, unlabelled, options, false));
  EXPECT_NE(message(attributes, unlabelled, options, false), "no error");

  // This changes the attributes shared by the cases above, so it has to come last.
  attributes.attributes.back().type = ATTR_VECTOR;
  EXPECT_EQ(message(attributes, set, options, false), whole(attributes, set, options, false));
  EXPECT_NE(message(attributes, set, options, false), "no error");
}

}  // namespace
}  // namespace silvix
