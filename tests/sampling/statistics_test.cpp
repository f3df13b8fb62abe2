/*
 * Checks the sampling statistics against closed forms, the standard library's gamma and error
 * functions, and small samples worked by hand. The incomplete gamma tests come first because the
 * chi-square probabilities rest on gammq; the Kolmogorov-Smirnov tests stand apart and end with
 * the probability function on its own. Bad input is expected to end the run, so those cases
 * compare the text caught by fatal_message with the full expected message.
 */
#include "sampling/statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sampling_test_support.h"
#include "support/fatal.h"

namespace silvix {
namespace {

using testing::fatal_message;

TEST(Gammq, WithAOneIsTheExponentialOnBothSidesOfTheSwitch) {
  // x < a + 1 takes the series, x >= a + 1 the continued fraction.
  for (double x : {0.0, 0.25, 1.0, 1.9, 1.999, 2.0, 2.001, 2.5, 4.0, 10.0}) {
    // Q(1, x) is exp(-x), so a single formula covers both methods: with a = 1 the switch is at x =
    // 2, where 1.999 still takes the series and 2.0 the fraction.
    EXPECT_FLOAT_EQ(gammq(1.0, x), static_cast<float>(std::exp(-x))) << "x = " << x;
  }
}

TEST(Gammq, KnownValues) {
  // Q(2, x) = exp(-x) (1 + x), which gives the factor 6 at x = 5.
  EXPECT_FLOAT_EQ(gammq(2.0, 5.0), static_cast<float>(6.0 * std::exp(-5.0)));
  // Q(1/2, x) = erfc(sqrt(x)).
  EXPECT_NEAR(gammq(0.5, 0.8), std::erfc(std::sqrt(0.8)), 2e-7);
  EXPECT_NEAR(gammq(0.5, 3.0), std::erfc(std::sqrt(3.0)), 2e-7);
  // Q(3, x) = exp(-x) (1 + x + x^2 / 2).
  EXPECT_FLOAT_EQ(gammq(3.0, 1.5), static_cast<float>(std::exp(-1.5) * (1 + 1.5 + 1.125)));
}

TEST(Gammq, BadArgumentsEndTheRun) {
  EXPECT_EQ(fatal_message([] { gammq(0.0, 1.0); }), "system error: gammq called with bad arguments");
  EXPECT_EQ(fatal_message([] { gammq(1.0, -0.5); }), "system error: gammq called with bad arguments");
  EXPECT_EQ(fatal_message([] { gser(1.0, -0.5); }), "system error: x less than 0 in gser");
  // Valid arguments can fail too: successive series terms shrink only by about x / (a + n), here
  // near 0.9, so the iterations run out before the sum settles.
  EXPECT_EQ(fatal_message([] { gser(10000.0, 9000.0); }), "system error: a too large, ITMAX too small in gser");
}

TEST(Gammq, SeriesAndFractionCarryLnGamma) {
  // At x = 0 the sum is zero, but gln must still be filled in: gamma(5) = 4! = 24.
  EXPECT_FLOAT_EQ(gser(5.0, 0.0).value, 0.0f);
  EXPECT_FLOAT_EQ(gser(5.0, 0.0).gln, static_cast<float>(std::log(24.0)));
  EXPECT_FLOAT_EQ(gcf(3.0, 6.0).gln, static_cast<float>(std::log(2.0)));
}

TEST(LogGamma, MatchesTheLibrary) {
  for (double x : {0.5, 1.0, 2.0, 3.5, 10.0, 57.25}) {
    // The tolerance is relative for large results and absolute near zero, since ln gamma is 0 at
    // both 1 and 2.
    EXPECT_NEAR(log_gamma(x), std::lgamma(x), 1e-5 * std::max(1.0, std::fabs(std::lgamma(x)))) << x;
  }
}

TEST(ChiSquare, EqualTotalsExample) {
  const std::vector<float> bins1 = {10, 0, 5};
  const std::vector<float> bins2 = {8, 0, 7};
  const ChiSquareResult result = chi_square_two_sample(bins1, bins2, 3, 0);
  // The bin empty in both samples adds no term and costs a degree of freedom, so df is 2 and the
  // probability reduces to exp(-chisq / 2).
  const double chisq = 4.0 / 18.0 + 4.0 / 12.0;
  EXPECT_EQ(result.df, 2);
  EXPECT_FLOAT_EQ(result.chisq, static_cast<float>(chisq));
  EXPECT_FLOAT_EQ(result.prob, static_cast<float>(std::exp(-chisq / 2.0)));
}

TEST(ChiSquare, UnequalTotalsScaleTheBins) {
  // Twice the counts of the same distribution: no difference at all.
  const std::vector<float> bins1 = {10, 20, 30};
  const std::vector<float> bins2 = {20, 40, 60};
  const ChiSquareResult same = chi_square_two_sample_unequal(bins1, bins2, 3, 0);
  // No bin is empty and the totals differ, so all three bins count as degrees of freedom.
  EXPECT_EQ(same.df, 3);
  EXPECT_NEAR(same.chisq, 0.0f, 1e-6);
  EXPECT_NEAR(same.prob, 1.0f, 1e-6);
  // With equal totals it is the equal-totals statistic.
  const std::vector<float> a = {10, 0, 5};
  const std::vector<float> b = {8, 0, 7};
  EXPECT_FLOAT_EQ(chi_square_two_sample_unequal(a, b, 3, 0).chisq, chi_square_two_sample(a, b, 3, 0).chisq);
}

TEST(ChiSquare, AllBinsEmptyEndsTheRun) {
  const std::vector<float> empty = {0, 0};
  // Each empty bin lowers df, here from 2 to 0, and gammq rejects a zero first argument.
  EXPECT_EQ(fatal_message([&] { chi_square_two_sample(empty, empty, 2, 0); }),
            "system error: gammq called with bad arguments");
}

TEST(KolmogorovSmirnov, IdenticalSamples) {
  std::vector<float> v1 = {0.3f, 0.1f, 0.2f, 0.5f};
  std::vector<float> v2 = {0.5f, 0.2f, 0.3f, 0.1f};
  const KsResult result = ks_two_sample(v1, v2);
  EXPECT_EQ(result.d, 0.0f);
  EXPECT_EQ(result.prob, 1.0f);
  // Both vectors are sorted in place, so a caller that needs the original order must pass copies.
  EXPECT_EQ(v1, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.5f}));
  EXPECT_EQ(v2, v1);
}

