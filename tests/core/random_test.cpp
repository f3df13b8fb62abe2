/*
 * Pins the random generator to exact numbers, so a change that alters the sequence for a given
 * seed fails here. Each draw advances a 32-bit state and returns 15 bits of it; a uniform deviate
 * is put together from four draws. Seeding sets the state but leaves the cached gaussian alone.
 */
#include "core/random.h"

#include <bit>
#include <cmath>

#include <gtest/gtest.h>

namespace silvix {
namespace {

TEST(RandomTest, SeedHundredStartsTheKnownSequence) {
  RandomState random;  // start-up state: seeded with 100
  // From 100 the state becomes 100 * 214013 + 2531011 = 23932311, and 23932311 >> 16 is 365.
  const int32_t expected[] = {365, 1216, 5415, 16704, 24504, 11254};
  for (int32_t value : expected) EXPECT_EQ(random_int15(random), value);
}

TEST(RandomTest, ReseedingRestartsTheSequence) {
  RandomState random;
  seed_random(random, 7);
  const int32_t expected[] = {61, 17422, 15215, 7040};
  for (int32_t value : expected) EXPECT_EQ(random_int15(random), value);
  seed_random(random, 100);
  EXPECT_EQ(random_int15(random), 365);
  EXPECT_EQ(random_int15(random), 1216);
}

TEST(RandomTest, StateWrapsModuloTwoToThe32) {
  RandomState random;
  seed_random(random, 0xFFFFFFFFu);
  // (2^32 - 1) * 214013 + 2531011 mod 2^32 = 2316998
  EXPECT_EQ(random_int15(random), static_cast<int32_t>((2316998u >> 16) & 32767u));
  // The state keeps all 32 bits; only the returned value, here 35, is cut to 15.
  EXPECT_EQ(random.state, 2316998u);
}

TEST(RandomTest, UniformCombinesFourDraws) {
  RandomState random;
  // Each draw fills the next 15 bits below the one before, so the first decides most of the value:
  // 365 / 32768 is about 0.011.
  const double expected = 365.0 / 32768.0 + 1216.0 / std::ldexp(1.0, 30) +
                          5415.0 / std::ldexp(1.0, 45) + 16704.0 / std::ldexp(1.0, 60);
  EXPECT_DOUBLE_EQ(random_uniform(random), expected);
  // Exactly four draws were used: the next draw is the fifth of the sequence.
  EXPECT_EQ(random_int15(random), 24504);
}

// The uniform deviate as a loop over draws, each divided by the next power of
// 2^15 and added to the running sum, while a precision of 2.82e14 divided by
// 2^15 per draw stays above 1.
double uniform_by_loop(RandomState& random) {
  double sum = 0.0;
  double divisor = 32768.0;
  double precision = 2.82e14;
  // The precision falls from 2.82e14 to about 8.6e9, 2.6e5, 8.0 and 0.00024, so the loop ends
  // after four draws.
  do {
    const double r = random_int15(random);
    // Adding from the largest term down is part of the expected result, since another order may
    // round the last bit differently.
    sum = r / divisor + sum;
    divisor = divisor * 32768.0;
    precision = precision * 3.0517578125e-05;
  } while (precision > 1.0);
  return sum;
}

TEST(RandomTest, UniformIsTheLoopOverDrawsBitForBit) {
  RandomState fast;
  RandomState loop;
  seed_random(fast, 987654321u);
  seed_random(loop, 987654321u);
  for (int i = 0; i < 100000; ++i) {
    const double expected = uniform_by_loop(loop);
    // Comparing bit patterns allows no rounding difference, unlike EXPECT_DOUBLE_EQ. The first
    // mismatch ends the test, because later values would say little once the two have parted.
    ASSERT_EQ(std::bit_cast<uint64_t>(random_uniform(fast)), std::bit_cast<uint64_t>(expected)) << i;
    ASSERT_EQ(fast.state, loop.state);
  }
}

TEST(RandomTest, UniformStaysInTheUnitInterval) {
  RandomState random;
  seed_random(random, 12345);
  for (int i = 0; i < 10000; ++i) {
    const double value = random_uniform(random);
    ASSERT_GE(value, 0.0);
    ASSERT_LT(value, 1.0);
  }
}

TEST(RandomTest, SeedingKeepsTheGaussianCache) {
  RandomState random;
  random.gaussian_cached = true;
  random.cached_gaussian = 0.5f;
  seed_random(random, 3);
  EXPECT_TRUE(random.gaussian_cached);
  EXPECT_EQ(random.cached_gaussian, 0.5f);
}

TEST(RandomTest, CompareRealsOrdersAndTreatsNanAsEqual) {
  EXPECT_EQ(compare_reals(2.0f, 1.0f), 1);
  EXPECT_EQ(compare_reals(1.0f, 2.0f), -1);
  EXPECT_EQ(compare_reals(1.5f, 1.5f), 0);
  // Neither > nor < holds for NaN, so the result is the same 0 as for a tie and a caller cannot
  // tell the two apart.
  EXPECT_EQ(compare_reals(NAN, 1.0f), 0);
  EXPECT_EQ(compare_reals(1.0f, NAN), 0);
}

}  // namespace
}  // namespace silvix
