#include "sampling/value_generation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "sampling_test_support.h"
#include "support/fatal.h"

namespace silvix {
namespace {

using testing::fatal_message;

AttributeDistribution centres(std::vector<float> values) {
  AttributeDistribution distribution;
  distribution.entry_count = static_cast<int32_t>(values.size());
  distribution.weight_sum = static_cast<float>(values.size());
  distribution.entries = std::move(values);
  return distribution;
}

TEST(DrawGaussian, ReturnsBothDeviatesOfAPairThenDrawsANewOne) {
  RandomState random;
  seed_random(random, 7);
  // The pair by hand, from the same uniform numbers.
  RandomState replica = random;
  float a = 0.0f;
  double b = 0.0;
  double s = 0.0;
  do {
    const double u1 = random_uniform(replica);
    const double u2 = random_uniform(replica);
    a = static_cast<float>(2.0 * u1 - 1.0);
    b = 2.0 * u2 - 1.0;
    s = static_cast<double>(a) * a + b * b;
  } while (s > 1.0 || s == 0.0);
  const double f = std::sqrt(-2.0 * std::log(s) / s);
  EXPECT_EQ(draw_gaussian(random), static_cast<float>(a * f));
  const RandomState after_pair = random;
  EXPECT_EQ(draw_gaussian(random), static_cast<float>(b * f));
  // The second deviate draws nothing.
  EXPECT_EQ(random.state, after_pair.state);
  EXPECT_FALSE(random.gaussian_cached);
  draw_gaussian(random);
  EXPECT_NE(random.state, after_pair.state);
  EXPECT_TRUE(random.gaussian_cached);
}

TEST(DrawGaussian, SquaresTheRoundedFirstNumberInDoublePrecision) {
  // The first pair of seed 4 is one where a single-precision square of a
  // changes both deviates (to -0.0752380863 and 0.00443086913).
  RandomState random;
  seed_random(random, 4);
  const float expected[] = {-0x1.342ccap-4f, 0x1.226196p-8f, -0x1.b12432p-1f, 0x1.3692cap+0f};
  for (float deviate : expected) EXPECT_EQ(draw_gaussian(random), deviate);
}

TEST(DrawGaussian, SeedingKeepsTheCachedDeviate) {
  RandomState random;
  draw_gaussian(random);
  const float cached = random.cached_gaussian;
  seed_random(random, 100);
  EXPECT_EQ(draw_gaussian(random), cached);
}

TEST(DrawGaussian, HasUnitVariance) {
  RandomState random;
  double sum = 0.0;
  double squares = 0.0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    const double g = draw_gaussian(random);
    sum += g;
    squares += g * g;
  }
  EXPECT_NEAR(sum / n, 0.0, 0.05);
  EXPECT_NEAR(squares / n, 1.0, 0.05);
}

TEST(KernelBandwidth, IsOneOverTheKernelWidth) {
  EXPECT_DOUBLE_EQ(kernel_bandwidth(centres({1, 2, 3, 4}), kernel_width_square_root), 0.5);
  EXPECT_TRUE(std::isinf(kernel_bandwidth(centres({}), kernel_width_square_root)));
  EXPECT_TRUE(std::isinf(kernel_bandwidth(centres({0.5f}), kernel_width_log)));
}

TEST(GenerateUsingKernel, WithoutUsableCentresTheValueIsUniform) {
  struct Case {
    AttributeDistribution distribution;
    KernelWidthFunction width;
  };
  const Case cases[] = {
      {centres({}), kernel_width_square_root},
      {centres({0.5f}), kernel_width_log},
  };
  for (const Case& c : cases) {
    RandomState random;
    double sum = 0.0;
    const int n = 2000;
    for (int i = 0; i < n; ++i) {
      const float v = generate_using_kernel(random, c.distribution, 2.0, 4.0, c.width);
      ASSERT_GE(v, 2.0f);
      ASSERT_LE(v, 4.0f);
      sum += v;
    }
    EXPECT_NEAR(sum / n, 3.0, 0.06);
  }
}

TEST(GenerateUsingKernel, ValuesStayNearTheCentresAndInsideTheInterval) {
  std::vector<float> values;
  for (int i = 0; i < 10000; ++i) values.push_back(i < 5000 ? 10.0f : 20.0f);
  const AttributeDistribution distribution = centres(values);
  RandomState random;
  int near_ten = 0;
  for (int i = 0; i < 2000; ++i) {
    const float v = generate_using_kernel(random, distribution, 0.0, 15.0, kernel_width_square_root);
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 15.0f);
    // Bandwidth 0.01: every value comes from the centre 10.
    near_ten += std::fabs(v - 10.0f) < 0.06f;
  }
  EXPECT_EQ(near_ten, 2000);
}

