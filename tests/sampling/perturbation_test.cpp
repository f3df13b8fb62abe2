// Perturbed samples: drawn under the path constraints, then moved towards a
// training example that reaches the node.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "sampling/distributions.h"
#include "sampling/sampler.h"
#include "sampling/sampling_report.h"
#include "sampling_test_support.h"
#include "support/captured_output.h"
#include "tree/split.h"

namespace silvix {
namespace {

using testing::CapturedOutput;
using testing::expand;
using testing::make_attribute;
using testing::make_attributes;
using testing::make_examples;
using testing::mofn_split;
using testing::real_condition;
using testing::real_split;
using testing::value_condition;
using testing::value_split;

// The numbers follow the order of the attributes in the fixture's `make_attributes` call and of
// the columns in each row, so a change to one must be made in all three. The class comes last, so
// loops over `a < kClass` visit every attribute but the class.
enum : int32_t { kX = 0, kColour = 1, kWet = 2, kY = 3, kSize = 4, kClass = 5 };
// These index the value list of "colour", so they must keep its order.
enum : int32_t { kRed = 0, kGreen = 1, kBlue = 2 };
constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

// The tests share one order of calls: `path` grows the tree and fills `constraints`,
// `weights_at_node` reads those constraints, `set_perturbation_source` gives the weighted examples
// to `sampler`, and only then are samples drawn.
class PerturbationTest : public ::testing::Test {
 protected:
  PerturbationTest() {
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < 100; ++i) {
      // 37 and 100 share no factor, so y takes each of its 100 values once, in another order than
      // x. Row 4, for example, has x 0.045, colour 1 (green), wet 0, y 0.485 (148 mod 100 is 48)
      // and size 1 (m).
      rows.push_back({(i + 0.5) / 100.0, static_cast<double>(i % 3), static_cast<double>(i % 2),
                      ((i * 37) % 100 + 0.5) / 100.0, static_cast<double>((i / 3) % 3), 0});
    }
    training = make_examples(attributes, rows);
    determine_attribute_distributions(attributes, training, std::vector<float>(100, 1.0f));
    // One list per attribute must exist before `path` pushes a constraint.
    constraints.lists.resize(static_cast<size_t>(attributes.count));
    oracle.label = [](const Example& example, const AttributeSet&) {
      return example.values[kX].real > 0.5f ? 1 : 0;
    };
    // Tests that need a plain draw to compare with copy the options and switch this off in the
    // copy.
    options.perturbation = true;
  }

  // Each split is expanded at the current node and the walk goes on to the child of the given
  // branch. `recorded` is bound before `expand` gets the pointer, so `push_constraint` need not
  // read the pointer afterwards.
  TreeNode& path(std::vector<std::pair<SplitPtr, int32_t>> steps) {
    TreeNode* node = root.get();
    for (auto& [split, branch] : steps) {
      const Split& recorded = *split;
      node = expand(*node, split)[branch];
      push_constraint(recorded, branch, constraints);
    }
    return *node;
  }

  // The weights of the training examples at the node: 1 for those that pass
  // every test on the path, 0 for the others.
  std::vector<float> weights_at_node() const {
    // Entry i belongs to training example i. An m-of-n split may sit in several lists and be
    // tested more than once, which cannot change the result. With no constraints every example
    // gets 1.
    std::vector<float> weights;
    for (const Example& example : training.examples) {
      bool reaches = true;
      for (const auto& list : constraints.lists) {
        for (const PathConstraint& record : list) {
          if (which_branch(*record.split, example) != record.branch) reaches = false;
        }
      }
      weights.push_back(reaches ? 1.0f : 0.0f);
    }
    return weights;
  }

  // The caller picks the random state, so a test can pass `random` itself or a copy to replay the
  // same numbers. No oracle is involved, so the sample carries no label.
  Example draw(RandomState& state) {
    Example sample;
    sample.values.resize(static_cast<size_t>(attributes.count));
    draw_sample(sampler, state, attributes, sample, constraints, sampling_settings(options), nullptr);
    return sample;
  }

