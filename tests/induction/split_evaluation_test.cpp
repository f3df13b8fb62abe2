/*
 * Checks how candidate splits are measured, scored and chosen at a tree node. The first tests
 * write branch and class weights straight into a split with set_counts and compare the measures
 * with hand-worked numbers. EvaluateSplits instead derives the weights from examples, so its
 * scores depend on example weights, missing values and samples. ChooseBestSplit starts from given
 * scores, and BestOrdinarySplit runs evaluation and choice in one call. The min_objects tests hold
 * several quicker ways of answering one question to the answer of the scan over the whole training
 * set.
 */
#include "induction/split_evaluation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/error.h"
#include "induction/split_fixtures.h"
#include "support/fatal.h"
#include "tree/node.h"

namespace silvix {
namespace {

using testing::fatal_message;
using testing::kMissing;
using testing::make_attributes;
using testing::make_examples;
using testing::real_split;
using testing::set_counts;
using testing::value_split;

TEST(Entropies, HandCountedSplit) {
  const AttributeSet attributes = make_attributes({{ATTR_REAL, 1}, {ATTR_NOMINAL, 2}});
  SplitPtr split = real_split(attributes, 0, 4.5f);
  // Branch 0: 3 of class 0, 1 of class 1; branch 1: 4 of class 1; 2 undetermined.
  set_counts(*split, {{3, 1}, {0, 4}}, 2.0f);
  // The undetermined weight stays out of both entropies: the classes hold 3 and 5 of 8, not of 10.
  // Branch 1 is pure and adds nothing to the conditional entropy, so that is 4/8 x 0.8113 =
  // 0.4056.
  EXPECT_NEAR(class_entropy(split_counts(*split)), 0.9544340029249649, 1e-12);
  EXPECT_NEAR(conditional_entropy(split_counts(*split)), 0.40563906222956647, 1e-12);
  // Split information does count the undetermined weight, as a third outcome: shares 4/10, 4/10
  // and 2/10 give 0.5288 + 0.5288 + 0.4644 = 1.5219.
  EXPECT_NEAR(split_info(split_counts(*split)), 1.5219280948873624, 1e-12);

  // Everything undetermined: both entropies are 0.
  set_counts(*split, {{0, 0}, {0, 0}}, 3.0f);
  // No determined weight is left to divide by, so the result has to be an exact 0 and not NaN.
  EXPECT_EQ(class_entropy(split_counts(*split)), 0.0);
  EXPECT_EQ(conditional_entropy(split_counts(*split)), 0.0);
}

TEST(OrtMeasure, CosineOfTheBranchClassVectors) {
  const AttributeSet attributes = make_attributes({{ATTR_NOMINAL, 3}, {ATTR_NOMINAL, 2}});
  SplitPtr split = value_split(attributes, 0, 1);
  struct Case {
    std::vector<std::vector<float>> rows;
    double expected;
  };
  // The measure is 1 minus the cosine of the two class vectors, so branch size drops out: (2, 4)
  // and (1, 2) have dot product 10 and lengths sqrt 20 x sqrt 5 = 10, giving 0. An empty branch
  // has length 0 and no cosine; it scores 0, the worst value.
  const Case cases[] = {
      {{{3, 1}, {1, 3}}, 0.4},  // 1 - 6 / 10
      {{{2, 0}, {0, 5}}, 1.0},  // no class shared
      {{{2, 4}, {1, 2}}, 0.0},  // same mixture
      {{{0, 0}, {1, 2}}, 0.0},  // an empty branch
  };
  for (const Case& c : cases) {
    set_counts(*split, c.rows);
    EXPECT_NEAR(ort_measure(split_counts(*split)), c.expected, 1e-12);
  }

  // A cosine compares exactly two vectors, so three branches end the run instead of giving a
  // score.
  SplitPtr multiway = make_split(SPLIT_NOMINAL, 3, attributes);
  EXPECT_EQ(fatal_message([&] { ort_measure(split_counts(*multiway)); }),
            "System error: cannot use ORT measure for non-binary splits");
}

// Ten training examples on a real x: x 1..4 class 0, x 5..8 class 1, one of
// weight 0 and one with x missing and weight 2.
class EvaluateSplits : public ::testing::Test {
 protected:
  AttributeSet attributes = make_attributes({{ATTR_REAL, 1}, {ATTR_NOMINAL, 2}});
  ExampleSet examples = make_examples(attributes, {{1, 0},
                                                   {2, 0},
                                                   {3, 0},
                                                   {4, 0},
                                                   {5, 1},
                                                   {6, 1},
                                                   {7, 1},
                                                   {8, 1},
                                                   {0, 1},
                                                   {kMissing, 0}});
  std::vector<float> weights = {1, 1, 1, 1, 1, 1, 1, 1, 0, 2};
  InductionOptions options;
  // The cases must see later changes to the fixture: one test replaces examples and weights and
  // evaluates through this same object. The members it is built from are therefore declared before
  // it.
  NodeCases cases{attributes, examples, weights, nullptr};

