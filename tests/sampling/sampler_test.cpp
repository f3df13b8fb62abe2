#include "sampling/sampler.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "sampling/distributions.h"
#include "sampling/mofn_constraints.h"
#include "sampling/sampling_report.h"
#include "sampling_test_support.h"
#include "support/captured_output.h"
#include "support/fatal.h"
#include "tree/split.h"

namespace silvix {
namespace {

using testing::CapturedOutput;
using testing::expand;
using testing::fatal_message;
using testing::make_attribute;
using testing::make_attributes;
using testing::make_examples;
using testing::mofn_split;
using testing::real_condition;
using testing::real_split;
using testing::value_condition;
using testing::value_split;

enum : int32_t { kX = 0, kColour = 1, kWet = 2, kY = 3, kSize = 4, kClass = 5 };
enum : int32_t { kRed = 0, kGreen = 1, kBlue = 2 };

class SamplerTest : public ::testing::Test {
 protected:
  SamplerTest() {
    // 200 training examples: x and y spread over [0, 1), colour 10% red, 60%
    // green, 30% blue, wet half true, size (0.2, 0.3, 0.5).
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < 200; ++i) {
      const int c = i % 10;
      const double colour = c == 0 ? kRed : (c <= 6 ? kGreen : kBlue);
      const int s = (i / 10) % 10;
      const double size = s < 2 ? 0 : (s < 5 ? 1 : 2);
      rows.push_back({(i + 0.5) / 200.0, colour, static_cast<double>(i % 2), ((i * 37) % 200 + 0.5) / 200.0,
                      size, 0});
    }
    training = make_examples(attributes, rows);
    determine_attribute_distributions(attributes, training, std::vector<float>(200, 1.0f));
    constraints.lists.resize(static_cast<size_t>(attributes.count));
    auto calls = oracle_calls;
    oracle.label = [calls](const Example& example, const AttributeSet&) {
      ++*calls;
      return example.values[kX].real > 0.5f ? 1 : 0;
    };
  }

  // Grows the path from the root: each split is tested at the current node,
  // and the walk goes on to the child of the given branch. Returns the target.
  TreeNode& path(std::vector<std::pair<SplitPtr, int32_t>> steps) {
    TreeNode* node = root.get();
    for (auto& [split, branch] : steps) {
      const Split& recorded = *split;
      node = expand(*node, split)[branch];
      push_constraint(recorded, branch, constraints);
    }
    return *node;
  }

  void sample(TreeNode& node, int32_t count, const DistributionTable* table = nullptr) {
    generate_samples(sampler, random, attributes, constraints, sampling_settings(options), oracle, count, table, *root,
                     node, text);
  }

  // Frequencies of a discrete attribute over the current samples.
  std::vector<double> frequencies(int32_t attribute, int32_t k) {
    std::vector<double> result(static_cast<size_t>(k), 0.0);
    reset_samples(sampler);
    int32_t n = 0;
    while (const Example* s = next_sample(sampler)) {
      result[s->values[attribute].index] += 1.0;
      ++n;
    }
    for (double& f : result) f /= n;
    return result;
  }

