#include "sampling/value_generation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/error.h"

namespace silvix {

float draw_gaussian(RandomState& random) {
  if (random.gaussian_cached) {
    random.gaussian_cached = false;
    return random.cached_gaussian;
  }
  float a = 0.0f;
  double b = 0.0;
  double s = 0.0;
  do {
    const double u1 = random_uniform(random);
    const double u2 = random_uniform(random);
    a = static_cast<float>(2.0 * u1 - 1.0);
    b = 2.0 * u2 - 1.0;
    // The square of the rounded a is a double product, like the rest of s.
    s = static_cast<double>(a) * a + b * b;
  } while (s > 1.0 || s == 0.0);
  const double f = std::sqrt(-2.0 * std::log(s) / s);
  random.cached_gaussian = static_cast<float>(b * f);
  random.gaussian_cached = true;
  return static_cast<float>(a * f);
}

double kernel_bandwidth(const AttributeDistribution& distribution, KernelWidthFunction kernel_width) {
  return 1.0 / kernel_width(static_cast<double>(distribution.entry_count));
}

namespace {

constexpr int32_t kKernelAttempts = 100;

// Number of leading entries that are numbers (sorting puts NaN last).
size_t ordered_prefix(std::span<const float> entries) {
  if (entries.empty() || !std::isnan(entries.back())) return entries.size();
  return static_cast<size_t>(
      std::partition_point(entries.begin(), entries.end(), [](float v) { return !std::isnan(v); }) -
      entries.begin());
}

float largest_float_at_most(double bound) {
  float result = static_cast<float>(bound);
  if (result > bound) result = std::nextafter(result, -std::numeric_limits<float>::infinity());
  return result;
}

}  // namespace

float generate_using_kernel(RandomState& random, const AttributeDistribution& distribution, double lower,
                            double upper, KernelWidthFunction kernel_width) {
  const double sigma = kernel_bandwidth(distribution, kernel_width);
  const std::span<const float> all(distribution.entries.data(),
                                   std::min(distribution.entries.size(),
                                            static_cast<size_t>(std::max(distribution.entry_count, 0))));
  // The centres are ascending, so the scans below are binary searches; the
  // NaN tail can never satisfy a comparison.
  const std::span<const float> centres = all.first(ordered_prefix(all));
  double value = 0.0;
  int32_t attempts = 0;
  for (;;) {
    const float f = static_cast<float>(draw_gaussian(random) * sigma);
    // First centre whose value plus the offset reaches the lower bound.
    const size_t e = static_cast<size_t>(
        std::partition_point(centres.begin(), centres.end(),
                             [&](float c) { return !(static_cast<double>(c) + f >= lower); }) -
        centres.begin());
    ++attempts;
    if (attempts == kKernelAttempts) {
      value = generate_uniform_value(random, lower, upper);
      break;
    }
    if (e == centres.size() || static_cast<double>(centres[e]) + f > upper) continue;
    // Last centre from e on that still keeps the value at most the upper bound.
    const auto rest = centres.subspan(e + 1);
    const size_t j =
        e + static_cast<size_t>(std::partition_point(rest.begin(), rest.end(),
                                                     [&](float c) { return static_cast<double>(c) + f <= upper; }) -
                                rest.begin());
    const size_t k = e + static_cast<size_t>(random_uniform(random) * static_cast<double>(j - e + 1));
    value = static_cast<double>(centres[std::min(k, j)]) + f;
    break;
  }
  float result = static_cast<float>(value);
  // The rounding to single precision may step just outside the interval: move
  // back to the nearest single-precision value inside it.
  if (result < lower) {
    result = std::nextafter(result, std::numeric_limits<float>::infinity());
  } else if (result > upper) {
    result = std::nextafter(result, -std::numeric_limits<float>::infinity());
  }
  // An interval narrower than the spacing of single-precision values may hold
  // none of them (the sampler's margin above an exclusive lower bound can
  // shrink a narrow interval to nothing): the value is then the largest one
  // at most the upper bound.
  if (!(result >= lower && result <= upper)) result = largest_float_at_most(upper);
  if (!(result <= upper)) {
    fatal_error(kSystemErrorTitle, "bad value in generate_using_kernel");
  }
  return result;
}

double generate_uniform_value(RandomState& random, double lower, double upper) {
  return lower + random_uniform(random) * (upper - lower);
}

int32_t generate_discrete_attribute_value(RandomState& random, std::span<const float> probabilities,
                                          int32_t k) {
  k = std::min<int32_t>(k, static_cast<int32_t>(probabilities.size()));
  float total = 0.0f;
  for (int32_t i = 0; i < k; ++i) total += probabilities[i];
  if (total == 0.0f) fatal_error(kLowercaseSystemErrorTitle, "bad vector in generate_discrete_attribute_value");
  float r = 0.0f;
  do {
    r = static_cast<float>(random_uniform(random) * total);
  } while (r == total);
  float c = 0.0f;
  for (int32_t i = 0; i < k; ++i) {
    const float p = probabilities[i];
    const float next = c + p;
    if (p != 0.0f && c <= r && r < next) return i;
    c = next;
  }
  fatal_error(kLowercaseSystemErrorTitle, "failed to generate value in generate_discrete_attribute_value");
}

void prepare_discrete_sums(std::span<const float> probabilities, int32_t k, DiscreteSums& sums) {
  k = std::max(0, std::min<int32_t>(k, static_cast<int32_t>(probabilities.size())));
  sums.ends.resize(static_cast<size_t>(k));
  bool usable = true;
  float total = 0.0f;
  for (int32_t i = 0; i < k; ++i) {
    const float p = probabilities[i];
    if (!(p >= 0.0f) || !std::isfinite(p)) usable = false;
    total += p;
    sums.ends[static_cast<size_t>(i)] = total;
  }
  sums.total = total;
  sums.usable = usable && total > 0.0f && std::isfinite(total);
}

int32_t generate_discrete_from_sums(RandomState& random, const DiscreteSums& sums) {
  const float total = sums.total;
  float r = 0.0f;
  do {
    r = static_cast<float>(random_uniform(random) * total);
  } while (r == total);
  // With no negative probability the running sums never fall, and 0 <= r <
  // total: the value the walk of generate_discrete_attribute_value returns is
  // the first whose running sum exceeds r (its own probability is then not 0).
  const std::vector<float>& ends = sums.ends;
  constexpr size_t kScanned = 8;
  if (ends.size() <= kScanned) {
    size_t i = 0;
    while (ends[i] <= r) ++i;
    return static_cast<int32_t>(i);
  }
  return static_cast<int32_t>(std::upper_bound(ends.begin(), ends.end(), r) - ends.begin());
}

}  // namespace silvix
