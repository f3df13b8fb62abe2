/*
 * Seeds the generator and orders reals, a NaN comparing equal to everything.
 */
#include "core/random.h"

namespace silvix {

void seed_random(RandomState& random, uint32_t seed) { random.state = seed; }

int compare_reals(float a, float b) {
  if (a > b) return 1;
  if (a < b) return -1;
  return 0;
}

}  // namespace silvix
