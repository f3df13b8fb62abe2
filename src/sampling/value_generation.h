// Value generation: the standard normal deviate, the gaussian kernel
// generator for real values, the uniform generator and the discrete generator.
//
// All randomness comes from random_uniform on the RandomState passed in; the
// gaussian cache lives in that RandomState too, so the deviates drawn depend on
// how many were drawn before with the same state. Nothing else persists.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/options.h"
#include "core/random.h"
#include "data/distribution_types.h"

namespace silvix {

// A standard normal deviate (polar Box-Muller); every second call returns the
// cached partner of the previous pair.
float draw_gaussian(RandomState& random);

// 1 / kernel_width(n), n being the distribution's entry_count; infinite when
// the kernel width is 0.
double kernel_bandwidth(const AttributeDistribution& distribution, KernelWidthFunction kernel_width);

// A value v with lower <= v <= upper drawn from the kernel density estimate
// centred on the distribution's entries (ascending); uniform in the interval
// after 99 failed attempts. When the interval holds no single-precision value
// the result is the largest one at most upper; the run ends only when there is
// none (upper is not a number).
float generate_using_kernel(RandomState& random, const AttributeDistribution& distribution, double lower,
                            double upper, KernelWidthFunction kernel_width);

// lower + u * (upper - lower), in double precision; no range check.
double generate_uniform_value(RandomState& random, double lower, double upper);

// A value index in 0..k-1 drawn in proportion to probabilities[0..k-1], which
// need not sum to 1; values of probability 0 are never returned. All zero ends
// the run. Requires probabilities.size() >= k.
int32_t generate_discrete_attribute_value(RandomState& random, std::span<const float> probabilities,
                                          int32_t k);

// The running sums of probabilities that many discrete draws share, made once:
// ends[i] = p[0] + ... + p[i] in single precision, added in that order, and
// total the last of them. `usable` is false when a probability is negative or
// not a finite number, or the total is 0 or not finite; draws must then take
// generate_discrete_attribute_value.
struct DiscreteSums {
  bool usable = false;
  float total = 0.0f;
  std::vector<float> ends;
};

// Fills `sums` for probabilities[0..k-1] (k as for
// generate_discrete_attribute_value), reusing its storage.
void prepare_discrete_sums(std::span<const float> probabilities, int32_t k, DiscreteSums& sums);

// The value generate_discrete_attribute_value would draw from the
// probabilities the sums were made from, with the same random numbers.
// Requires sums.usable.
int32_t generate_discrete_from_sums(RandomState& random, const DiscreteSums& sums);

}  // namespace silvix
