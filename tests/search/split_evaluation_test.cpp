/*
 * Checks how candidate splits are counted, scored and chosen at a node, using handwritten counts
 * and small example sets whose results can be worked out by hand. Evaluation turns a node's
 * weighted cases into per-branch class counts and one score per candidate, held in the order of
 * the candidate list; the choice then returns a position in that list, passing over candidates
 * that leave too little weight in their branches. That minimum-weight check can be answered from a
 * scan of the training set, a list of cases or plain tallies, and the tests hold the other routes
 * to the scan's answer. The last test runs evaluation and choice together.
 */
#include "search/split_evaluation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <optional>

#include "core/error.h"
#include "search/split_fixtures.h"
#include "support/fatal.h"
#include "tree/node.h"

namespace silvix {
namespace {

using testing::fatal_message;
using testing::kMissing;
using testing::make_attributes;
using testing::make_examples;
using testing::real_split;
using testing::hand_counts;
using testing::value_split;

TEST(Entropies, HandCountedSplit) {
  // Branch 0: 3 of class 0, 1 of class 1; branch 1: 4 of class 1; 2 undetermined.
  SplitCounts counts = hand_counts({{3, 1}, {0, 4}}, 2.0f);
  // Undetermined weight stays out of both entropies. The classes weigh 3 and 5 of the 8
  // determined, giving 0.954; branch 0 has entropy 0.811 over half that weight and branch 1 is
  // pure, giving 0.406.
  EXPECT_NEAR(class_entropy(split_counts(counts)), 0.9544340029249649, 1e-12);
  EXPECT_NEAR(conditional_entropy(split_counts(counts)), 0.40563906222956647, 1e-12);
  // Here the undetermined weight does count, as a share of its own beside the branches: 4/10, 4/10
  // and 2/10 give 1.522 bits, where the two branches alone would give 1.
  EXPECT_NEAR(split_info(split_counts(counts)), 1.5219280948873624, 1e-12);

  // Everything undetermined: both entropies are 0.
  counts = hand_counts({{0, 0}, {0, 0}}, 3.0f);
  // No determined weight is left to divide by, and the exact comparison with 0 would fail on the
  // NaN that 0 / 0 gives.
  EXPECT_EQ(class_entropy(split_counts(counts)), 0.0);
  EXPECT_EQ(conditional_entropy(split_counts(counts)), 0.0);
}

// The measure is 1 minus the cosine between the two branches' class weights, so only the direction
// of the vectors matters, not their size: (2, 4) and (1, 2) are parallel and score 0. An empty
// branch has length 0 and no cosine, and it too scores 0.
TEST(OrtMeasure, CosineOfTheBranchClassVectors) {
  struct Case {
    std::vector<std::vector<float>> rows;
    double expected;
  };
  const Case cases[] = {
      {{{3, 1}, {1, 3}}, 0.4},  // 1 - 6 / 10
      {{{2, 0}, {0, 5}}, 1.0},  // no class shared
      {{{2, 4}, {1, 2}}, 0.0},  // same mixture
      {{{0, 0}, {1, 2}}, 0.0},  // an empty branch
  };
  for (const Case& c : cases) {
    const SplitCounts counts = hand_counts(c.rows);
    EXPECT_NEAR(ort_measure(split_counts(counts)), c.expected, 1e-12);
  }

  // A cosine compares exactly two vectors, so a third branch is fatal even when all the counts are
  // zero.
  const SplitCounts multiway = hand_counts({{0, 0}, {0, 0}, {0, 0}});
  EXPECT_EQ(fatal_message([&] { ort_measure(split_counts(multiway)); }),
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
  // One weight per example, in the same order. The ninth example, x = 0 of class 1, would fall
  // into branch 0 and spoil the perfect split if its weight of 0 were not respected.
  std::vector<float> weights = {1, 1, 1, 1, 1, 1, 1, 1, 0, 2};
  SearchSettings options = search_settings(InductionOptions{});
  // This refers to the fixture's own members rather than to copies, so tests may change weights or
  // examples and evaluate again through the same object. It must stay declared after the members
  // it is built from. The null is the sample set, meaning none.
  NodeCases cases{attributes, examples, weights, nullptr};

  std::shared_ptr<Split> perfect = real_split(attributes, 0, 4.5f);
  std::shared_ptr<Split> weak = real_split(attributes, 0, 2.5f);
};

TEST_F(EvaluateSplits, GainCountsExamplesOfPositiveWeight) {
  options.split_evaluation = EVALUATE_GAIN;
  const CandidateEvaluation evaluation = evaluate_splits(cases, options, {perfect, weak});
  ASSERT_EQ(evaluation.counts.size(), 2u);
  ASSERT_EQ(evaluation.scores.size(), 2u);
  const SplitCounts& counts = evaluation.counts[0];
  // Eight examples of weight 1 plus the undetermined one of weight 2. The class weights lie branch
  // after branch, so {4, 0, 0, 4} reads as class 0 alone in branch 0 and class 1 alone in branch
  // 1.
  EXPECT_EQ(counts.total_weight, 10.0f);
  EXPECT_EQ(counts.undetermined_weight, 2.0f);
  EXPECT_EQ(counts.branch_weight, (std::vector<float>{4, 4}));
  EXPECT_EQ(counts.branch_class_weight, (std::vector<float>{4, 0, 0, 4}));
  // (8 / 10) x (1 - 0).
  EXPECT_FLOAT_EQ(evaluation.scores[0], 0.8f);
  // Branch 0 holds (2, 0) and branch 1 (2, 4). The conditional entropy is 6/8 x 0.918 = 0.689, so
  // the gain is 0.8 x (1 - 0.689) = 0.249.
  EXPECT_FLOAT_EQ(evaluation.scores[1], 0.24902249956730638f);
  // The tests themselves hold no counts: one split counted at two nodes
  // gives each node its own.
  weights[0] = 0.0f;
  const CandidateEvaluation other = evaluate_splits(cases, options, {perfect, weak});
  EXPECT_EQ(other.counts[0].branch_weight, (std::vector<float>{3, 4}));
  EXPECT_EQ(evaluation.counts[0].branch_weight, (std::vector<float>{4, 4}));
}

TEST_F(EvaluateSplits, GainRatioDividesOnlyCandidatesNearTheAverage) {
  options.split_evaluation = EVALUATE_GAIN_RATIO;
  // Both candidates enter the average because their 2 branches are fewer than 0.3 x 10 = 3. The
  // split information of the perfect one counts the undetermined weight, so its score is 0.8 /
  // 1.522 = 0.526.
  const CandidateEvaluation evaluation = evaluate_splits(cases, options, {perfect, weak});
  // Average gain (0.8 + 0.249) / 2: the perfect split is above it and is
  // divided by its split information, the weak one keeps its plain gain.
  EXPECT_FLOAT_EQ(evaluation.scores[0], 0.5256490123859682f);
  EXPECT_FLOAT_EQ(evaluation.scores[1], 0.24902249956730638f);
}

TEST_F(EvaluateSplits, GainRatioWithoutQualifyingCandidatesKeepsPlainGains) {
  // Four examples in the set: no two-branch split has fewer than 0.3 x 4
  // branches, the average is 1,000,000 and nothing is divided.
  examples = make_examples(attributes, {{1, 0}, {2, 0}, {5, 1}, {6, 1}});
  // The weights must be replaced together with the examples, since the two are matched by
  // position. Threshold 4.5 now separates the classes two against two with nothing undetermined,
  // which gives a gain of 1.
  weights = {1, 1, 1, 1};
  options.split_evaluation = EVALUATE_GAIN_RATIO;
  EXPECT_FLOAT_EQ(evaluate_splits(cases, options, {perfect}).scores[0], 1.0f);
}

TEST_F(EvaluateSplits, OrtAndUnknownMeasures) {
  options.split_evaluation = EVALUATE_ORT;
  const CandidateEvaluation evaluation = evaluate_splits(cases, options, {perfect, weak});
  // The undetermined weight does not lower this measure: the split that gains only 0.8 scores a
  // full 1 here, as its branches share no class.
  EXPECT_FLOAT_EQ(evaluation.scores[0], 1.0f);
  // Branch 0 (2, 0), branch 1 (2, 4): 1 - 4 / (2 x sqrt 20).
  EXPECT_FLOAT_EQ(evaluation.scores[1], static_cast<float>(1.0 - 4.0 / (2.0 * std::sqrt(20.0))));

  // A value outside the known measures is not fatal; the candidate scores 0, a score that the
  // choice of the best split treats as no split.
  options.split_evaluation = static_cast<SplitEvaluation>(7);  // no such method
  EXPECT_EQ(evaluate_splits(cases, options, {perfect}).scores[0], 0.0f);
}

// Samples fill the gap between the number of examples at the node and min_sample, each adding
// weight 1. Examples are counted, not weighed: with min_sample 11 the nine examples take 11 - 9 =
// 2 samples, for a total of 10 + 2 = 12. With 20 the gap is 11 but only 4 samples exist, so the
// total is 14.
TEST_F(EvaluateSplits, SamplesTopUpToMinSample) {
  ExampleSet samples = make_examples(attributes, {{9, 1}, {9, 1}, {9, 1}, {9, 1}, {9, 1}});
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
  for (const Case& c : table) {
    options.do_sampling = c.do_sampling;
    options.min_sample = c.min_sample;
    SplitCounts counts;
    evaluate_split(cases, options, *perfect, counts);
    EXPECT_EQ(counts.total_weight, c.total) << c.do_sampling << " " << c.min_sample;
  }
}

class ChooseBestSplit : public ::testing::Test {
 protected:
  AttributeSet attributes = make_attributes({{ATTR_REAL, 1}, {ATTR_NOMINAL, 2}});
  ExampleSet examples;
  std::vector<float> weights;
  SearchSettings options = search_settings(InductionOptions{});

  // A list of one test per entry, scored and counted as given (default rows:
  // an even split of 3 and 3).
  struct Entry {
    float score;
    std::vector<std::vector<float>> rows = {{3, 0}, {0, 3}};
  };
  // Counts and scores are appended in step with the list, because position alone ties them to a
  // candidate. The same test is repeated throughout, so only the given rows and scores tell the
  // entries apart. The examples and weights stay empty.
  std::optional<size_t> choose(std::initializer_list<Entry> entries) {
    SplitList list;
    CandidateEvaluation evaluation;
    for (const Entry& entry : entries) {
      list.push_back(real_split(attributes, 0, 1.0f));
      evaluation.counts.push_back(hand_counts(entry.rows));
      evaluation.scores.push_back(entry.score);
    }
    return choose_best_split(options, list, evaluation, examples, weights);
  }
};

TEST_F(ChooseBestSplit, HighestScoreWithTiesToTheHead) {
  EXPECT_EQ(choose({{0.2f}, {0.5f}, {0.5f}, {0.1f}}), std::optional<size_t>(1));
}

// Only a best score of exactly 0 means no split. In the first list 0 beats -0.5 and nothing is
// chosen, while in the second -0.2 wins although it is negative.
TEST_F(ChooseBestSplit, ZeroBestGivesNoneButNegativeBestIsChosen) {
  EXPECT_EQ(choose({{0.0f}, {-0.5f}}), std::nullopt);
  EXPECT_EQ(choose({{-0.5f}, {-0.2f}}), std::optional<size_t>(1));
  EXPECT_EQ(choose({}), std::nullopt);
}

// The higher score of 0.9 loses because eligibility comes before score. The second entry has
// exactly 2 in each branch, so reaching the limit is enough.
TEST_F(ChooseBestSplit, IneligibleCandidatesAreSkipped) {
  // 1.5 < min_objects 2.
  EXPECT_EQ(choose({{0.9f, {{5, 0}, {0, 1.5f}}}, {0.3f, {{2, 0}, {0, 2}}}}), std::optional<size_t>(1));
}

TEST_F(ChooseBestSplit, AnEvaluationOfAnotherListIsASystemError) {
  const SplitList list = {real_split(attributes, 0, 1.0f)};
  EXPECT_EQ(fatal_message([&] { choose_best_split(options, list, CandidateEvaluation{}, examples, weights); }),
            "System error: evaluation does not match the candidate list");
}

// A branch's weight is summed over its classes, and the two branches that reach the limit need not
// be neighbours; an empty one between them does no harm.
TEST(SplitHasMinObjects, NeedsWeightInTwoBranches) {
  struct Case {
    std::vector<std::vector<float>> rows;
    double min_objects;
    bool expected;
  };
  const Case cases[] = {
      {{{2, 0}, {0, 0}, {1, 1}}, 2.0, true},
      {{{2, 0}, {0, 0}, {1, 0.5f}}, 2.0, false},
      {{{1, 0}, {0, 1}, {0, 0}}, 0.0, true},
      // Every case in one branch is never enough, also with min_objects 0.
      {{{5, 1}, {0, 0}, {0, 0}}, 0.0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_has_min_objects(hand_counts(c.rows), c.min_objects), c.expected);
  }
}

// Branch 1 receives its own example plus a quarter of the undetermined one, 1 + 2/8 = 1.25, which
// meets the first limit exactly and misses 1.3. The undetermined weight in the counts is not part
// of the divisor: 2/9 would give only 1.22 and fail the first check.
TEST(ExamplesReachMinObjects, SpreadsUndeterminedExamplesByTheCountedShares) {
  const AttributeSet attributes = make_attributes({{ATTR_REAL, 1}, {ATTR_NOMINAL, 2}});
  // Two examples go to branch 0, one to branch 1, one is undetermined.
  const ExampleSet examples = make_examples(attributes, {{1, 0}, {1, 0}, {9, 1}, {kMissing, 1}});
  const std::vector<float> weights = {1, 1, 1, 1};
  auto split = real_split(attributes, 0, 5.0f);
  // The counts, samples included, give branch 1 a share of 2 / 8.
  const SplitCounts counts = hand_counts({{6, 0}, {0, 2}}, 1.0f);
  SearchSettings options = search_settings(InductionOptions{});
  options.min_objects = 1.25f;
  EXPECT_TRUE(examples_reach_min_objects(*split, counts, examples, weights, options));
  options.min_objects = 1.3f;
  EXPECT_FALSE(examples_reach_min_objects(*split, counts, examples, weights, options));
}

// Over the node's case list (zero weights left out, branches given or found)
// the check answers as the scan over the whole training set.
TEST(ExamplesReachMinObjects, ListedCasesAnswerAsTheWholeScan) {
  const AttributeSet attributes = make_attributes({{ATTR_REAL, 1}, {ATTR_NOMINAL, 2}});
  const ExampleSet examples =
      make_examples(attributes, {{1, 0}, {9, 0}, {1, 0}, {kMissing, 1}, {9, 1}, {2, 1}, {kMissing, 0}, {8, 1}});
  // The rows cover unit weights, fractions, nobody at the node and all the weight in one branch.
  // In the second row branch 0 gets only its 4/7 share of two undetermined examples, 1.14, so the
  // answer turns from true to false between limits 1 and 1.25.
  const std::vector<std::vector<float>> weight_rows = {
      {1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 0, 1, 0.5f, 0, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
      {0.25f, 0, 0.75f, 0.5f, 0, 0.5f, 0, 0.5f}, {0, 0, 0, 0, 0, 0, 0, 2}};
  auto split = real_split(attributes, 0, 5.0f);
  int true_answers = 0;
  int false_answers = 0;
  for (const std::vector<float>& weights : weight_rows) {
    for (float min_objects : {-1.0f, 0.0f, 0.5f, 1.0f, 1.25f, 2.0f, 3.0f}) {
      SearchSettings options = search_settings(InductionOptions{});
      options.min_objects = min_objects;
      const NodeCases cases{attributes, examples, weights, nullptr};
      const NodeCaseList list = collect_node_cases(cases, options);
      const SplitCounts counts = hand_counts({{3, 1}, {1, 2}}, 0.5f);
      // Entry i must be the branch of the list's example i; the check below is given either these
      // branches or null, in which case it finds them itself.
      std::vector<int32_t> branches;
      for (const Example* example : list.examples) branches.push_back(which_branch(*split, *example));
      const bool whole = examples_reach_min_objects(*split, counts, examples, weights, options);
      const std::vector<int32_t> reached = reached_examples(weights, examples.count);
      EXPECT_EQ(examples_reach_min_objects(*split, counts, examples, weights, options, &reached), whole);
      const NodeCases reached_cases{attributes, examples, weights, nullptr, &reached};
      EXPECT_EQ(collect_node_cases(reached_cases, options).examples, list.examples);
      EXPECT_EQ(listed_examples_reach_min_objects(*split, counts, list, nullptr, examples.count, options), whole);
      EXPECT_EQ(listed_examples_reach_min_objects(*split, counts, list, &branches, examples.count, options), whole);
      (whole ? true_answers : false_answers)++;
    }
  }
  // Both answers must occur often enough, or the routes could agree merely by always returning the
  // same value.
  EXPECT_GT(true_answers, 5);
  EXPECT_GT(false_answers, 5);
  const ExampleSet none;
  const std::vector<float> no_weights;
  SearchSettings options = search_settings(InductionOptions{});
  options.min_objects = -1.0f;
  const NodeCaseList empty = collect_node_cases({attributes, none, no_weights, nullptr}, options);
  const SplitCounts counts = hand_counts({{3, 1}, {1, 2}}, 0.5f);
  EXPECT_EQ(listed_examples_reach_min_objects(*split, counts, empty, nullptr, 0, options),
            examples_reach_min_objects(*split, counts, none, no_weights, options));
  // A pointer to an empty list says that nobody reached the node, whereas leaving it out asks for
  // the scan; over an empty set the two must agree.
  const std::vector<int32_t> nobody;
  EXPECT_EQ(examples_reach_min_objects(*split, counts, none, no_weights, options, &nobody),
            examples_reach_min_objects(*split, counts, none, no_weights, options));
}

// With unit weights the branch counts of the training examples settle the
// check whenever no example is undetermined, and whenever they reach
// min_objects in both branches; the answers are those of the scan.
TEST(ExamplesReachMinObjects, UnitWeightCountsAnswerAsTheScan) {
  const AttributeSet attributes = make_attributes({{ATTR_REAL, 1}, {ATTR_NOMINAL, 2}});
  // In order: no undetermined examples, some in both classes, nothing but undetermined ones, and
  // every example in branch 0.
  std::vector<ExampleSet> sets;
  sets.push_back(make_examples(attributes, {{1, 0}, {9, 0}, {1, 0}, {9, 1}, {2, 1}, {8, 1}}));
  sets.push_back(make_examples(attributes, {{1, 0}, {kMissing, 0}, {9, 1}, {kMissing, 1}, {2, 0}}));
  sets.push_back(make_examples(attributes, {{kMissing, 0}, {kMissing, 1}}));
  sets.push_back(make_examples(attributes, {{1, 0}, {2, 0}, {3, 1}}));
  auto split = real_split(attributes, 0, 5.0f);
  int settled = 0;
  int open = 0;
  for (const ExampleSet& examples : sets) {
    const std::vector<float> weights(static_cast<size_t>(examples.count), 1.0f);
    for (float min_objects : {-1.0f, 0.0f, 1.0f, 2.0f, 2.5f, 3.0f, 4.0f}) {
      SearchSettings options = search_settings(InductionOptions{});
      options.min_objects = min_objects;
      const NodeCaseList list = collect_node_cases({attributes, examples, weights, nullptr}, options);
      for (const std::vector<std::vector<float>>& rows :
           {std::vector<std::vector<float>>{{3, 1}, {1, 2}}, std::vector<std::vector<float>>{{0, 0}, {0, 0}}}) {
        const SplitCounts counts = hand_counts(rows, 1.0f);
        // Slots 0 and 1 count the branches and slot 2 the undetermined cases. Plain counts can
        // stand in for weights only because each weight here is 1.
        int64_t tally[3] = {0, 0, 0};
        for (const Example* example : list.examples) {
          const int32_t branch = which_branch(*split, *example);
          ++tally[branch == kUndeterminedBranch ? 2 : branch];
        }
        // An empty result means the tallies cannot decide. The second set tallies 2, 1 and 2: at
        // limit 1 both branches already reach it, but at 2 the answer for branch 1 hangs on its
        // share of the undetermined cases.
        const std::optional<bool> counted = counted_examples_reach_min_objects(
            counts, tally[0], tally[1], tally[2], examples.count, options);
        if (!counted) {
          ++open;
          continue;
        }
        ++settled;
        EXPECT_EQ(*counted, listed_examples_reach_min_objects(*split, counts, list, nullptr, examples.count, options));
      }
    }
  }
  EXPECT_GT(settled, 20);
  EXPECT_GT(open, 0);
  // A limit of -1 lies below any tally, yet with no case in either branch the answer is a settled
  // false.
  SearchSettings options = search_settings(InductionOptions{});
  options.min_objects = -1.0f;
  EXPECT_EQ(counted_examples_reach_min_objects(hand_counts({{3, 1}, {1, 2}}), 0, 0, 0, 0, options),
            std::optional<bool>(false));
}

// The threshold 5 sends all four examples to branch 0, and a limit of 0 does not let that pass, so
// alone it yields no split. The threshold 1.5 parts them two and two and lowers the class entropy
// from 0.811 to 0.5.
TEST(BestOrdinarySplit, MinObjectsZeroRefusesTestsWithAnEmptyBranch) {
  const AttributeSet attributes = make_attributes({{ATTR_REAL, 1}, {ATTR_NOMINAL, 2}});
  const ExampleSet examples = make_examples(attributes, {{1, 0}, {1, 1}, {2, 1}, {2, 1}});
  const std::vector<float> weights = {1, 1, 1, 1};
  SearchSettings options = search_settings(InductionOptions{});
  options.min_objects = 0.0f;
  const NodeCases cases{attributes, examples, weights, nullptr};
  auto everything_left = real_split(attributes, 0, 5.0f);
  auto useful = real_split(attributes, 0, 1.5f);
  EXPECT_FALSE(best_ordinary_split(cases, options, {everything_left}));
  const std::optional<ScoredSplit> chosen = best_ordinary_split(cases, options, {everything_left, useful});
  ASSERT_TRUE(chosen);
  // The list's own test, with its counts and score at this node.
  EXPECT_EQ(chosen->test, useful);
  EXPECT_EQ(chosen->counts.branch_weight, (std::vector<float>{2, 2}));
  EXPECT_GT(chosen->score, 0.0f);
}

}  // namespace
}  // namespace silvix
