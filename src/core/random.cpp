#include "core/random.h"

namespace silvix {

void seed_random(RandomState& random, uint32_t seed) { random.state = seed; }

int32_t random_int15(RandomState& random) {
  random.state = random.state * 214013u + 2531011u;
  return static_cast<int32_t>((random.state >> 16) & 32767u);
}

double random_uniform(RandomState& random) {
  double sum = 0.0;
  double divisor = 32768.0;
  double precision = 2.82e14;
  do {
    const double r = random_int15(random);
    sum = r / divisor + sum;
    divisor = divisor * 32768.0;
    precision = precision * 3.0517578125e-05;
  } while (precision > 1.0);
  return sum;
}

int compare_reals(float a, float b) {
  if (a > b) return 1;
  if (a < b) return -1;
  return 0;
}

}  // namespace silvix
