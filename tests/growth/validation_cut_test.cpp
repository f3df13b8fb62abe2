// The size validation_stop cuts a tree back to.
#include "growth/validation_cut.h"

#include <gtest/gtest.h>

#include <vector>

namespace silvix {
namespace {

TEST(ValidationCut, ThePlainCutTakesTheSmallestOfTheBestSizes) {
  struct Case {
    const char* what;
    std::vector<double> history;
    int32_t size;
  };
  const Case cases[] = {
      {"empty", {}, 0},
      {"the root alone", {0.5}, 0},
      {"rising", {0.5, 0.6, 0.7}, 2},
      {"a tie: the smaller", {0.5, 0.8, 0.7, 0.8}, 1},
      {"never better than the root", {0.9, 0.8, 0.9}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(best_history_size(c.history), c.size) << c.what;
}

TEST(ValidationCut, TheSmoothedCutIgnoresASingleLuckyExpansion) {
  struct Case {
    const char* what;
    std::vector<double> history;
    int32_t size;
  };
  const Case cases[] = {
      {"empty", {}, 0},
      {"the root alone", {0.5}, 0},
      // Of 30 examples: a one-example spike at 7 beats the plateau only on
      // the raw curve (the means from 5 on are within half an example).
      {"a spike late", {0.5, 0.7, 0.8, 0.9, 0.9, 0.9, 0.9, 0.933, 0.9, 0.9}, 5},
      // A dip between two gains does not stop the cut before the second.
      {"a dip", {0.5, 0.6, 0.5, 0.8, 0.8, 0.8, 0.8, 0.8}, 5},
      {"falling", {0.9, 0.8, 0.7, 0.6}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(smoothed_history_size(c.history, 30), c.size) << c.what;
  // With 1000 examples half an example is 0.0005: the mean at 9 (0.911) is
  // further above the plateau's (0.9067) than that.
  EXPECT_EQ(smoothed_history_size(cases[2].history, 1000), 9);
  EXPECT_EQ(best_history_size(cases[2].history), 7);
}

TEST(ValidationCut, TheOptionsPickTheCut) {
  const std::vector<double> history{0.5, 0.7, 0.8, 0.9, 0.9, 0.9, 0.9, 0.933, 0.9, 0.9};
  InductionOptions options;
  options.validation_stop = 1;
  EXPECT_EQ(validation_cut_size(history, 30, options), 7);
  options.validation_stop_curve = VALIDATION_CURVE_SMOOTHED;
  EXPECT_EQ(validation_cut_size(history, 30, options), 5);
}

}  // namespace
}  // namespace silvix