TEST(GenerateUsingKernel, NarrowIntervalOutOfReachFallsBackToUniform) {
  // Centres far away from [0, 0.001], bandwidth 1/sqrt(3).
  const AttributeDistribution distribution = centres({100.0f, 200.0f, 300.0f});
  RandomState random;
  for (int i = 0; i < 50; ++i) {
    const float v = generate_using_kernel(random, distribution, 0.0, 0.001, kernel_width_square_root);
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 0.001f);
  }
}

TEST(GenerateUsingKernel, RoundingOutsideTheIntervalMovesBackInside) {
  const float one = 1.0f;
  const float above_one = std::nextafter(one, 2.0f);
  const float below_one = std::nextafter(one, 0.0f);
  // [1 + 1e-9, 1 + 2e-7] holds one single-precision value, the one after 1;
  // uniform values close to the lower bound round down to 1.
  RandomState random;
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(generate_using_kernel(random, centres({}), 1.0 + 1e-9, 1.0 + 2e-7, kernel_width_square_root),
              above_one);
  }
  // [1 - 1.1e-7, 1 - 1e-9]: values close to the upper bound round up to 1.
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(generate_using_kernel(random, centres({}), 1.0 - 1.1e-7, 1.0 - 1e-9, kernel_width_square_root),
              below_one);
  }
  // An interval that holds no single-precision value gives the largest one at
  // most its upper bound, also among the denormals.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(generate_using_kernel(random, centres({}), 1.0 + 1e-9, 1.0 + 1e-8, kernel_width_square_root), one);
    EXPECT_EQ(generate_using_kernel(random, centres({0.0f, 1e-45f}), 1e-15, 1.5e-45, kernel_width_square_root),
              std::numeric_limits<float>::denorm_min());
    EXPECT_EQ(generate_using_kernel(random, centres({0.5f}), 1e-15, 0.0, kernel_width_square_root), 0.0f);
  }
  // Only an upper bound that is not a number ends the run.
  EXPECT_EQ(fatal_message(
                [&] {
                  generate_using_kernel(random, centres({}), 1.0, std::numeric_limits<double>::quiet_NaN(),
                                        kernel_width_square_root);
                }),
            "System error: bad value in generate_using_kernel");
}

TEST(GenerateUsingKernel, ValueJustAboveAThresholdStaysAboveIt) {
  // The sampler's lower bound for x > 0.3: single-precision (0.3 - 1e-6) + 1e-6.
  const float threshold = 0.3f;
  const double lower = static_cast<double>(threshold) + 0.000001;
  const AttributeDistribution distribution = centres({0.3f, 0.3f, 0.3f, 0.3f});
  RandomState random;
  for (int i = 0; i < 500; ++i) {
    const float v = generate_using_kernel(random, distribution, lower, 0.3000015, kernel_width_square_root);
    EXPECT_GT(v, threshold);
  }
}

TEST(GenerateUniformValue, SpansTheInterval) {
  RandomState random;
  double low = 10.0;
  double high = -10.0;
  for (int i = 0; i < 5000; ++i) {
    const double v = generate_uniform_value(random, -1.0, 3.0);
    ASSERT_GE(v, -1.0);
    ASSERT_LT(v, 3.0);
    low = std::min(low, v);
    high = std::max(high, v);
  }
  EXPECT_LT(low, -0.99);
  EXPECT_GT(high, 2.99);
}

TEST(GenerateDiscreteValue, NeverReturnsValuesOfProbabilityZero) {
  RandomState random;
  const std::vector<float> probabilities = {0.0f, 0.3f, 0.0f, 0.7f};
  int counts[4] = {0, 0, 0, 0};
  const int n = 10000;
  for (int i = 0; i < n; ++i) ++counts[generate_discrete_attribute_value(random, probabilities, 4)];
  EXPECT_EQ(counts[0], 0);
  EXPECT_EQ(counts[2], 0);
  EXPECT_NEAR(counts[1] / static_cast<double>(n), 0.3, 0.02);
}

TEST(GenerateDiscreteValue, UnnormalisedWeightsAreAccepted) {
  RandomState random;
  const std::vector<float> probabilities = {2.0f, 2.0f};
  int ones = 0;
  const int n = 10000;
  for (int i = 0; i < n; ++i) ones += generate_discrete_attribute_value(random, probabilities, 2);
  EXPECT_NEAR(ones / static_cast<double>(n), 0.5, 0.02);
}

