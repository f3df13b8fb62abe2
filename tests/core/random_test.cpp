#include "core/random.h"

#include <cmath>

#include <gtest/gtest.h>

namespace silvix {
namespace {

TEST(RandomTest, SeedHundredStartsTheKnownSequence) {
  RandomState random;  // start-up state: seeded with 100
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
  EXPECT_EQ(random.state, 2316998u);
}

TEST(RandomTest, UniformCombinesFourDraws) {
  RandomState random;
  const double expected = 365.0 / 32768.0 + 1216.0 / std::ldexp(1.0, 30) +
                          5415.0 / std::ldexp(1.0, 45) + 16704.0 / std::ldexp(1.0, 60);
  EXPECT_DOUBLE_EQ(random_uniform(random), expected);
  // Exactly four draws were used: the next draw is the fifth of the sequence.
  EXPECT_EQ(random_int15(random), 24504);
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
  EXPECT_EQ(compare_reals(NAN, 1.0f), 0);
  EXPECT_EQ(compare_reals(1.0f, NAN), 0);
}

}  // namespace
}  // namespace silvix
