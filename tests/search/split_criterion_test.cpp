#include "search/split_criterion.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fatal.h"

namespace silvix {
namespace {

using testing::fatal_message;

// Counts of a test over two classes with the given rows and undetermined weight.
struct OwnedCounts {
  std::vector<float> branch;
  std::vector<float> cells;
  float total = 0.0f;
  float undetermined = 0.0f;

  OwnedCounts(const std::vector<std::vector<float>>& rows, float missing = 0.0f) : undetermined(missing) {
    total = missing;
    for (const std::vector<float>& row : rows) {
      branch.push_back(row[0] + row[1]);
      cells.insert(cells.end(), row.begin(), row.end());
      total += branch.back();
    }
  }
  BranchCounts view() const {
    return {static_cast<int32_t>(branch.size()), 2, total, undetermined, branch, cells};
  }
};

TEST(ScoreCounts, EachCriterionOverTheSameCounts) {
  const OwnedCounts perfect({{4, 0}, {0, 4}});
  const OwnedCounts weak({{3, 1}, {1, 3}});
  // Four branches: at or above 0.3 * 10 training examples, so left out of the
  // gain ratio's average.
  const OwnedCounts wide({{2, 0}, {2, 0}, {0, 2}, {0, 2}});
  const std::vector<BranchCounts> counts = {perfect.view(), weak.view(), wide.view()};
  const float weak_gain = static_cast<float>(split_gain(weak.view()));
  EXPECT_FLOAT_EQ(weak_gain, 0.18872187554086717f);

  struct Case {
    SplitEvaluation criterion;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {EVALUATE_GAIN, {1.0f, weak_gain, 1.0f}},
      // Average of 1 and 0.1887: the weak test keeps its gain, the others are
      // divided by their split information (1 and 2 bits).
      {EVALUATE_GAIN_RATIO, {1.0f, weak_gain, 0.5f}},
      {EVALUATE_ORT, {1.0f, 0.4f, 0.0f}},
      {static_cast<SplitEvaluation>(7), {0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    if (c.criterion == EVALUATE_ORT) {
      const std::vector<BranchCounts> binary(counts.begin(), counts.begin() + 2);
      std::vector<float> scores(2, -1.0f);
      score_counts(c.criterion, binary, 10, scores);
      EXPECT_FLOAT_EQ(scores[0], c.expected[0]);
      EXPECT_FLOAT_EQ(scores[1], c.expected[1]);
      continue;
    }
    std::vector<float> scores(3, -1.0f);
    score_counts(c.criterion, counts, 10, scores);
    for (size_t i = 0; i < scores.size(); ++i) EXPECT_FLOAT_EQ(scores[i], c.expected[i]) << c.criterion << " " << i;
  }

  std::vector<float> short_list(1);
  EXPECT_EQ(fatal_message([&] { score_counts(EVALUATE_GAIN, counts, 10, short_list); }),
            "System error: score list does not match the counted tests");
}

TEST(ScoreCounts, UndeterminedWeightScalesTheGain) {
  // Half the weight undetermined halves the gain of a perfect test.
  const OwnedCounts half({{2, 0}, {0, 2}}, 4.0f);
  EXPECT_DOUBLE_EQ(split_gain(half.view()), 0.5);
  EXPECT_EQ(split_gain(OwnedCounts({{0, 0}, {0, 0}}).view()), 0.0);
}

}  // namespace
}  // namespace silvix