TEST(GenerateDiscreteValue, AllZeroEndsTheRun) {
  RandomState random;
  const std::vector<float> probabilities = {0.0f, 0.0f, 0.0f};
  EXPECT_EQ(fatal_message([&] { generate_discrete_attribute_value(random, probabilities, 3); }),
            "system error: bad vector in generate_discrete_attribute_value");
}

// Draws from running sums made once must be those of the plain walk: the same
// value and the same random numbers, draw after draw.
void expect_sums_draw_as_walk(const std::vector<float>& probabilities, uint32_t seed, int draws) {
  DiscreteSums sums;
  prepare_discrete_sums(probabilities, static_cast<int32_t>(probabilities.size()), sums);
  ASSERT_TRUE(sums.usable);
  RandomState walked;
  seed_random(walked, seed);
  RandomState summed = walked;
  for (int i = 0; i < draws; ++i) {
    const int32_t expected =
        generate_discrete_attribute_value(walked, probabilities, static_cast<int32_t>(probabilities.size()));
    ASSERT_EQ(generate_discrete_from_sums(summed, sums), expected) << "draw " << i;
    ASSERT_EQ(summed.state, walked.state) << "draw " << i;
  }
}

constexpr float kTiniest = std::numeric_limits<float>::denorm_min();

TEST(DiscreteSums, DrawAsTheWalkOnEdgeCases) {
  const std::vector<std::vector<float>> cases = {
      {1.0f},
      {0.0f, 1.0f},
      {1.0f, 0.0f},
      {0.0f, 0.0f, 0.25f, 0.0f},
      {0.5f, 0.5f},
      {2.0f, 2.0f},
      {0.2f, 0.3f, 0.5f},
      {-0.0f, 0.7f, -0.0f, 0.3f},
      // A weight too small to move the running sum is never drawn.
      {1.0f, 1e-9f, 1.0f},
      {1e-30f, 3e-30f, 0.0f, 2e-30f},
      // Totals of a few smallest subnormals: every draw of r lands on a
      // running sum or on 0, so each boundary is exercised.
      {kTiniest, kTiniest, kTiniest, kTiniest},
      {kTiniest, 0.0f, kTiniest, 0.0f, 0.0f, 2 * kTiniest},
      {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, kTiniest},
      // More values than the scan covers: the binary search.
      {0.1f, 0.0f, 0.1f, 0.1f, 0.0f, 0.1f, 0.1f, 0.1f, 0.0f, 0.1f, 0.1f, 0.1f, 0.1f},
      {kTiniest, kTiniest, 0.0f, kTiniest, kTiniest, kTiniest, 0.0f, kTiniest, kTiniest, kTiniest, kTiniest},
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(c);
    expect_sums_draw_as_walk(cases[c], static_cast<uint32_t>(c + 1), 2000);
  }
}

TEST(DiscreteSums, DrawAsTheWalkOnRandomWeights) {
  RandomState maker;
  seed_random(maker, 11);
  for (int trial = 0; trial < 300; ++trial) {
    const int32_t k = 1 + random_int15(maker) % 20;
    std::vector<float> probabilities(static_cast<size_t>(k));
    for (float& p : probabilities) {
      // A third of the weights 0, the others spread over many magnitudes.
      const int32_t kind = random_int15(maker) % 3;
      p = kind == 0 ? 0.0f : static_cast<float>(random_uniform(maker) * std::pow(10.0, random_int15(maker) % 12 - 6));
    }
    probabilities[static_cast<size_t>(random_int15(maker) % k)] = static_cast<float>(random_uniform(maker) + 0.01);
    SCOPED_TRACE(trial);
    expect_sums_draw_as_walk(probabilities, static_cast<uint32_t>(trial), 200);
  }
}

// Weights the walk ends the run on, or could, are left to it.
TEST(DiscreteSums, WeightsTheWalkMayRefuseAreNotUsable) {
  const float infinity = std::numeric_limits<float>::infinity();
  const float largest = std::numeric_limits<float>::max();
  const std::vector<std::vector<float>> cases = {
      {},
      {0.0f, 0.0f},
      {0.5f, -0.25f, 0.5f},
      {0.5f, std::nanf("")},
      {infinity, 1.0f},
      {largest, largest},
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    DiscreteSums sums;
    sums.usable = true;
    prepare_discrete_sums(cases[c], static_cast<int32_t>(cases[c].size()), sums);
    EXPECT_FALSE(sums.usable) << c;
  }
  // Only the first k weights count, as for the walk.
  DiscreteSums sums;
  prepare_discrete_sums(std::vector<float>{0.0f, 1.0f, -1.0f}, 2, sums);
  EXPECT_TRUE(sums.usable);
  EXPECT_EQ(sums.ends, (std::vector<float>{0.0f, 1.0f}));
}

}  // namespace
}  // namespace silvix