  SplitPtr perfect = real_split(attributes, 0, 4.5f);
  // Sends x 1 and 2 to branch 0 and the rest to branch 1, which gives class weights (2, 0) and (2,
  // 4).
  SplitPtr weak = real_split(attributes, 0, 2.5f);
};

TEST_F(EvaluateSplits, GainCountsExamplesOfPositiveWeight) {
  options.split_evaluation = EVALUATE_GAIN;
  evaluate_splits(cases, options, {perfect, weak});
  // Eight examples of weight 1 and the missing one of weight 2 make 10; the example of weight 0
  // adds nothing. The class weights lie branch after branch, so {4, 0, 0, 4} reads as (4, 0) for
  // branch 0 and (0, 4) for branch 1.
  EXPECT_EQ(perfect->total_weight, 10.0f);
  EXPECT_EQ(perfect->undetermined_weight, 2.0f);
  EXPECT_EQ(perfect->branch_weight, (std::vector<float>{4, 4}));
  EXPECT_EQ(perfect->branch_class_weight, (std::vector<float>{4, 0, 0, 4}));
  // (8 / 10) x (1 - 0).
  EXPECT_FLOAT_EQ(perfect->score, 0.8f);
  // Class entropy is 1 and the conditional entropy 6/8 x 0.9183 = 0.6887; the difference 0.3113
  // times the determined share 8/10 gives 0.2490.
  EXPECT_FLOAT_EQ(weak->score, 0.24902249956730638f);
}

TEST_F(EvaluateSplits, GainRatioDividesOnlyCandidatesNearTheAverage) {
  options.split_evaluation = EVALUATE_GAIN_RATIO;
  // The split information of the perfect split covers weights 4, 4 and 2 as in HandCountedSplit,
  // so its score becomes 0.8 / 1.5219 = 0.5256.
  evaluate_splits(cases, options, {perfect, weak});
  // Average gain (0.8 + 0.249) / 2: the perfect split is above it and is
  // divided by its split information, the weak one keeps its plain gain.
  EXPECT_FLOAT_EQ(perfect->score, 0.5256490123859682f);
  EXPECT_FLOAT_EQ(weak->score, 0.24902249956730638f);
}

TEST_F(EvaluateSplits, GainRatioWithoutQualifyingCandidatesKeepsPlainGains) {
  // Four examples in the set: no two-branch split has fewer than 0.3 x 4
  // branches, the average is 1,000,000 and nothing is divided.
  examples = make_examples(attributes, {{1, 0}, {2, 0}, {5, 1}, {6, 1}});
  // Examples and weights are matched by position, so both are replaced together. The threshold 4.5
  // still separates the classes and nothing is undetermined: the gain is 1 - 0 = 1.
  weights = {1, 1, 1, 1};
  options.split_evaluation = EVALUATE_GAIN_RATIO;
  evaluate_splits(cases, options, {perfect});
  EXPECT_FLOAT_EQ(perfect->score, 1.0f);
}

TEST_F(EvaluateSplits, OrtAndUnknownMeasures) {
  options.split_evaluation = EVALUATE_ORT;
  evaluate_splits(cases, options, {perfect, weak});
  // Branch vectors (4, 0) and (0, 4) share no class. The missing example belongs to neither branch
  // and does not lower the score, unlike under gain.
  EXPECT_FLOAT_EQ(perfect->score, 1.0f);
  // Branch 0 (2, 0), branch 1 (2, 4): 1 - 4 / (2 x sqrt 20).
  EXPECT_FLOAT_EQ(weak->score, static_cast<float>(1.0 - 4.0 / (2.0 * std::sqrt(20.0))));

  // The split still carries the score 1 from the ORT run, so the expected 0 shows that an unknown
  // method overwrites an old score.
  options.split_evaluation = static_cast<SplitEvaluation>(7);  // no such method
  evaluate_splits(cases, options, {perfect});
  EXPECT_EQ(perfect->score, 0.0f);
}

TEST_F(EvaluateSplits, SamplesTopUpToMinSample) {
  ExampleSet samples = make_examples(attributes, {{9, 1}, {9, 1}, {9, 1}, {9, 1}, {9, 1}});
  // The limit is count and not the length of the vector: with min_sample 20 four samples are
  // added, giving 14 and not 15.
  samples.count = 4;  // the fifth record is stale
  cases.samples = &samples;
  struct Case {
    int32_t do_sampling;
    int32_t min_sample;
    float total;
  };
  // Nine examples reach the node (the missing one with weight 2).
  const Case table[] = {{1, 11, 12.0f}, {1, 20, 14.0f}, {1, 9, 10.0f},
                        {1, 0, 10.0f},  {0, 20, 10.0f}};
  // The shortfall is measured in examples, not in weight: for min_sample 11 it is 11 - 9 = 2
  // samples of weight 1, so 10 + 2 = 12. A min_sample of 9 is already met. One split serves all
  // rows, and its total falls back from 14 to 10, so an evaluation must start its counts afresh.
  for (const Case& c : table) {
    options.do_sampling = c.do_sampling;
    options.min_sample = c.min_sample;
    evaluate_split(cases, options, *perfect);
    EXPECT_EQ(perfect->total_weight, c.total) << c.do_sampling << " " << c.min_sample;
  }
}

class ChooseBestSplit : public ::testing::Test {
 protected:
  AttributeSet attributes = make_attributes({{ATTR_REAL, 1}, {ATTR_NOMINAL, 2}});
  ExampleSet examples;
  std::vector<float> weights;
  InductionOptions options;