  AttributeSet attributes = make_attributes(
      make_attribute(ATTR_REAL, "x"), make_attribute(ATTR_NOMINAL, "colour", {"red", "green", "blue"}),
      make_attribute(ATTR_BOOLEAN, "wet"), make_attribute(ATTR_REAL, "y"),
      make_attribute(ATTR_NOMINAL, "size", {"s", "m", "l"}), make_attribute(ATTR_NOMINAL, "class", {"a", "b"}));
  ExampleSet training;
  InductionOptions options;
  OracleInForce oracle;
  RandomState random;
  Sampler sampler;
  ConstraintTable constraints;
  std::unique_ptr<TreeNode> root = std::make_unique<TreeNode>();
  // Members are initialised in the order they are declared: `output` must stand before `out`, and
  // `out` before `text`.
  CapturedOutput output;
  std::FILE* out = output.file();
  SamplingTextObserver text{out};
};

// The missing flags are compared first, so the stored value of a missing entry never counts. Reals
// must be exactly equal, because a copied value has no rounding to forgive.
bool same_value(const Attribute& attribute, const AttributeValue& a, const AttributeValue& b) {
  if (a.missing != b.missing) return false;
  if (a.missing) return true;
  return attribute.type == ATTR_REAL ? a.real == b.real : a.index == b.index;
}

// The training example a perturbed sample started from: the one whose known
// values it shares on every constrained attribute and most others.
bool shares_known_values(const AttributeSet& attributes, const Example& sample, const Example& example,
                         const std::vector<int32_t>& attribute_list) {
  // A value missing in the example matches anything, since the sample has to get that value
  // elsewhere.
  for (int32_t a : attribute_list) {
    if (!example.values[a].missing && !same_value(attributes.attributes[a], sample.values[a], example.values[a])) {
      return false;
    }
  }
  return true;
}

TEST_F(PerturbationTest, EverySampleReachesItsNodeUnderMixedConstraints) {
  // Branch 0 is the side where a test holds, branch 1 the side where it fails. The path thus asks
  // for x in (0.2, 0.8], colour not blue, y above 0.1, and wet or y above 0.4. Example 31 (x
  // 0.315, green, wet, y 0.475) reaches the node; example 30 (dry, y 0.105) fails the third test.
  TreeNode& node = path({
      {real_split(attributes, kX, 0.2f), 1},
      {value_split(attributes, kColour, kBlue), 1},
      {mofn_split(attributes, 1, {value_condition(attributes, kWet, 1), real_condition(kY, 0.4f, true)}), 0},
      {mofn_split(attributes, 1, {real_condition(kY, 0.1f, false), real_condition(kX, 0.8f, true)}), 1},
  });
  const std::vector<float> weights = weights_at_node();
  set_perturbation_source(sampler, training, weights);
  // With a total of 0 the samples would be plain draws and the count below would mean nothing.
  ASSERT_GT(sampler.perturbation.total, 0.0);
  // generate_samples checks every sample against the path and ends the run on a stray one.
  generate_samples(sampler, random, attributes, constraints, sampling_settings(options), oracle, 2000, nullptr, *root,
                   node, text);
  reset_samples(sampler);
  int32_t from_examples = 0;
  while (const Example* s = next_sample(sampler)) {
    ASSERT_GT(s->values[kX].real, 0.2f);
    ASSERT_LE(s->values[kX].real, 0.8f);
    ASSERT_NE(s->values[kColour].index, kBlue);
    // Every constrained attribute comes from an example reaching the node.
    for (size_t i = 0; i < training.examples.size(); ++i) {
      // All four values must come from one and the same example. Size is left out: no test on the
      // path constrains it, so it may keep its drawn value.
      if (weights[i] > 0.0f && shares_known_values(attributes, *s, training.examples[i], {kX, kColour, kWet, kY})) {
        ++from_examples;
        break;
      }
    }
  }
  EXPECT_EQ(from_examples, 2000);
}

TEST_F(PerturbationTest, ProbabilityZeroKeepsTheExamplesKnownValues) {
  TreeNode& node = path({{real_split(attributes, kX, 0.5f), 0}});
  (void)node;
  options.perturb_probability = 0.0f;
  // Example 3 has x 0.035 and so reaches the node. Samples that start from it have no size to
  // copy, and the comparison below skips that value.
  training.examples[3].values[kSize].missing = 1;
  const std::vector<float> weights = weights_at_node();
  set_perturbation_source(sampler, training, weights);
  for (int i = 0; i < 500; ++i) {
    const Example sample = draw(random);
    bool found = false;
    for (size_t e = 0; e < training.examples.size() && !found; ++e) {
      found = weights[e] > 0.0f &&
              shares_known_values(attributes, sample, training.examples[e], {kX, kColour, kWet, kY, kSize});
    }
    ASSERT_TRUE(found) << i;
  }
}

TEST_F(PerturbationTest, ProbabilityOneKeepsThePlainDrawOfUnconstrainedAttributes) {
  path({{real_split(attributes, kX, 0.5f), 1}});
  options.perturb_probability = 1.0f;
  set_perturbation_source(sampler, training, weights_at_node());
  for (int i = 0; i < 200; ++i) {
    // The copy is taken before `draw` advances `random`, so both draws start from the same
    // numbers. The values can only agree if perturbing leaves the plain draw's use of those
    // numbers unchanged.
    RandomState plain_state = random;
    InductionOptions plain = options;
    plain.perturbation = false;
    Example expected;
    expected.values.resize(static_cast<size_t>(attributes.count));
    draw_sample(sampler, plain_state, attributes, expected, constraints, sampling_settings(plain), nullptr);
    const Example sample = draw(random);
    // x is left out because the path constrains it, so it may come from the example even at
    // probability 1.
    for (int32_t a : {kColour, kWet, kY, kSize}) {
      ASSERT_TRUE(same_value(attributes.attributes[a], sample.values[a], expected.values[a])) << a;
    }
  }
}

TEST_F(PerturbationTest, MissingValuesThatWouldLeaveTheNodeFallBackToTheDraw) {
  // Both conditions must hold; the only example with weight at the node has
  // wet missing (so the draw's "true" stays) and a colour that fails.
  TreeNode& node = path({{mofn_split(attributes, 2,
                                     {value_condition(attributes, kWet, 1),
                                      value_condition(attributes, kColour, kGreen)}),
                          0}});
  training.examples[0].values[kWet].missing = 1;
  // Copying red would leave at most one of the two conditions true and send the sample to branch
  // 1.
  training.examples[0].values[kColour].index = kRed;
  std::vector<float> weights(training.examples.size(), 0.0f);
  // As the sole positive weight, even a fraction makes example 0 the start of every sample.
  weights[0] = 0.5f;
  options.perturb_probability = 0.0f;
  set_perturbation_source(sampler, training, weights);
  generate_samples(sampler, random, attributes, constraints, sampling_settings(options), oracle, 100, nullptr, *root,
                   node, text);
  reset_samples(sampler);
  while (const Example* s = next_sample(sampler)) {
    EXPECT_EQ(s->values[kWet].index, 1);
    EXPECT_EQ(s->values[kColour].index, kGreen);
    // Unconstrained attributes still come from the example.
    EXPECT_EQ(s->values[kX].real, training.examples[0].values[kX].real);
    EXPECT_EQ(s->values[kSize].index, training.examples[0].values[kSize].index);
  }
}

TEST_F(PerturbationTest, WithoutExamplesAtTheNodeTheSampleIsThePlainDraw) {
  set_perturbation_source(sampler, training, std::vector<float>(training.examples.size(), 0.0f));
  RandomState plain_state = random;
  InductionOptions plain = options;
  plain.perturbation = false;
  Example expected;
  expected.values.resize(static_cast<size_t>(attributes.count));
  draw_sample(sampler, plain_state, attributes, expected, constraints, sampling_settings(plain), nullptr);
  const Example sample = draw(random);
  for (int32_t a = 0; a < kClass; ++a) {
    EXPECT_TRUE(same_value(attributes.attributes[a], sample.values[a], expected.values[a])) << a;
  }
  // Equal states show that an empty source uses up no random numbers.
  EXPECT_EQ(random.state, plain_state.state);
}

// A source set from the list of examples at the node starts every sample
// from the example that one set from the whole weight vector starts it from:
// fractional weights, examples of weight 0 and a listed one of negative weight
// (which a source never starts from).
TEST_F(PerturbationTest, ASourceFromTheReachedListDrawsAsOneFromTheWholeVector) {
  path({{real_split(attributes, kX, 0.3f), 1}});
  options.perturb_probability = 0.0f;
  std::vector<float> weights = weights_at_node();
  std::vector<int32_t> reached;
  for (size_t i = 0; i < weights.size(); ++i) {
    if (weights[i] == 0.0f) continue;
    // Examples from 30 on reach the node. Example 35 gets -0.5 and is still listed, 36 gets 2/3.
    // Most thirds are inexact in binary, so the exact comparison of totals below would also notice
    // sums that round differently.
    weights[i] = i % 7 == 0 ? -0.5f : static_cast<float>(1 + i % 5) / 3.0f;
    reached.push_back(static_cast<int32_t>(i));
  }
  Sampler listed;
  set_perturbation_source(sampler, training, weights);
  set_perturbation_source(listed, training, weights, &reached);
  EXPECT_EQ(listed.perturbation.total, sampler.perturbation.total);
  // Copied before the first draw, so both samplers read the same sequence. It must advance in step
  // with `random`, or later samples would differ.
  RandomState listed_random = random;
  for (int i = 0; i < 300; ++i) {
    const Example sample = draw(random);
    Example other;
    other.values.resize(static_cast<size_t>(attributes.count));
    draw_sample(listed, listed_random, attributes, other, constraints, sampling_settings(options), nullptr);
    for (int32_t a = 0; a < kClass; ++a) {
      ASSERT_TRUE(same_value(attributes.attributes[a], sample.values[a], other.values[a])) << i << " " << a;
    }
  }
  EXPECT_EQ(random.state, listed_random.state);
}

TEST_F(PerturbationTest, TheSameSeedGivesTheSameSamples) {
  path({{value_split(attributes, kColour, kRed), 1}});
  set_perturbation_source(sampler, training, weights_at_node());
  // Both copies start at the same state and the draws alternate on one sampler, so anything a draw
  // left behind that altered the next one's values would show up here.
  RandomState first = random;
  RandomState second = random;
  for (int i = 0; i < 100; ++i) {
    const Example a = draw(first);
    const Example b = draw(second);
    for (int32_t v = 0; v < kClass; ++v) {
      ASSERT_TRUE(same_value(attributes.attributes[v], a.values[v], b.values[v]));
    }
  }
}

}  // namespace
}  // namespace silvix
