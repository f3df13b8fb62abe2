// The reproducible random number generator behind all sampling.
//
// A linear congruential generator over one 32-bit state, plus the one cached
// gaussian deviate that kernel sampling keeps between calls. The whole random
// state is a value: an extraction can copy it, run, and hand it back, so a seed
// reproduces a run exactly. Start-up seeds with 100.
#pragma once

#include <cstdint>
#include <vector>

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
inline int32_t random_int15(RandomState& random) {
  random.state = random.state * 214013u + 2531011u;
  return static_cast<int32_t>((random.state >> 16) & 32767u);
}

// A real in [0, 1) built from four successive 15-bit draws: the sum of
// r1 / 2^15, r2 / 2^30, r3 / 2^45 and r4 / 2^60, added in that order (the
// draws continue while a precision of 2.82e14 divided by 2^15 per draw stays
// above 1, which is four times). Sampling calls it for every value it draws,
// so it is inline.
inline double random_uniform(RandomState& random) {
  double sum = static_cast<double>(random_int15(random)) / 32768.0;
  sum = static_cast<double>(random_int15(random)) / 1073741824.0 + sum;
  sum = static_cast<double>(random_int15(random)) / 35184372088832.0 + sum;
  sum = static_cast<double>(random_int15(random)) / 1152921504606846976.0 + sum;
  return sum;
}

// One step of the splitmix64 mixer: a well-mixed 64-bit value of x.
uint64_t splitmix64(uint64_t x);

// A random state of its own for one node of a tree and one use there,
// derived from the seed, the node's path from the root (the branch taken at
// each level, root first) and the use: the same three give the same stream,
// whatever else has been drawn. Every value of the key goes through
// splitmix64, so nodes that differ in one branch get unrelated states. The
// gaussian cache starts empty.
RandomState path_random_state(uint32_t seed, const std::vector<int32_t>& path, uint32_t use);

// Ascending order of 32-bit reals: 1 when a > b, -1 when a < b, 0 otherwise.
int compare_reals(float a, float b);

}  // namespace silvix
