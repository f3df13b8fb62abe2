#include "search/backfit.h"

#include <gtest/gtest.h>

#include "search/mofn_blocks.h"
#include "search/deletion_log.h"
#include "search/split_fixtures.h"

namespace silvix {
namespace {

using testing::make_attributes;
using testing::make_examples;
using testing::mofn_split;
using testing::real_condition;
using testing::value_condition;

constexpr int32_t kX = 0;
constexpr int32_t kY = 1;
constexpr int32_t kA = 0;  // value a of y

// x real, y nominal (a, b), class (2 values).
class Backfit : public ::testing::Test {
 protected:
  AttributeSet attributes = make_attributes({{ATTR_REAL, 1}, {ATTR_NOMINAL, 2}, {ATTR_NOMINAL, 2}});
  SearchSettings options = search_settings(InductionOptions{});
  DeletionLog log;

  // The backfitted form of `split`, counted and scored as the search leaves it.
  ScoredSplit run(const SplitPtr& split, const ExampleSet& examples, const ExampleSet* samples = nullptr) {
    weights.assign(static_cast<size_t>(examples.count), 1.0f);
    const NodeCases cases{attributes, examples, weights, samples};
    ScoredSplit chosen{split, {}, 0.0f};
    chosen.score = evaluate_split(cases, options, *split, chosen.counts);
    const Split before = *split;
    ScoredSplit result = backfit_split(chosen, cases, options, log);
    // The chosen test is a shared value: backfitting makes a new one.
    EXPECT_TRUE(same_split(*split, before) && split->conditions.size() == before.conditions.size());
    EXPECT_NE(result.test, split);
    return result;
  }

 private:
  std::vector<float> weights;
};

// Class 1 exactly when y = a; every example with y = a has x <= 5.
ExampleSet class_is_y_a(const AttributeSet& attributes) {
  return make_examples(attributes, {{1, kA, 1}, {2, kA, 1}, {3, kA, 1}, {4, 1, 0}, {7, 1, 0},
                                    {8, 1, 0}, {6, 1, 0}});
}

TEST_F(Backfit, OneOfOneComesBackUnchanged) {
  const ScoredSplit result = run(mofn_split(attributes, 1, {value_condition(kY, kA)}), class_is_y_a(attributes));
  const SplitPtr& split = result.test;
  EXPECT_EQ(split->m, 1);
  ASSERT_EQ(split->conditions.size(), 1u);
  EXPECT_EQ(split->conditions[0].value, kA);
  EXPECT_TRUE(log.deleted.empty());
}

TEST_F(Backfit, RedundantConditionIsDeletedWithMLowered) {
  // 2-of-2: y = a (newest) and x <= 5 (oldest).
  const ScoredSplit result = run(
      mofn_split(attributes, 2, {value_condition(kY, kA), real_condition(kX, 5.0f, false)}), class_is_y_a(attributes));
  const SplitPtr& split = result.test;
  EXPECT_EQ(split->m, 1);
  ASSERT_EQ(split->conditions.size(), 1u);
  EXPECT_EQ(split->conditions[0].attribute, kY);
  ASSERT_EQ(log.deleted.size(), 1u);
  EXPECT_TRUE(same_condition(log.deleted[0], real_condition(kX, 5.0f, false)));
  // Counted afresh for its final form: a perfect test of gain 1.
  EXPECT_EQ(result.counts.total_weight, 7.0f);
  EXPECT_EQ(result.counts.branch_weight, (std::vector<float>{3, 4}));
  EXPECT_FLOAT_EQ(result.score, 0.98522814f);
}

TEST_F(Backfit, NominalDeletionReportsTheValueIndex) {
  // 1-of-2: x <= 5 (newest) or y = a (oldest); y = a adds nothing to x <= 3.5.
  const ExampleSet examples = make_examples(
      attributes, {{1, kA, 1}, {2, 1, 1}, {3, kA, 1}, {4, 1, 0}, {7, 1, 0}, {8, 1, 0}});
  const ScoredSplit result =
      run(mofn_split(attributes, 1, {real_condition(kX, 3.5f, false), value_condition(kY, kA)}), examples);
  const SplitPtr& split = result.test;
  ASSERT_EQ(split->conditions.size(), 1u);
  EXPECT_EQ(split->conditions[0].attribute, kX);
  EXPECT_EQ(split->m, 1);
  ASSERT_EQ(log.deleted.size(), 1u);
  EXPECT_TRUE(same_condition(log.deleted[0], value_condition(kY, kA)));
}

TEST_F(Backfit, RejectedDeletionsLeaveTheListAsItWas) {
  // Class 1 exactly when x <= 5 and y = a, with all four combinations present.
  const ExampleSet examples = make_examples(
      attributes,
      {{1, kA, 1}, {2, kA, 1}, {3, 1, 0}, {4, 1, 0}, {7, kA, 0}, {8, kA, 0}, {9, 1, 0}, {6, 1, 0}});
  const ScoredSplit result =
      run(mofn_split(attributes, 2, {value_condition(kY, kA), real_condition(kX, 5.0f, false)}), examples);
  const SplitPtr& split = result.test;
  EXPECT_EQ(split->m, 2);
  ASSERT_EQ(split->conditions.size(), 2u);
  EXPECT_EQ(split->conditions[0].attribute, kY);
  EXPECT_EQ(split->conditions[1].attribute, kX);
  EXPECT_TRUE(log.deleted.empty());
}

TEST_F(Backfit, WithSamplingADeletionNeedsEnoughTrainingExamples) {
  // Class 1 exactly when y = a; the samples fill branch 1.
  const ExampleSet samples =
      make_examples(attributes, {{7, 1, 0}, {7, 1, 0}, {7, 1, 0}, {7, 1, 0}});
  options.do_sampling = true;
  options.min_sample = 9;
  struct Case {
    ExampleSet examples;
    size_t conditions_left;
  };
  const Case cases[] = {
      // One training example in branch 1: the deletion is refused.
      {make_examples(attributes, {{1, kA, 1}, {2, kA, 1}, {3, kA, 1}, {8, 1, 0}}), 2},
      // Two: it stands.
      {make_examples(attributes, {{1, kA, 1}, {2, kA, 1}, {3, kA, 1}, {8, 1, 0}, {9, 1, 0}}), 1},
  };
  for (const Case& c : cases) {
    const ScoredSplit result =
        run(mofn_split(attributes, 2, {value_condition(kY, kA), real_condition(kX, 5.0f, false)}), c.examples,
            &samples);
    EXPECT_EQ(result.test->conditions.size(), c.conditions_left);
  }
}

TEST(FindCondition, PositionAndPredecessor) {
  const AttributeSet attributes = make_attributes({{ATTR_NOMINAL, 3}, {ATTR_NOMINAL, 2}});
  auto split = mofn_split(attributes, 1,
                              {value_condition(0, 0), value_condition(0, 1), value_condition(0, 2)});
  EXPECT_EQ(find_condition(*split, 0).condition, 0);
  EXPECT_EQ(find_condition(*split, 0).previous, -1);
  EXPECT_EQ(find_condition(*split, 2).condition, 2);
  EXPECT_EQ(find_condition(*split, 2).previous, 1);
  EXPECT_EQ(find_condition(*split, 3).condition, -1);
}

}  // namespace
}  // namespace silvix
