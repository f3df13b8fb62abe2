// The candidate settings of tuning on validation data.
#include "induction/tuning.h"

#include <gtest/gtest.h>

#include <vector>

namespace silvix {
namespace {

// With min_sample already 0 one of the four candidates repeats an earlier one and drops out, so
// the later ones move up a place.
TEST(TuningTest, CandidatesSkipSettingsEqualToAnEarlierOne) {
  InductionOptions options;
  EXPECT_EQ(tuning_candidates(options).size(), 4u);
  options.min_sample = 0;
  const std::vector<InductionOptions> candidates = tuning_candidates(options);
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[1].distribution_type, DISTRIBUTIONS_GLOBAL);
  EXPECT_TRUE(candidates[2].perturbation);
  // The candidates vary the settings they are given, not fixed defaults: global turns to local and
  // perturbation is switched off.
  options.perturbation = true;
  options.distribution_type = DISTRIBUTIONS_GLOBAL;
  const std::vector<InductionOptions> reversed = tuning_candidates(options);
  ASSERT_EQ(reversed.size(), 3u);
  EXPECT_EQ(reversed[1].distribution_type, DISTRIBUTIONS_LOCAL);
  EXPECT_FALSE(reversed[2].perturbation);
}

}  // namespace
}  // namespace silvix
