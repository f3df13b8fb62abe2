// The statistical routines behind the local-distribution tests and the m-of-n
// search: two-sample Kolmogorov-Smirnov, two two-sample chi-square tests and
// the regularised incomplete gamma function.
//
// All probabilities are significances: small values mean the two data sets
// differ. Statistics, P, Q and ln Gamma are handed on in single precision.
// Pure functions; bad arguments end the run with a system error.
#pragma once

#include <cstdint>
#include <span>

namespace silvix {

struct KsResult {
  // Largest distance between the two empirical distribution functions.
  float d = 0.0f;
  float prob = 0.0f;
};

struct ChiSquareResult {
  // Degrees of freedom: bins minus constraints minus bins empty in both sets.
  int32_t df = 0;
  float chisq = 0.0f;
  float prob = 0.0f;
};

// Two-sample Kolmogorov-Smirnov test; sorts both arrays in place.
KsResult ks_two_sample(std::span<float> values1, std::span<float> values2);

// The same on arrays already sorted ascending (NaN last), left untouched.
KsResult ks_two_sample_sorted(std::span<const float> values1, std::span<const float> values2);

// Kolmogorov-Smirnov significance of lambda; 1 when the series does not converge.
float ks_probability(double lambda);

// Chi-square test of two binned data sets of equal totals over the first
// nbins bins (nbins <= both sizes), with knstrn constraints.
ChiSquareResult chi_square_two_sample(std::span<const float> bins1, std::span<const float> bins2,
                                      int32_t nbins, int32_t knstrn);

// The same for data sets whose totals differ.
ChiSquareResult chi_square_two_sample_unequal(std::span<const float> bins1, std::span<const float> bins2,
                                              int32_t nbins, int32_t knstrn);

// Q(a, x) = 1 - P(a, x); requires x >= 0 and a > 0.
float gammq(double a, double x);

struct GammaSeries {
  // P(a, x) from the series, or Q(a, x) from the continued fraction.
  float value = 0.0f;
  // ln Gamma(a).
  float gln = 0.0f;
};

// P(a, x) by its series.
GammaSeries gser(double a, double x);

// Q(a, x) by its continued fraction.
GammaSeries gcf(double a, double x);

// ln Gamma(x) for x > 0 (Lanczos approximation).
float log_gamma(double x);

}  // namespace silvix