  // The default rows put weight 3 in both branches, enough for the default min_objects of 2, so a
  // candidate made this way competes on its score alone.
  SplitPtr scored(float score, std::vector<std::vector<float>> rows = {{3, 0}, {0, 3}}) {
    SplitPtr split = real_split(attributes, 0, 1.0f);
    set_counts(*split, rows);
    split->score = score;
    return split;
  }
};

TEST_F(ChooseBestSplit, HighestScoreWithTiesToTheHead) {
  const SplitList list = {scored(0.2f), scored(0.5f), scored(0.5f), scored(0.1f)};
  // Splits are compared by pointer here, which tells the two candidates of score 0.5 apart: a
  // later one must be strictly better to replace an earlier one.
  EXPECT_EQ(choose_best_split(options, list, examples, weights), list[1]);
}

TEST_F(ChooseBestSplit, ZeroBestGivesNoneButNegativeBestIsChosen) {
  // A best score of exactly 0 means no split, even though it beats -0.5. The search cannot start
  // from a best of 0, or the all-negative list below would give none as well.
  EXPECT_EQ(choose_best_split(options, {scored(0.0f), scored(-0.5f)}, examples, weights), nullptr);
  const SplitList negative = {scored(-0.5f), scored(-0.2f)};
  EXPECT_EQ(choose_best_split(options, negative, examples, weights), negative[1]);
  EXPECT_EQ(choose_best_split(options, {}, examples, weights), nullptr);
}

TEST_F(ChooseBestSplit, IneligibleCandidatesAreSkipped) {
  SplitPtr lopsided = scored(0.9f, {{5, 0}, {0, 1.5f}});  // 1.5 < min_objects 2
  // Both branches hold exactly 2, so the bound is inclusive, and the ineligible 0.9 must not hide
  // this lower score.
  SplitPtr fair = scored(0.3f, {{2, 0}, {0, 2}});
  EXPECT_EQ(choose_best_split(options, {lopsided, fair}, examples, weights), fair);
}

TEST(SplitHasMinObjects, NeedsWeightInTwoBranches) {
  const AttributeSet attributes = make_attributes({{ATTR_NOMINAL, 3}, {ATTR_NOMINAL, 2}});
  SplitPtr split = make_split(SPLIT_NOMINAL, 3, attributes);
  struct Case {
    std::vector<std::vector<float>> rows;
    double min_objects;
    bool expected;
  };
  // Two branches need at least min_objects, and they must also hold some weight. Rows (2, 0) and
  // (1, 1) give 2 and 2, which is enough; lowering one value to 0.5 leaves 1.5 and fails. With
  // min_objects 0 an empty branch would meet the bound, hence the separate demand for weight.
  const Case cases[] = {
      {{{2, 0}, {0, 0}, {1, 1}}, 2.0, true},
      {{{2, 0}, {0, 0}, {1, 0.5f}}, 2.0, false},
      {{{1, 0}, {0, 1}, {0, 0}}, 0.0, true},
      // Every case in one branch is never enough, also with min_objects 0.
      {{{5, 1}, {0, 0}, {0, 0}}, 0.0, false},
  };
  for (const Case& c : cases) {
    set_counts(*split, c.rows);
    EXPECT_EQ(split_has_min_objects(*split, c.min_objects), c.expected);
  }
}

TEST(ExamplesReachMinObjects, SpreadsUndeterminedExamplesByTheCountedShares) {
  const AttributeSet attributes = make_attributes({{ATTR_REAL, 1}, {ATTR_NOMINAL, 2}});
  // Two examples go to branch 0, one to branch 1, one is undetermined.
  const ExampleSet examples = make_examples(attributes, {{1, 0}, {1, 0}, {9, 1}, {kMissing, 1}});
  const std::vector<float> weights = {1, 1, 1, 1};
  SplitPtr split = real_split(attributes, 0, 5.0f);
  // The counts, samples included, give branch 1 a share of 2 / 8.
  set_counts(*split, {{6, 0}, {0, 2}}, 1.0f);
  InductionOptions options;
  // Branch 1 gets its own example plus 2/8 of the undetermined one: 1 + 0.25 = 1.25, just enough
  // here and too little for 1.3. A share taken from the training examples alone would be 1/3 and
  // would let 1.3 pass.
  options.min_objects = 1.25f;
  EXPECT_TRUE(examples_reach_min_objects(*split, examples, weights, options));
  options.min_objects = 1.3f;
  EXPECT_FALSE(examples_reach_min_objects(*split, examples, weights, options));
}

// Over the node's case list (zero weights left out, branches given or found)
// the check answers as the scan over the whole training set.
TEST(ExamplesReachMinObjects, ListedCasesAnswerAsTheWholeScan) {
  const AttributeSet attributes = make_attributes({{ATTR_REAL, 1}, {ATTR_NOMINAL, 2}});
  const ExampleSet examples =
      make_examples(attributes, {{1, 0}, {9, 0}, {1, 0}, {kMissing, 1}, {9, 1}, {2, 1}, {kMissing, 0}, {8, 1}});
  // The rows cover unit weights, zeros mixed with fractions, no weight at all, fractions only, and
  // a single example that carries everything.
  const std::vector<std::vector<float>> weight_rows = {
      {1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 0, 1, 0.5f, 0, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
      {0.25f, 0, 0.75f, 0.5f, 0, 0.5f, 0, 0.5f}, {0, 0, 0, 0, 0, 0, 0, 2}};
  SplitPtr split = real_split(attributes, 0, 5.0f);
  int true_answers = 0;
  int false_answers = 0;
  for (const std::vector<float>& weights : weight_rows) {
    for (float min_objects : {-1.0f, 0.0f, 0.5f, 1.0f, 1.25f, 2.0f, 3.0f}) {
      InductionOptions options;
      options.min_objects = min_objects;
      const NodeCases cases{attributes, examples, weights, nullptr};
      const NodeCaseList list = collect_node_cases(cases, options);
      // Fixed counts of 4 and 3 give shares 4/7 and 3/7. With unit weights three examples go each
      // way and two are missing, so the branches reach 3 + 8/7 = 4.14 and 3 + 6/7 = 3.86.
      set_counts(*split, {{3, 1}, {1, 2}}, 0.5f);
      std::vector<int32_t> branches;
      // Branches are matched to list.examples by position, so they are collected in the same
      // order.
      for (const Example* example : list.examples) branches.push_back(which_branch(*split, *example));
      const bool whole = examples_reach_min_objects(*split, examples, weights, options);
      const std::vector<int32_t> reached = reached_examples(weights, examples.count);
      EXPECT_EQ(examples_reach_min_objects(*split, examples, weights, options, &reached), whole);
      const NodeCases reached_cases{attributes, examples, weights, nullptr, &reached};
      EXPECT_EQ(collect_node_cases(reached_cases, options).examples, list.examples);
      // The list leaves out examples of weight 0, so the size of the whole set is passed beside
      // it.
      EXPECT_EQ(listed_examples_reach_min_objects(*split, list, nullptr, examples.count, options), whole);
      EXPECT_EQ(listed_examples_reach_min_objects(*split, list, &branches, examples.count, options), whole);
      (whole ? true_answers : false_answers)++;
    }
  }
  // Agreement would prove little if one answer came up throughout, so both must occur more than
  // five times.
  EXPECT_GT(true_answers, 5);
  EXPECT_GT(false_answers, 5);
  const ExampleSet none;
  const std::vector<float> no_weights;
  InductionOptions options;
  options.min_objects = -1.0f;
  const NodeCaseList empty = collect_node_cases({attributes, none, no_weights, nullptr}, options);
  EXPECT_EQ(listed_examples_reach_min_objects(*split, empty, nullptr, 0, options),
            examples_reach_min_objects(*split, none, no_weights, options));
  const std::vector<int32_t> nobody;
  EXPECT_EQ(examples_reach_min_objects(*split, none, no_weights, options, &nobody),
            examples_reach_min_objects(*split, none, no_weights, options));
}

// With unit weights the branch counts of the training examples settle the
// check whenever no example is undetermined, and whenever they reach
// min_objects in both branches; the answers are those of the scan.
TEST(ExamplesReachMinObjects, UnitWeightCountsAnswerAsTheScan) {
  const AttributeSet attributes = make_attributes({{ATTR_REAL, 1}, {ATTR_NOMINAL, 2}});
  std::vector<ExampleSet> sets;
  sets.push_back(make_examples(attributes, {{1, 0}, {9, 0}, {1, 0}, {9, 1}, {2, 1}, {8, 1}}));
  sets.push_back(make_examples(attributes, {{1, 0}, {kMissing, 0}, {9, 1}, {kMissing, 1}, {2, 0}}));
  sets.push_back(make_examples(attributes, {{kMissing, 0}, {kMissing, 1}}));
  sets.push_back(make_examples(attributes, {{1, 0}, {2, 0}, {3, 1}}));
  SplitPtr split = real_split(attributes, 0, 5.0f);
  int settled = 0;
  int open = 0;
  for (const ExampleSet& examples : sets) {
    const std::vector<float> weights(static_cast<size_t>(examples.count), 1.0f);
    for (float min_objects : {-1.0f, 0.0f, 1.0f, 2.0f, 2.5f, 3.0f, 4.0f}) {
      InductionOptions options;
      options.min_objects = min_objects;
      const NodeCaseList list = collect_node_cases({attributes, examples, weights, nullptr}, options);
      // The second table has no counted weight in either branch, so it offers no shares for
      // spreading undetermined examples.
      for (const std::vector<std::vector<float>>& counts :
           {std::vector<std::vector<float>>{{3, 1}, {1, 2}}, std::vector<std::vector<float>>{{0, 0}, {0, 0}}}) {
        set_counts(*split, counts, 1.0f);
        int64_t tally[3] = {0, 0, 0};
        for (const Example* example : list.examples) {
          const int32_t branch = which_branch(*split, *example);
          ++tally[branch == kUndeterminedBranch ? 2 : branch];
        }
        // An empty result means the tallies do not settle the answer. In the second set they are
        // 2, 1 and 2 undetermined: for min_objects 2, branch 1 falls short by itself but may gain
        // from the undetermined ones.
        const std::optional<bool> counted = counted_examples_reach_min_objects(
            *split, tally[0], tally[1], tally[2], examples.count, options);
        if (!counted) {
          ++open;
          continue;
        }
        ++settled;
        EXPECT_EQ(*counted, listed_examples_reach_min_objects(*split, list, nullptr, examples.count, options));
      }
    }
  }
  // Four sets, seven bounds and two count tables make 56 rounds; these bounds keep the test from
  // passing with nearly everything left open, or with nothing open.
  EXPECT_GT(settled, 20);
  EXPECT_GT(open, 0);
  InductionOptions options;
  options.min_objects = -1.0f;
  // No examples at all is a settled no, even for a negative min_objects, and not an open answer.
  EXPECT_EQ(counted_examples_reach_min_objects(*split, 0, 0, 0, 0, options), std::optional<bool>(false));
}

TEST(BestOrdinarySplit, MinObjectsZeroRefusesTestsWithAnEmptyBranch) {
  const AttributeSet attributes = make_attributes({{ATTR_REAL, 1}, {ATTR_NOMINAL, 2}});
  const ExampleSet examples = make_examples(attributes, {{1, 0}, {1, 1}, {2, 1}, {2, 1}});
  const std::vector<float> weights = {1, 1, 1, 1};
  InductionOptions options;
  options.min_objects = 0.0f;
  const NodeCases cases{attributes, examples, weights, nullptr};
  // All four x lie below 5, so branch 1 stays empty. The threshold 1.5 below gives class weights
  // (1, 1) and (0, 2). Neither split has counts or a score yet; best_ordinary_split has to work
  // them out before it chooses.
  SplitPtr everything_left = real_split(attributes, 0, 5.0f);
  SplitPtr useful = real_split(attributes, 0, 1.5f);
  EXPECT_EQ(best_ordinary_split(cases, options, {everything_left}), nullptr);
  EXPECT_EQ(best_ordinary_split(cases, options, {everything_left, useful}), useful);
}

}  // namespace
}  // namespace silvix