  AttributeSet attributes = make_attributes(
      make_attribute(ATTR_REAL, "x"), make_attribute(ATTR_NOMINAL, "colour", {"red", "green", "blue"}),
      make_attribute(ATTR_BOOLEAN, "wet"), make_attribute(ATTR_REAL, "y"),
      make_attribute(ATTR_NOMINAL, "size", {"s", "m", "l"}), make_attribute(ATTR_NOMINAL, "class", {"a", "b"}));
  ExampleSet training;
  InductionOptions options;
  OracleInForce oracle;
  std::shared_ptr<int> oracle_calls = std::make_shared<int>(0);
  RandomState random;
  Sampler sampler;
  ConstraintTable constraints;
  std::unique_ptr<TreeNode> root = std::make_unique<TreeNode>();
  CapturedOutput output;
  std::FILE* out = output.file();
  SamplingTextObserver text{out};
};

TEST_F(SamplerTest, ZeroSamplesLabelNothing) {
  sample(*root, 0);
  EXPECT_EQ(sampler.samples.count, 0);
  EXPECT_EQ(*oracle_calls, 0);
  EXPECT_EQ(next_sample(sampler), nullptr);
}

TEST_F(SamplerTest, RecordsAreReusedAndOnlyTheLastRequestIsVisible) {
  sample(*root, 300);
  EXPECT_EQ(*oracle_calls, 300);
  sample(*root, 100);
  EXPECT_EQ(*oracle_calls, 400);
  EXPECT_EQ(sampler.samples.examples.size(), 300u);
  reset_samples(sampler);
  int n = 0;
  while (const Example* s = next_sample(sampler)) {
    EXPECT_EQ(s->oracle_pending, 0);
    EXPECT_EQ(s->oracle_class, s->values[kX].real > 0.5f ? 1 : 0);
    ++n;
  }
  EXPECT_EQ(n, 100);
  EXPECT_EQ(next_sample(sampler), nullptr);
}

TEST_F(SamplerTest, RootSamplesFollowTheGlobalDistributions) {
  sample(*root, 3000);
  const std::vector<double> colour = frequencies(kColour, 3);
  EXPECT_NEAR(colour[kRed], 0.1, 0.02);
  EXPECT_NEAR(colour[kGreen], 0.6, 0.03);
  EXPECT_NEAR(colour[kBlue], 0.3, 0.03);
  reset_samples(sampler);
  while (const Example* s = next_sample(sampler)) {
    ASSERT_GE(s->values[kX].real, 0.0f);
    ASSERT_LE(s->values[kX].real, 1.0f);
    ASSERT_EQ(s->values[kX].missing, 0);
  }
}

TEST_F(SamplerTest, RealIntervalIsRespectedUnderEveryMethod) {
  TreeNode& node = path({{real_split(attributes, kX, 0.3f), 1}, {real_split(attributes, kX, 0.7f), 0}});
  for (EstimationMethod method : {ESTIMATION_KERNEL, ESTIMATION_UNIFORM}) {
    options.estimation_method = method;
    sample(node, 2000);
    reset_samples(sampler);
    while (const Example* s = next_sample(sampler)) {
      ASSERT_GT(s->values[kX].real, 0.3f) << "method " << method;
      ASSERT_LE(s->values[kX].real, 0.7f) << "method " << method;
    }
  }
}

TEST_F(SamplerTest, UniformValuesStayAboveAWideSpacedThreshold) {
  // Near 1000 single-precision values are 6.1e-5 apart: x > 1000 and x <= the
  // next value leave one admissible value, and uniform draws between 1000 +
  // 1e-6 and it would mostly round down to 1000 itself.
  attributes.attributes[kX].range.upper = 2000.0f;
  const float threshold = 1000.0f;
  const float next = std::nextafter(threshold, 2000.0f);
  TreeNode& node = path({{real_split(attributes, kX, threshold), 1}, {real_split(attributes, kX, next), 0}});
  options.estimation_method = ESTIMATION_UNIFORM;
  sample(node, 200);
  reset_samples(sampler);
  while (const Example* s = next_sample(sampler)) ASSERT_EQ(s->values[kX].real, next);
}

TEST_F(SamplerTest, ExclusionUnderTheUniformMethodIgnoresTrainingFrequencies) {
  options.estimation_method = ESTIMATION_UNIFORM;
  TreeNode& node = path({{value_split(attributes, kColour, kRed), 1}});
  sample(node, 4000);
  const std::vector<double> colour = frequencies(kColour, 3);
  EXPECT_EQ(colour[kRed], 0.0);
  EXPECT_NEAR(colour[kGreen], 0.5, 0.03);
  EXPECT_NEAR(colour[kBlue], 0.5, 0.03);
}

TEST_F(SamplerTest, AllowedValuesWithoutProbabilityBecomeEquallyLikely) {
  // A local table in which only green occurs; the path excludes green.
  DistributionTable table;
  for (int32_t a = 0; a < attributes.count; ++a) table.push_back(*attributes.attributes[a].distribution);
  table[kColour].entries = {0.0f, 1.0f, 0.0f};
  TreeNode& node = path({{value_split(attributes, kColour, kGreen), 1}});
  sample(node, 4000, &table);
  const std::vector<double> colour = frequencies(kColour, 3);
  EXPECT_EQ(colour[kGreen], 0.0);
  EXPECT_NEAR(colour[kRed], 0.5, 0.03);
}

TEST_F(SamplerTest, BooleanValueTestOnBranchOneRemovesTrue) {
  TreeNode& dry = path({{value_split(attributes, kWet, 1), 1}});
  sample(dry, 200);
  EXPECT_EQ(frequencies(kWet, 2)[1], 0.0);
}

TEST_F(SamplerTest, GaussianMethodCannotSample) {
  options.estimation_method = ESTIMATION_GAUSSIAN;
  EXPECT_EQ(fatal_message([&] { sample(*root, 10); }), "cannot sample with gaussian method yet");
}

TEST_F(SamplerTest, DrawSampleLeavesTheOracleFieldsAlone) {
  Example scratch = training.examples[0];
  scratch.oracle_pending = 1;
  scratch.values[kColour].missing = 1;
  draw_sample(sampler, random, attributes, scratch, constraints, sampling_settings(options), nullptr);
  EXPECT_EQ(scratch.oracle_pending, 1);
  EXPECT_EQ(scratch.values[kColour].missing, 0);
  EXPECT_EQ(*oracle_calls, 0);
}

TEST_F(SamplerTest, MofNSplitIsHandledOncePerSample) {
  // Three conditions on three attributes: the split sits in three lists.
  auto split = mofn_split(attributes, 2,
                              {real_condition(kX, 0.5f, true), value_condition(attributes, kColour, kGreen),
                               value_condition(attributes, kWet, 1)});
  const Split& mofn = *split;
  TreeNode& node = path({{split, 0}});
  EXPECT_EQ(constraints.lists[kX].size() + constraints.lists[kColour].size() + constraints.lists[kWet].size(), 3u);
  Example scratch = training.examples[0];
  for (int32_t i = 0; i < 5; ++i) {
    draw_sample(sampler, random, attributes, scratch, constraints, sampling_settings(options), nullptr);
    ASSERT_EQ(sampler.settled.size(), 1u);
    EXPECT_EQ(sampler.settled[0], &mofn);
    EXPECT_EQ(which_branch(mofn, scratch), 0);
  }
  sample(node, 500);
}

TEST_F(SamplerTest, TwoOfThreeForcesTwoConditions) {
  // Each condition holds for half of the stored values (x, y) or half the mass (wet).
  Split split = *mofn_split(attributes, 2,
                            {real_condition(kX, 0.5f, true), value_condition(attributes, kWet, 1),
                             real_condition(kY, 0.5f, false)});
  int first_chosen[3] = {0, 0, 0};
  for (int i = 0; i < 600; ++i) {
    prepare_sampling_state(attributes, constraints, nullptr, sampling_settings(options), sampler.states);
    for (const MofNCondition& c : split.conditions) {
      EXPECT_FLOAT_EQ(calculate_posterior(c, sampler.states, attributes, nullptr), 0.5f);
    }
    satisfy_mofn_split(random, split, sampler.states, attributes, nullptr, sampler.posteriors);
    ASSERT_EQ(sampler.posteriors.size(), 3u);
    int certain = 0;
    for (int c = 0; c < 3; ++c) {
      if (sampler.posteriors[c] == 1.0f) {
        ++certain;
      } else {
        ++first_chosen[c];
      }
    }
    EXPECT_EQ(certain, 2);
  }
  // The condition left open is each one about a third of the time.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(first_chosen[c] / 600.0, 1.0 / 3.0, 0.07);
}

TEST_F(SamplerTest, NegatedOneOfTwoForcesBothFalse) {
  TreeNode& node = path({{mofn_split(attributes, 1,
                                     {real_condition(kX, 0.5f, true), value_condition(attributes, kColour, kRed)}),
                          1}});
  sample(node, 1000);
  reset_samples(sampler);
  while (const Example* s = next_sample(sampler)) {
    ASSERT_LE(s->values[kX].real, 0.5f);
    ASSERT_NE(s->values[kColour].index, kRed);
    ASSERT_EQ(s->oracle_class, 0);
  }
}

TEST_F(SamplerTest, RealConditionCertainBeforeForcingIsStillTightened) {
  // x > 0.3 on the path; the condition x > 0.2 then holds for every stored value.
  path({{real_split(attributes, kX, 0.3f), 1}});
  prepare_sampling_state(attributes, constraints, nullptr, sampling_settings(options), sampler.states);
  Split split = *mofn_split(attributes, 1, {real_condition(kX, 0.2f, true)});
  sampler.states[kX].lower = 0.1f;
  satisfy_mofn_split(random, split, sampler.states, attributes, nullptr, sampler.posteriors);
  EXPECT_EQ(sampler.posteriors, std::vector<float>{1.0f});
  EXPECT_EQ(sampler.states[kX].lower, 0.2f);
}

TEST_F(SamplerTest, IntervalWithoutStoredValuesGivesTheShareOnTheConditionsSide) {
  // No stored value of x (all in (0, 1)) lies in these intervals; a threshold
  // outside one puts the whole interval on one side of it.
  struct Case {
    float lower, upper, threshold;
    bool greater;
    float share;
  };
  const Case cases[] = {
      {1.5f, 2.0f, 1.75f, true, 0.5f},   {1.5f, 2.0f, 1.75f, false, 0.5f},   {1.5f, 2.0f, 1.6f, false, 0.2f},
      {1.5f, 2.0f, 3.0f, true, 0.0f},    {1.5f, 2.0f, 3.0f, false, 1.0f},    {1.5f, 2.0f, 1.0f, true, 1.0f},
      {1.5f, 2.0f, 1.0f, false, 0.0f},   {1.5f, 2.0f, 2.0f, false, 1.0f},    {1.5f, 2.0f, 1.5f, true, 1.0f},
      {2.8e-45f, 5e-41f, 0.75f, false, 1.0f}, {2.8e-45f, 5e-41f, 0.75f, true, 0.0f},
      {-1.0f, 1e-45f, 0.75f, false, 1.0f},
      // An interval that holds no real counts as its upper bound.
      {0.4f, 0.4f, 0.5f, false, 1.0f},   {0.4f, 0.4f, 0.5f, true, 0.0f},     {0.4f, 0.4f, 0.3f, true, 1.0f},
      {0.4f, 0.4f, 0.4f, false, 1.0f},   {0.4f, 0.4f, 0.4f, true, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.lower << ", " << c.upper << "] x " << (c.greater ? ">" : "<=") << " "
                                    << c.threshold);
    prepare_sampling_state(attributes, constraints, nullptr, sampling_settings(options), sampler.states);
    sampler.states[kX].lower = c.lower;
    sampler.states[kX].upper = c.upper;
    EXPECT_FLOAT_EQ(calculate_posterior(real_condition(kX, c.threshold, c.greater), sampler.states, attributes,
                                        nullptr),
                    c.share);
  }
  // At branch 0, a condition certain on such an interval settles the test and
  // leaves the interval as it was.
  prepare_sampling_state(attributes, constraints, nullptr, sampling_settings(options), sampler.states);
  sampler.states[kX].lower = 2.8e-45f;
  sampler.states[kX].upper = 5e-41f;
  Split split = *mofn_split(attributes, 1, {real_condition(kX, 0.75f, false)});
  ASSERT_TRUE(mofn_branch_possible(split, 0, sampler.states, attributes, nullptr));
  satisfy_mofn_split(random, split, sampler.states, attributes, nullptr, sampler.posteriors);
  EXPECT_EQ(sampler.posteriors, std::vector<float>{1.0f});
  EXPECT_EQ(sampler.states[kX].lower, 2.8e-45f);
  EXPECT_EQ(sampler.states[kX].upper, 5e-41f);
  EXPECT_FALSE(mofn_branch_possible(split, 1, sampler.states, attributes, nullptr));
}

TEST_F(SamplerTest, ImpossibleProbabilitiesEndTheRun) {
  prepare_sampling_state(attributes, constraints, nullptr, sampling_settings(options), sampler.states);
  // A nominal state whose every value has weight 0 leaves no share to take.
  sampler.states[kColour].probabilities = {0.0f, 0.0f, 0.0f};
  EXPECT_EQ(fatal_message(
                [&] {
                  calculate_posterior(value_condition(attributes, kColour, kRed), sampler.states, attributes, nullptr);
                }),
            "system error: bad probability in calculate_posterior");
  // Nor does a threshold that is not a number, with no stored value in the interval.
  sampler.states[kX].lower = 1.5f;
  sampler.states[kX].upper = 2.0f;
  EXPECT_EQ(fatal_message([&] {
              calculate_posterior(real_condition(kX, std::numeric_limits<float>::quiet_NaN(), true), sampler.states,
                                  attributes, nullptr);
            }),
            "system error: bad probability in calculate_posterior");
  // Branch 1 of a 0-of-1 test cannot be reached.
  Split never = *mofn_split(attributes, 0, {value_condition(attributes, kWet, 1)});
  prepare_sampling_state(attributes, constraints, nullptr, sampling_settings(options), sampler.states);
  sampler.states[kWet].probabilities = {0.0f, 1.0f};
  EXPECT_EQ(fatal_message([&] { negated_satisfy_mofn_split(random, never, sampler.states, attributes, nullptr, sampler.posteriors); }),
            "system error: unable to set condition in negated_satisfy_mofn_split");
  // Two of two with a condition that cannot hold.
  Split both = *mofn_split(attributes, 2,
                           {value_condition(attributes, kWet, 1), value_condition(attributes, kColour, kRed)});
  sampler.states[kWet].probabilities = {1.0f, 0.0f};
  EXPECT_EQ(fatal_message([&] { satisfy_mofn_split(random, both, sampler.states, attributes, nullptr, sampler.posteriors); }),
            "system error: unable to set condition in satisfy_mofn_split");
}

TEST_F(SamplerTest, VectorClassCannotBeLabelled) {
  AttributeSet vector_class =
      make_attributes(make_attribute(ATTR_REAL, "x"), make_attribute(ATTR_VECTOR, "class", {"a", "b"}));
  ExampleSet examples = make_examples(vector_class, {{0.5, 0}});
  EXPECT_EQ(fatal_message([&] { label_with_oracle(examples, vector_class, oracle); }),
            "Oracle stuff doesn't support class vectors yet");
}

TEST_F(SamplerTest, MixedConstraintsReachTheNodeAndLeaveOtherAttributesAlone) {
  // x in (0.2, 0.9], colour != blue, 2 of {wet, y > 0.4, colour = green},
  // and NOT 1 of {y <= 0.1, x > 0.8}.
  TreeNode& node = path({
      {real_split(attributes, kX, 0.2f), 1},
      {value_split(attributes, kColour, kBlue), 1},
      {mofn_split(attributes, 2,
                  {value_condition(attributes, kWet, 1), real_condition(kY, 0.4f, true),
                   value_condition(attributes, kColour, kGreen)}),
       0},
      {real_split(attributes, kX, 0.9f), 0},
      {mofn_split(attributes, 1, {real_condition(kY, 0.1f, false), real_condition(kX, 0.8f, true)}), 1},
  });
  const int32_t n = 6000;
  sample(node, n);
  // Every sample passed check_sample on its way in; check the conditions too.
  reset_samples(sampler);
  while (const Example* s = next_sample(sampler)) {
    const float x = s->values[kX].real;
    const float y = s->values[kY].real;
    ASSERT_GT(x, 0.2f);
    ASSERT_LE(x, 0.8f);
    ASSERT_GT(y, 0.1f);
    ASSERT_NE(s->values[kColour].index, kBlue);
    const int held = (s->values[kWet].index == 1) + (y > 0.4f) + (s->values[kColour].index == kGreen);
    ASSERT_GE(held, 2);
  }
  // size is tested nowhere: its frequencies follow (0.2, 0.3, 0.5). With 6000
  // samples each frequency lies within 4 standard deviations.
  const std::vector<double> size = frequencies(kSize, 3);
  const double expected[3] = {0.2, 0.3, 0.5};
  for (int v = 0; v < 3; ++v) {
    EXPECT_NEAR(size[v], expected[v], 4.0 * std::sqrt(expected[v] * (1 - expected[v]) / n)) << v;
  }
}

// Drawing a node's samples from states prepared once for the node gives the
// samples, random draws, stamps and posteriors of drawing each one afresh,
// also where one m-of-n test narrows the states another one reads.
TEST_F(SamplerTest, NodeScopeDrawsWhatFreshDrawsDraw) {
  struct Run {
    std::vector<SplitPtr> splits;
    ConstraintTable table;
    Sampler sampler;
    RandomState random;
    std::vector<Example> samples;
  };
  auto prepare = [&](Run& run) {
    run.table.lists.resize(static_cast<size_t>(attributes.count));
    const std::vector<std::pair<SplitPtr, int32_t>> steps = {
        {real_split(attributes, kX, 0.2f), 1},
        {mofn_split(attributes, 2,
                    {value_condition(attributes, kWet, 1), real_condition(kY, 0.4f, true),
                     value_condition(attributes, kColour, kGreen)}),
         0},
        {mofn_split(attributes, 1, {real_condition(kY, 0.1f, false), real_condition(kX, 0.8f, true)}), 1},
        {mofn_split(attributes, 1, {value_condition(attributes, kSize, 2), value_condition(attributes, kColour, kRed)}),
         0},
    };
    for (const auto& [split, branch] : steps) {
      run.splits.push_back(split);
      push_constraint(*split, branch, run.table);
    }
    run.random = random;
  };
  auto draw = [&](Run& run, int count) {
    for (int i = 0; i < count; ++i) {
      Example sample;
      sample.values.resize(static_cast<size_t>(attributes.count));
      draw_sample(run.sampler, run.random, attributes, sample, run.table, sampling_settings(options), nullptr);
      run.samples.push_back(sample);
    }
  };
  Run fresh;
  Run scoped;
  prepare(fresh);
  prepare(scoped);
  draw(fresh, 400);
  {
    const NodeSamplingScope scope(scoped.sampler, attributes, scoped.table, nullptr, sampling_settings(options));
    draw(scoped, 400);
  }
  for (size_t i = 0; i < fresh.samples.size(); ++i) {
    for (int32_t a = 0; a < kClass; ++a) {
      const AttributeValue& x = fresh.samples[i].values[a];
      const AttributeValue& y = scoped.samples[i].values[a];
      ASSERT_EQ(x.index, y.index) << i << " " << a;
      ASSERT_EQ(x.real, y.real) << i << " " << a;
    }
  }
  EXPECT_EQ(random_uniform(fresh.random), random_uniform(scoped.random));
  // The last sample settled as many m-of-n tests, ending with the same chances.
  EXPECT_EQ(fresh.sampler.settled.size(), scoped.sampler.settled.size());
  EXPECT_EQ(fresh.sampler.posteriors, scoped.sampler.posteriors);
  // After the scope, draws are fresh ones again.
  EXPECT_FALSE(scoped.sampler.node.active);
}

// Settling with change counts (computing a probability again only when its
// attribute's state changed), and replaying a recorded first round, give the
// states, posteriors, random draws and fatal errors of the plain procedures,
// over random splits of real, nominal and boolean conditions.
TEST_F(SamplerTest, CountedSettlingSettlesAsThePlainProcedures) {
  struct Outcome {
    std::string error;
    std::vector<SamplingState> states;
    std::vector<float> posteriors;
    uint32_t random_state = 0;
  };
  auto settle = [&](const Split& split, bool negate, const std::vector<SamplingState>& start, uint32_t seed,
                    bool counted, MofNFirstRound* first) {
    Outcome outcome;
    outcome.states = start;
    RandomState own;
    seed_random(own, seed);
    std::vector<uint32_t> touched(static_cast<size_t>(attributes.count), 0);
    outcome.error = fatal_message([&] {
      settle_mofn_split(own, split, negate, outcome.states, attributes, nullptr, first, counted ? &touched : nullptr,
                        outcome.posteriors);
    });
    outcome.random_state = own.state;
    return outcome;
  };
  auto expect_same = [](const Outcome& plain, const Outcome& other, const char* how) {
    ASSERT_EQ(plain.error, other.error) << how;
    if (!plain.error.empty()) return;
    ASSERT_EQ(plain.random_state, other.random_state) << how;
    ASSERT_EQ(plain.posteriors, other.posteriors) << how;
    for (size_t a = 0; a < plain.states.size(); ++a) {
      ASSERT_EQ(std::bit_cast<uint32_t>(plain.states[a].lower), std::bit_cast<uint32_t>(other.states[a].lower)) << how;
      ASSERT_EQ(std::bit_cast<uint32_t>(plain.states[a].upper), std::bit_cast<uint32_t>(other.states[a].upper)) << how;
      ASSERT_EQ(plain.states[a].probabilities, other.states[a].probabilities) << how;
    }
  };
  RandomState maker;
  seed_random(maker, 5);
  auto pick = [&](int32_t k) { return random_int15(maker) % k; };
  std::vector<SamplingState> prepared;
  prepare_sampling_state(attributes, constraints, nullptr, sampling_settings(options), prepared);
  int settled = 0;
  for (int trial = 0; trial < 600; ++trial) {
    SCOPED_TRACE(trial);
    std::vector<MofNCondition> conditions;
    const int32_t n = 1 + pick(9);
    for (int32_t c = 0; c < n; ++c) {
      // Thresholds on a coarse grid, so that conditions share them, some just
      // off it, between two stored values.
      const float threshold = static_cast<float>(1 + pick(9)) / 10.0f + (pick(2) == 1 ? 0.002f : 0.0f);
      switch (pick(5)) {
        case 0: conditions.push_back(real_condition(kX, threshold, pick(2) == 1)); break;
        case 1: conditions.push_back(real_condition(kY, threshold, pick(2) == 1)); break;
        case 2: conditions.push_back(value_condition(attributes, kColour, pick(3))); break;
        case 3: conditions.push_back(value_condition(attributes, kWet, pick(2))); break;
        default: conditions.push_back(value_condition(attributes, kSize, pick(3))); break;
      }
    }
    // Now and then more conditions needed than there are.
    const std::shared_ptr<Split> split = mofn_split(attributes, 1 + pick(n + 1), conditions);
    const bool negate = pick(2) == 1;
    std::vector<SamplingState> start = prepared;
    if (pick(2) == 1) start[kX].lower = static_cast<float>(pick(5)) / 10.0f;
    if (pick(2) == 1) start[kY].upper = static_cast<float>(5 + pick(5)) / 10.0f + 0.001f;
    if (pick(3) == 1) start[kColour].probabilities[static_cast<size_t>(pick(3))] = 0.0f;
    const uint32_t seed = static_cast<uint32_t>(trial);
    const Outcome plain = settle(*split, negate, start, seed, false, nullptr);
    expect_same(plain, settle(*split, negate, start, seed, true, nullptr), "counted");
    MofNFirstRound first;
    expect_same(plain, settle(*split, negate, start, seed, true, &first), "recording");
    expect_same(plain, settle(*split, negate, start, seed, true, &first), "replaying");
    if (plain.error.empty()) ++settled;
  }
  // Most splits settle; the rest end the run the same way.
  EXPECT_GT(settled, 300);
}

// Paths that some sample can pass, and paths that none can: drawing for the
// latter ends the run, so the check must tell them apart before any draw.
TEST_F(SamplerTest, PathCanBeSampledTellsWhetherAnyDrawCanSucceed) {
  using Path = std::vector<std::pair<SplitPtr, int32_t>>;
  // The global distributions with one attribute's entries replaced.
  auto with_entries = [&](int32_t attribute, std::vector<float> entries) {
    DistributionTable table;
    for (const Attribute& a : attributes.attributes) table.push_back(*a.distribution);
    if (attributes.attributes[attribute].type == ATTR_REAL) {
      table[attribute].entry_count = static_cast<int32_t>(entries.size());
    }
    table[attribute].entries = std::move(entries);
    return table;
  };
  const DistributionTable x_below_04 = with_entries(kX, {0.1f, 0.2f, 0.3f});
  const DistributionTable x_without_values = with_entries(kX, {});
  const DistributionTable no_red = with_entries(kColour, {0.0f, 0.6f, 0.4f});
  struct Case {
    const char* name;
    std::function<Path()> path;
    const DistributionTable* table;
    bool possible;
  };
  const auto red = [&] { return value_condition(attributes, kColour, kRed); };
  const auto wet = [&] { return value_condition(attributes, kWet, 1); };
  const auto small = [&] { return value_condition(attributes, kSize, 0); };
  const Case cases[] = {
      {"root", [&] { return Path{}; }, nullptr, true},
      // NOT 2 of {colour = red, wet}: tests below force both conditions to hold.
      {"negated, both forced",
       [&] {
         return Path{{mofn_split(attributes, 2, {red(), wet()}), 1},
                     {value_split(attributes, kColour, kRed), 0},
                     {value_split(attributes, kWet, 1), 0}};
       },
       nullptr, false},
      {"negated, one forced",
       [&] {
         return Path{{mofn_split(attributes, 2, {red(), wet()}), 1}, {value_split(attributes, kColour, kRed), 0}};
       },
       nullptr, true},
      // 2 of {colour = red, wet, size = s}: tests below rule out two conditions.
      {"positive, two ruled out",
       [&] {
         return Path{{mofn_split(attributes, 2, {red(), wet(), small()}), 0},
                     {value_split(attributes, kColour, kRed), 1},
                     {value_split(attributes, kWet, 1), 1}};
       },
       nullptr, false},
      {"positive, one ruled out",
       [&] {
         return Path{{mofn_split(attributes, 2, {red(), wet(), small()}), 0},
                     {value_split(attributes, kColour, kRed), 1}};
       },
       nullptr, true},
      // One attribute cannot meet two conditions that exclude each other.
      {"positive, contrary conditions on one attribute",
       [&] {
         return Path{{mofn_split(attributes, 2, {real_condition(kX, 0.5f, true), real_condition(kX, 0.4f, false)}),
                      0}};
       },
       nullptr, false},
      {"positive, threshold at the upper bound",
       [&] {
         return Path{{real_split(attributes, kX, 0.5f), 0},
                     {mofn_split(attributes, 2, {real_condition(kX, 0.5f, true), real_condition(kY, 0.5f, true)}),
                      0}};
       },
       nullptr, false},
      {"positive, room above the threshold",
       [&] {
         return Path{{real_split(attributes, kX, 0.6f), 0},
                     {mofn_split(attributes, 2, {real_condition(kX, 0.5f, true), real_condition(kY, 0.5f, true)}),
                      0}};
       },
       nullptr, true},
      // Stored values decide where the interval holds any: none lies above 0.5.
      {"positive, no stored value on the condition's side",
       [&] { return Path{{mofn_split(attributes, 1, {real_condition(kX, 0.5f, true)}), 0}}; }, &x_below_04, false},
      {"negated, every stored value satisfies the condition",
       [&] { return Path{{mofn_split(attributes, 1, {real_condition(kX, 0.5f, false)}), 1}}; }, &x_below_04,
       false},
      {"negated, stored values on both sides",
       [&] { return Path{{mofn_split(attributes, 1, {real_condition(kX, 0.5f, false)}), 1}}; }, nullptr, true},
      // Without stored values the whole interval counts.
      {"positive, no stored values at all",
       [&] { return Path{{mofn_split(attributes, 1, {real_condition(kX, 0.5f, true)}), 0}}; }, &x_without_values,
       true},
      {"empty interval",
       [&] { return Path{{real_split(attributes, kX, 0.3f), 0}, {real_split(attributes, kX, 0.7f), 1}}; }, nullptr,
       false},
      {"interval of one value",
       [&] {
         return Path{{real_split(attributes, kX, 0.3f), 0},
                     {real_split(attributes, kX, std::nextafter(0.3f, 0.0f)), 1}};
       },
       nullptr, true},
      {"no value left",
       [&] {
         return Path{{value_split(attributes, kColour, kRed), 0}, {value_split(attributes, kColour, kRed), 1}};
       },
       nullptr, false},
      // The test leaves only red, whose probability is 0 in the table; the
      // state falls back to equal weights.
      {"allowed value without probability",
       [&] { return Path{{value_split(attributes, kColour, kRed), 0}}; }, &no_red, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root = std::make_unique<TreeNode>();
    constraints = new_constraint_table(attributes.count);
    TreeNode& node = path(c.path());
    const RandomState before = random;
    EXPECT_EQ(path_can_be_sampled(sampler, attributes, constraints, c.table, sampling_settings(options)), c.possible);
    EXPECT_EQ(random.state, before.state);
    const std::string failure = fatal_message([&] { sample(node, 200, c.table); });
    if (c.possible) {
      EXPECT_EQ(failure, "");
    } else {
      EXPECT_NE(failure, "");
    }
  }
}

// Intervals that the margin above an exclusive lower bound shrinks to one
// single-precision value or to none: samples still reach their node, and take
// the upper bound where nothing above the margin is left.
TEST_F(SamplerTest, NarrowIntervalsBelowTheMarginStillGiveValues) {
  const float tiny = std::numeric_limits<float>::denorm_min();
  struct Case {
    const char* name;
    float at_most;
    float above;  // NaN: no lower test
    bool only_upper;
  };
  const float none = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"x <= 0 just above the range floor", 0.0f, none, true},
      {"x <= the smallest denormal", tiny, none, true},
      {"one value above a lower test", 0.3f, std::nextafter(0.3f, 0.0f), true},
      {"two denormals", 2 * tiny, 0.0f, true},
      {"room above the margin", 0.3f, 0.2999985f, false},
  };
  for (const EstimationMethod method : {ESTIMATION_KERNEL, ESTIMATION_UNIFORM}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (method == ESTIMATION_UNIFORM ? ", uniform" : ", kernel"));
      options.estimation_method = method;
      root = std::make_unique<TreeNode>();
      constraints = new_constraint_table(attributes.count);
      std::vector<std::pair<SplitPtr, int32_t>> steps{{real_split(attributes, kX, c.at_most), 0}};
      if (!std::isnan(c.above)) steps.push_back({real_split(attributes, kX, c.above), 1});
      TreeNode& node = path(steps);
      ASSERT_TRUE(path_can_be_sampled(sampler, attributes, constraints, nullptr, sampling_settings(options)));
      // Each sample is checked against the path on its way in.
      ASSERT_EQ(fatal_message([&] { sample(node, 50); }), "");
      reset_samples(sampler);
      while (const Example* s = next_sample(sampler)) {
        const float x = s->values[kX].real;
        ASSERT_LE(x, c.at_most);
        if (!std::isnan(c.above)) {
          ASSERT_GT(x, c.above);
        }
        if (c.only_upper) {
          ASSERT_EQ(x, c.at_most);
        }
      }
    }
  }
}

TEST_F(SamplerTest, PathCanBeSampledLeavesTheGaussianReportToTheDraw) {
  path({{real_split(attributes, kX, 0.3f), 0}, {real_split(attributes, kX, 0.7f), 1}});
  options.estimation_method = ESTIMATION_GAUSSIAN;
  EXPECT_TRUE(path_can_be_sampled(sampler, attributes, constraints, nullptr, sampling_settings(options)));
}

TEST_F(SamplerTest, NearestLocalDistributionsWalksUp) {
  TreeNode& node = path({{real_split(attributes, kX, 0.3f), 1}, {real_split(attributes, kX, 0.7f), 0}});
  EXPECT_EQ(nearest_local_distributions(&node), nullptr);
  root->local_distributions = std::make_unique<DistributionTable>();
  EXPECT_EQ(nearest_local_distributions(&node), root->local_distributions.get());
  node.parent->local_distributions = std::make_unique<DistributionTable>();
  EXPECT_EQ(nearest_local_distributions(&node), node.parent->local_distributions.get());
  EXPECT_EQ(nearest_local_distributions(nullptr), nullptr);
}

}  // namespace
}  // namespace silvix
