// The reproducible random number generator behind all sampling.
//
// A linear congruential generator over one 32-bit state, plus the one cached
// gaussian deviate that kernel sampling keeps between calls. The whole random
// state is a value: an extraction can copy it, run, and hand it back, so a seed
// reproduces a run exactly. Start-up seeds with 100.
#pragma once

#include <cstdint>

namespace silvix {

struct RandomState {
  // Generator state.
  uint32_t state = 100;
  // Gaussian cache: whether a deviate is cached, and the cached deviate.
  // Seeding does not clear it.
  bool gaussian_cached = false;
  float cached_gaussian = 0.0f;
};

void seed_random(RandomState& random, uint32_t seed);

// An integer from 0 to 32767.
int32_t random_int15(RandomState& random);

// A real in [0, 1) built from four successive 15-bit draws.
double random_uniform(RandomState& random);

// Ascending order of 32-bit reals: 1 when a > b, -1 when a < b, 0 otherwise.
int compare_reals(float a, float b);

}  // namespace silvix