TEST(KolmogorovSmirnov, SeparatedSamplesDiffer) {
  std::vector<float> low;
  std::vector<float> high;
  for (int i = 0; i < 40; ++i) {
    low.push_back(static_cast<float>(i));
    high.push_back(static_cast<float>(i + 100));
  }
  const KsResult result = ks_two_sample(low, high);
  EXPECT_EQ(result.d, 1.0f);
  EXPECT_LT(result.prob, 1e-6f);
  // Half overlapping: d is one half.
  std::vector<float> a = {1, 2, 3, 4};
  std::vector<float> b = {3.5f, 4.5f, 5, 6};
  EXPECT_FLOAT_EQ(ks_two_sample(a, b).d, 0.75f);
}

TEST(KolmogorovSmirnov, ProbabilityOfLambda) {
  // Q_KS(1) = 2 sum (-1)^(j-1) exp(-2 j^2).
  double q = 0;
  for (int j = 1; j < 50; ++j) q += 2 * ((j % 2) ? 1 : -1) * std::exp(-2.0 * j * j);
  EXPECT_NEAR(ks_probability(1.0), q, 1e-6);
  // At zero the alternating terms never shrink, so the result must be exactly 1 rather than a
  // partial sum; identical samples depend on this.
  EXPECT_EQ(ks_probability(0.0), 1.0f);
}

}  // namespace
}  // namespace silvix
