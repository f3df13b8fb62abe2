/*
 * Compares two samples, or two sets of bin counts, and gives a statistic with its significance.
 * The Kolmogorov-Smirnov path sorts, walks both samples in step and hands the scaled distance to
 * ks_probability. The chi-square paths sum over bins and go through gammq, which chooses between
 * gser and gcf; both of these take ln Gamma from log_gamma. Sums run in double and are narrowed to
 * float at the hand-overs, so moving a cast changes results.
 */
#include "sampling/statistics.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "sampling/distributions.h"

namespace silvix {

namespace {

constexpr int32_t kMaxIterations = 100;
constexpr double kTolerance = 3e-7;
// Stands in for a zero c or d in gcf, where the next step divides by it.
constexpr double kFloor = 1e-30;

// The spans may be longer than nbins; the extra bins are ignored.
void require_bins(std::span<const float> bins1, std::span<const float> bins2, int32_t nbins) {
  if (nbins < 0 || static_cast<size_t>(nbins) > bins1.size() || static_cast<size_t>(nbins) > bins2.size()) {
    fatal_error(kLowercaseSystemErrorTitle, "bad bin count in chi-square test");
  }
}

}  // namespace

KsResult ks_two_sample(std::span<float> values1, std::span<float> values2) {
  sort_reals(values1);
  sort_reals(values2);
  return ks_two_sample_sorted(values1, values2);
}

KsResult ks_two_sample_sorted(std::span<const float> values1, std::span<const float> values2) {
  const size_t count1 = values1.size();
  const size_t count2 = values2.size();
  size_t j1 = 0;
  size_t j2 = 0;
  double f1 = 0.0;
  double f2 = 0.0;
  float d = 0.0f;
  // A tie advances both sides. For {1,3} and {2,3} the gaps are 0.5, 0 and 0, so d is 0.5.
  // Stopping when one sample runs out loses nothing: its fraction is already 1 and the other can
  // only climb towards it.
  while (j1 < count1 && j2 < count2) {
    const float a = values1[j1];
    const float b = values2[j2];
    const bool step1 = a <= b;
    const bool step2 = b <= a;
    if (step1) {
      ++j1;
      f1 = static_cast<double>(j1) / static_cast<double>(count1);
    }
    if (step2) {
      ++j2;
      f2 = static_cast<double>(j2) / static_cast<double>(count2);
    }
    if (!step1 && !step2) {
      // Unordered (NaN) values: nothing more can be compared.
      break;
    }
    const double distance = std::fabs(f2 - f1);
    if (distance > d) d = static_cast<float>(distance);
  }
  const double n1 = static_cast<double>(count1);
  const double n2 = static_cast<double>(count2);
  // Root of the effective sample size: 100 and 100 values give sqrt(50), about 7.07. If a sample
  // is empty, d stays 0 and the argument below becomes NaN, for which ks_probability returns 1.
  const double e = std::sqrt(n1 * n2 / (n1 + n2));
  KsResult result;
  result.d = d;
  result.prob = ks_probability((e + 0.12 + 0.11 / e) * d);
  return result;
}

float ks_probability(double lambda) {
  const double a2 = -2.0 * lambda * lambda;
  double factor = 2.0;
  double sum = 0.0;
  double previous = 0.0;
  // Alternating series, cut off once a term is negligible beside the previous one or the sum. For
  // lambda 1 the terms are 0.2707, -0.00067 and about 3e-8, and the third ends it at 0.2700. For
  // lambda 0 the terms stay at 2 in size, so the loop runs out.
  for (int32_t j = 1; j <= 100; ++j) {
    const double term = factor * std::exp(a2 * j * j);
    sum += term;
    if (std::fabs(term) <= 0.001 * previous || std::fabs(term) <= 1e-8 * sum) return static_cast<float>(sum);
    factor = -factor;
    previous = std::fabs(term);
  }
  return 1.0f;
}

ChiSquareResult chi_square_two_sample(std::span<const float> bins1, std::span<const float> bins2,
                                      int32_t nbins, int32_t knstrn) {
  require_bins(bins1, bins2, nbins);
  int32_t df = nbins - knstrn;
  double chisq = 0.0;
  for (int32_t j = 0; j < nbins; ++j) {
    const double b1 = bins1[j];
    const double b2 = bins2[j];
    // A bin empty in both sets would give 0/0 and carries no information, so it costs a degree of
    // freedom. Bins {10,20,0} and {20,10,0} with knstrn 1 give df 1 and chisq 6.67.
    if (b1 == 0.0 && b2 == 0.0) {
      --df;
      continue;
    }
    const double difference = b1 - b2;
    chisq += difference * difference / (b1 + b2);
  }
  ChiSquareResult result;
  result.df = df;
  result.chisq = static_cast<float>(chisq);
  // Uses the rounded chisq, so prob matches the statistic reported. A df of 0 or less ends the run
  // in gammq.
  result.prob = gammq(0.5 * df, 0.5 * result.chisq);
  return result;
}

ChiSquareResult chi_square_two_sample_unequal(std::span<const float> bins1, std::span<const float> bins2,
                                              int32_t nbins, int32_t knstrn) {
  require_bins(bins1, bins2, nbins);
  double r = 0.0;
  double s = 0.0;
  for (int32_t j = 0; j < nbins; ++j) {
    r += bins1[j];
    s += bins2[j];
  }
  // Brings both sets to the common total sqrt(r * s). With totals 100 and 400 the scales are 2 and
  // 0.5, so bins of 10 and 40 differ by 0.
  const double scale1 = std::sqrt(s / r);
  const double scale2 = std::sqrt(r / s);
  int32_t df = nbins - knstrn;
  double chisq = 0.0;
  for (int32_t j = 0; j < nbins; ++j) {
    const double b1 = bins1[j];
    const double b2 = bins2[j];
    if (b1 == 0.0 && b2 == 0.0) {
      --df;
      continue;
    }
    const double difference = scale1 * b1 - scale2 * b2;
    chisq += difference * difference / (b1 + b2);
  }
  ChiSquareResult result;
  result.df = df;
  result.chisq = static_cast<float>(chisq);
  result.prob = gammq(0.5 * df, 0.5 * result.chisq);
  return result;
}

float gammq(double a, double x) {
  if (x < 0.0 || a <= 0.0) fatal_error(kLowercaseSystemErrorTitle, "gammq called with bad arguments");
  // The series converges fast below a + 1 and the continued fraction above it. For a = 0.5 and x =
  // 3.33 the fraction is used.
  if (x < a + 1.0) return static_cast<float>(1.0 - gser(a, x).value);
  return gcf(a, x).value;
}

GammaSeries gser(double a, double x) {
  GammaSeries result;
  result.gln = log_gamma(a);
  // Zero must return here, since the prefactor below takes log(x).
  if (x <= 0.0) {
    if (x < 0.0) fatal_error(kLowercaseSystemErrorTitle, "x less than 0 in gser");
    result.value = 0.0f;
    return result;
  }
  double ap = a;
  double term = 1.0 / a;
  double sum = term;
  for (int32_t n = 1; n <= kMaxIterations; ++n) {
    ap += 1.0;
    term = (term * x) / ap;
    sum += term;
    if (std::fabs(term) < std::fabs(sum) * kTolerance) {
      // The prefactor is combined as logarithms so that x^a and Gamma(a) cannot overflow
      // separately.
      result.value = static_cast<float>(sum * std::exp(-x + a * std::log(x) - result.gln));
      return result;
    }
  }
  fatal_error(kLowercaseSystemErrorTitle, "a too large, ITMAX too small in gser");
}

GammaSeries gcf(double a, double x) {
  GammaSeries result;
  result.gln = log_gamma(a);
  // Evaluated by the modified Lentz method. This first b is inverted without a floor check; gammq
  // calls with x >= a + 1, which keeps it at 2 or more.
  double b = x + 1.0 - a;
  double c = 1.0 / kFloor;
  double d = 1.0 / b;
  double h = d;
  bool converged = false;
  for (int32_t i = 1; i <= kMaxIterations; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < kFloor) d = kFloor;
    c = b + an / c;
    if (std::fabs(c) < kFloor) c = kFloor;
    d = 1.0 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1.0) < kTolerance) {
      converged = true;
      break;
    }
  }
  if (!converged) fatal_error(kLowercaseSystemErrorTitle, "a too large, ITMAX too small in gcf");
  result.value = static_cast<float>(std::exp(-x + a * std::log(x) - result.gln) * h);
  return result;
}

float log_gamma(double x) {
  static constexpr double kCoefficients[6] = {76.18009172947146,     -86.50532032941678,
                                              24.01409824083091,     -1.231739572450155,
                                              0.001208650973866179, -5.395239384953e-06};
  const double tmp = (x + 0.5) * std::log(x + 5.5) - (x + 5.5);
  double series = 1.000000000190015;
  double y = x;
  for (double coefficient : kCoefficients) {
    y += 1.0;
    series += coefficient / y;
  }
  // Dividing by x steps from Gamma(x + 1) down to Gamma(x).
  return static_cast<float>(tmp + std::log(2.5066282746310007 * series / x));
}

}  // namespace silvix
