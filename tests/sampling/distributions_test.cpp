/*
 * Checks how attribute distributions are estimated from weighted examples, how attribute ranges
 * widen, and how the results are printed. The estimator tests call the discrete and real functions
 * directly and inspect the returned entries, entry count and weight sum. The later tests go
 * through determine_attribute_distributions, which stores its results in the attribute set, so it
 * has to run before those estimates are read or printed. Several tests compute one estimate in two
 * ways, from the whole set, a list of reached examples or presorted numbers, and require equal
 * results.
 */
#include "sampling/distributions.h"
#include "sampling/sampling_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "core/random.h"
#include "sampling_test_support.h"
#include "support/captured_output.h"
#include "support/fatal.h"

namespace silvix {
namespace {

using testing::CapturedOutput;
using testing::fatal_message;
using testing::make_attribute;
using testing::make_attributes;
using testing::make_examples;

// NaN in a row marks a value as missing once make_examples has built the example; a missing value
// adds neither an entry nor weight to an estimate.
constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

// The tests address these attributes by position: 0 is x, 1 colour, 2 wet and 3 class, so
// reordering them breaks the literal indices and the row layouts. Each test gets a fresh fixture,
// which lets it change ranges and distributions in place.
class DistributionsTest : public ::testing::Test {
 protected:
  // x real, colour nominal (red, green, blue), wet boolean, class nominal (a, b).
  AttributeSet attributes = make_attributes(make_attribute(ATTR_REAL, "x"),
                                             make_attribute(ATTR_NOMINAL, "colour", {"red", "green", "blue"}),
                                             make_attribute(ATTR_BOOLEAN, "wet"),
                                             make_attribute(ATTR_NOMINAL, "class", {"a", "b"}));
};

TEST_F(DistributionsTest, DiscreteEstimateCountsWeightedPresentValues) {
  const ExampleSet examples = make_examples(attributes, {{0.1, 0, 1, 0},
                                                         {0.2, 1, 1, 0},
                                                         {0.3, 1, 0, 1},
                                                         {0.4, kMissing, 0, 1},
                                                         {0.5, 2, 1, 1}});
  // The last example does not reach the node.
  const std::vector<float> weights = {0.5f, 0.5f, 0.5f, 0.5f, 0.0f};
  // Red gets 0.5 and green 0.5 + 0.5 = 1.0. The fourth example has no colour, so its 0.5 stays out
  // of the sum too, leaving 1.5 and the shares 1/3, 2/3 and 0. Blue keeps its zero entry although
  // its one example has weight 0.
  const AttributeDistribution colour = estimate_discrete_distribution(1, attributes, examples, weights);
  EXPECT_EQ(colour.entry_count, 3);
  EXPECT_FLOAT_EQ(colour.weight_sum, 1.5f);
  EXPECT_EQ(colour.entries, (std::vector<float>{1.0f / 3.0f, 2.0f / 3.0f, 0.0f}));
  // The example without a colour does have a value here, so the sum is 2.0, split evenly between
  // the two values.
  const AttributeDistribution wet = estimate_discrete_distribution(2, attributes, examples, weights);
  EXPECT_EQ(wet.entries, (std::vector<float>{0.5f, 0.5f}));
}

TEST_F(DistributionsTest, AttributeMissingEverywhereGivesEmptyEstimates) {
  // The third example has both values but weight 0, so it must not rescue the estimate. With a
  // weight sum of 0 the shares must come out as zeros, not as the NaN of 0/0.
  const ExampleSet examples =
      make_examples(attributes, {{kMissing, kMissing, 0, 0}, {kMissing, kMissing, 1, 1}, {0.7, 1, 1, 1}});
  const std::vector<float> weights = {1.0f, 1.0f, 0.0f};
  const AttributeDistribution x = estimate_real_distribution(0, attributes, examples, weights);
  EXPECT_EQ(x.entry_count, 0);
  EXPECT_EQ(x.weight_sum, 0.0f);
  const AttributeDistribution colour = estimate_discrete_distribution(1, attributes, examples, weights);
  EXPECT_EQ(colour.weight_sum, 0.0f);
  EXPECT_EQ(colour.entries, (std::vector<float>{0.0f, 0.0f, 0.0f}));
}

// Float comparison treats -0 and +0 as equal and NaN as unequal to itself; comparing bit patterns
// tells the zeros apart and lets identical NaNs match.
std::vector<uint32_t> entry_bits(const AttributeDistribution& distribution) {
  std::vector<uint32_t> bits;
  for (float v : distribution.entries) bits.push_back(std::bit_cast<uint32_t>(v));
  return bits;
}

// A real estimate read from the node's numbers already in order equals the
// sorted one: weights of 0, below 0 and fractional, tied values, -0 beside
// +0 and values that are not numbers (both left to the sort), missing values.
TEST_F(DistributionsTest, RealEstimateFromSortedNumbersEqualsTheSortedEstimate) {
  RandomState random;
  // A fixed seed repeats the same rounds on every run, so a reported round number can be
  // reproduced.
  seed_random(random, 11);
  auto draw = [&](int32_t limit) { return random_int15(random) % limit; };
  int32_t with_mixed_zeros = 0;
  for (int32_t round = 0; round < 200; ++round) {
    const bool mixed_zeros = round % 3 == 0;
    std::vector<std::vector<double>> rows;
    const int32_t count = 1 + draw(60);
    for (int32_t i = 0; i < count; ++i) {
      // Nine possible values, -2.0 to 2.0 in steps of 0.5, make ties common among up to 60
      // examples.
      double x = (draw(9) - 4) / 2.0;
      if (x == 0.0 && mixed_zeros && draw(2) == 0) x = -0.0;
      rows.push_back({draw(8) == 0 ? kMissing : x, 0.0, 0.0, 0.0});
    }
    ExampleSet examples = make_examples(attributes, rows);
    if (round % 5 == 1) examples.examples[static_cast<size_t>(draw(count))].values[0] = AttributeValue{};
    // Written straight into the stored value, because the flag has to say present while the number
    // is NaN; a NaN in the row would be taken as missing.
    if (round % 7 == 2) {
      AttributeValue& value = examples.examples[static_cast<size_t>(draw(count))].values[0];
      value.missing = 0;
      value.real = std::numeric_limits<float>::quiet_NaN();
    }
    const float choices[] = {0.0f, 1.0f, 0.5f, 2.0f, -0.5f, 1.0f};
    std::vector<float> weights;
    std::vector<int32_t> reached;
    for (int32_t i = 0; i < count; ++i) {
      weights.push_back(choices[draw(6)]);
      // Reached means a weight other than 0, so an example with weight -0.5 is listed as well.
      if (weights.back() != 0.0f) reached.push_back(i);
    }
    // The reached examples' numbers by (value, position in reached).
    std::vector<std::pair<float, int32_t>> pairs;
    // Here c is a position in reached, not an example number: with reached = {2, 5}, example 5 is
    // recorded as 1.
    for (size_t c = 0; c < reached.size(); ++c) {
      const AttributeValue& value = examples.examples[static_cast<size_t>(reached[c])].values[0];
      if (value.missing == 0 && !std::isnan(value.real)) pairs.emplace_back(value.real, static_cast<int32_t>(c));
    }
    // NaNs were filtered out above, since they would break the ordering std::sort relies on. Equal
    // values fall back to position, and as -0 equals +0, the two zeros may end up interleaved.
    std::sort(pairs.begin(), pairs.end());
    std::vector<float> values;
    std::vector<int32_t> cases;
    for (const auto& [value, c] : pairs) {
      values.push_back(value);
      cases.push_back(c);
    }
    const SortedReals sorted{values, cases};
    const AttributeDistribution expected = estimate_real_distribution(0, attributes, examples, weights, &reached);
    const AttributeDistribution read = estimate_real_distribution(0, attributes, examples, weights, &reached, &sorted);
    EXPECT_EQ(entry_bits(read), entry_bits(expected)) << "round " << round;
    EXPECT_EQ(read.entry_count, expected.entry_count) << "round " << round;
    EXPECT_EQ(std::bit_cast<uint32_t>(read.weight_sum), std::bit_cast<uint32_t>(expected.weight_sum)) << round;
    // Counts rounds with a -0 among the reached numbers. Only rounds divisible by 3 write one, 67
    // of the 200, and the final check makes sure enough of them occurred for the zero case to be
    // exercised.
    if (std::find_if(values.begin(), values.end(), [](float v) { return v == 0.0f && std::signbit(v); }) !=
        values.end()) {
      ++with_mixed_zeros;
    }
  }
  EXPECT_GE(with_mixed_zeros, 20);
}

TEST_F(DistributionsTest, RealEstimateKeepsOneSortedEntryPerExample) {
  const ExampleSet examples = make_examples(
      attributes, {{0.9, 0, 0, 0}, {0.2, 0, 0, 0}, {0.9, 0, 0, 0}, {kMissing, 0, 0, 0}, {0.4, 0, 0, 0}});
  // Weights affect the sum, 0.25 + 2 + 1 + 1 = 4.25 without the missing value, but not the
  // entries: 0.2 with weight 2 appears once, and the tied 0.9 appears twice.
  const std::vector<float> weights = {0.25f, 2.0f, 1.0f, 1.0f, 1.0f};
  const AttributeDistribution x = estimate_real_distribution(0, attributes, examples, weights);
  EXPECT_EQ(x.entry_count, 4);
  EXPECT_FLOAT_EQ(x.weight_sum, 4.25f);
  EXPECT_EQ(x.entries, (std::vector<float>{0.2f, 0.4f, 0.9f, 0.9f}));
}

// Reading only the examples that reach the node gives the same estimates.
TEST_F(DistributionsTest, ReachedExamplesEstimateAsTheWholeScan) {
  const ExampleSet examples = make_examples(attributes, {{0.9, 0, 1, 0},
                                                         {0.2, 2, 0, 0},
                                                         {kMissing, 1, 1, 1},
                                                         {0.4, kMissing, 0, 1},
                                                         {0.1, 2, 1, 1},
                                                         {0.9, 1, 0, 0}});
  // The three weightings reach some, none and all of the examples, so an empty list is covered
  // too.
  for (const std::vector<float>& weights :
       {std::vector<float>{0.0f, 0.5f, 1.0f, 0.25f, 0.0f, 2.0f}, std::vector<float>{0, 0, 0, 0, 0, 0},
        std::vector<float>{1, 1, 1, 1, 1, 1}}) {
    std::vector<int32_t> reached;
    for (int32_t i = 0; i < examples.count; ++i) {
      if (weights[i] != 0.0f) reached.push_back(i);
    }
    for (int32_t a : {1, 2}) {
      const AttributeDistribution whole = estimate_discrete_distribution(a, attributes, examples, weights);
      const AttributeDistribution listed =
          estimate_discrete_distribution(a, attributes, examples, weights, &reached);
      EXPECT_EQ(listed.entries, whole.entries);
      EXPECT_EQ(listed.weight_sum, whole.weight_sum);
    }
    const AttributeDistribution whole = estimate_real_distribution(0, attributes, examples, weights);
    const AttributeDistribution listed = estimate_real_distribution(0, attributes, examples, weights, &reached);
    EXPECT_EQ(listed.entries, whole.entries);
    EXPECT_EQ(listed.entry_count, whole.entry_count);
    EXPECT_EQ(listed.weight_sum, whole.weight_sum);
  }
}

TEST_F(DistributionsTest, RangesOnlyWiden) {
  struct Case {
    std::vector<double> values;
    float lower;
    float upper;
  };
  // An expected bound that no value supplies comes from the starting range of 0 to 1: the second
  // case keeps lower 0 although its smallest value is 2, and the third keeps upper 1 although its
  // largest is 0.5.
  const Case cases[] = {
      {{0.0, 0.5, 1.0}, 0.0f, 1.0f},
      {{2.0, 5.0, 3.0}, 0.0f, 5.0f},
      {{0.5, -3.0, kMissing}, -3.0f, 1.0f},
  };
  for (const Case& c : cases) {
    // Ranges never shrink, so without this reset the upper bound 5 of the second case would carry
    // over into the third.
    attributes.attributes[0].range = AttributeRange{};
    std::vector<std::vector<double>> rows;
    for (double v : c.values) rows.push_back({v, 0, 0, 0});
    const ExampleSet examples = make_examples(attributes, rows);
    // Weights do not matter for the range.
    const std::vector<float> weights(rows.size(), 0.0f);
    determine_attribute_distributions(attributes, examples, weights);
    EXPECT_EQ(attributes.attributes[0].range.lower, c.lower);
    EXPECT_EQ(attributes.attributes[0].range.upper, c.upper);
  }
}

TEST_F(DistributionsTest, EstimatingTwiceGivesTheSameResult) {
  const ExampleSet examples = make_examples(attributes, {{-2.0, 0, 1, 0}, {7.5, 2, 0, 1}, {0.5, 2, 1, 1}});
  const std::vector<float> weights(3, 1.0f);
  determine_attribute_distributions(attributes, examples, weights);
  // Copied by value, since the next call writes its estimates to the same attributes. Equality
  // afterwards shows that a repeated call replaces the entries instead of adding to them.
  const std::vector<float> first_x = attributes.attributes[0].distribution->entries;
  const std::vector<float> first_colour = attributes.attributes[1].distribution->entries;
  determine_attribute_distributions(attributes, examples, weights);
  EXPECT_EQ(attributes.attributes[0].distribution->entries, first_x);
  EXPECT_EQ(attributes.attributes[1].distribution->entries, first_colour);
  EXPECT_EQ(attributes.attributes[0].range.lower, -2.0f);
  EXPECT_EQ(attributes.attributes[0].range.upper, 7.5f);
  // The class attribute gets its class frequencies.
  EXPECT_EQ(attributes.attributes[3].distribution->entries, (std::vector<float>{1.0f / 3.0f, 2.0f / 3.0f}));
}

TEST_F(DistributionsTest, PrintsEveryAttributeByType) {
  const ExampleSet examples =
      make_examples(attributes, {{0.1, 0, 1, 0}, {0.3, 1, 1, 1}, {0.2, 2, 0, 1}, {0.6, 0, 1, 1}});
  const std::vector<float> weights(4, 1.0f);
  determine_attribute_distributions(attributes, examples, weights);
  InductionOptions options;
  CapturedOutput output;
  std::FILE* out = output.file();
  print_attribute_distributions(out, attributes, options.estimation_method);
  // Nominal and boolean shares are printed in value order: two of four examples are red, giving
  // 0.50, and one of four has wet 0, giving 0.25 before 0.75.
  EXPECT_EQ(output.text(),
            "x                   : using kernel method to estimate density\n"
            "colour                \t  0.50  0.25  0.25\n"
            "wet                   \t  0.25  0.75\n"
            "class                 \t  0.25  0.75\n");

  // Gaussian method: mean and population deviation of the stored values.
  options.estimation_method = ESTIMATION_GAUSSIAN;
  // Only the printing changes; the stored estimate is reused. For 0.1, 0.3, 0.2 and 0.6 the mean
  // is 0.3 and the squared deviations add up to 0.14, so the deviation is sqrt(0.14 / 4) =
  // 0.187083. Dividing by 3 would give 0.216025.
  CapturedOutput gaussian_output;
  out = gaussian_output.file();
  print_attribute_distributions(out, attributes, options.estimation_method);
  const std::string text = gaussian_output.text();
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "x                    mean = 0.300000  stddev = 0.187083\n");
}

TEST_F(DistributionsTest, GaussianPrintoutOfAnEmptyEstimateIsZero) {
  // The one example lacks x, so there are no entries to average, and the printout must show zeros
  // instead of a division by zero.
  const ExampleSet examples = make_examples(attributes, {{kMissing, 0, 1, 0}});
  determine_attribute_distributions(attributes, examples, std::vector<float>{1.0f});
  InductionOptions options;
  options.estimation_method = ESTIMATION_GAUSSIAN;
  CapturedOutput output;
  std::FILE* out = output.file();
  print_attribute_distributions(out, attributes, options.estimation_method);
  const std::string text = output.text();
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "x                    mean = 0.000000  stddev = 0.000000\n");
}

TEST_F(DistributionsTest, VectorAttributesEndTheRun) {
  // The vector attribute comes last, as the class, after an ordinary real one, so the refusal has
  // to cover the class attribute as well. Each message names the function that stopped, which is
  // why estimating and printing are checked separately.
  AttributeSet vector_class = make_attributes(
      make_attribute(ATTR_REAL, "x"), make_attribute(ATTR_VECTOR, "class", {"a", "b"}));
  const ExampleSet examples = make_examples(vector_class, {{0.5, 0}});
  EXPECT_EQ(fatal_message([&] { determine_attribute_distributions(vector_class, examples, std::vector<float>{1}); }),
            "System error: vector attributes not handled in determine_attribute_distributions");
  InductionOptions options;
  CapturedOutput output;
  std::FILE* out = output.file();
  EXPECT_EQ(fatal_message([&] { print_attribute_distributions(out, vector_class, options.estimation_method); }),
            "System error: vector attributes not handled in print_attribute_distributions");
}

TEST_F(DistributionsTest, ShortWeightVectorIsRefused) {
  const ExampleSet examples = make_examples(attributes, {{0.1, 0, 1, 0}, {0.3, 1, 1, 1}});
  // One weight for two examples must end in a fatal error; the wording is left open, as any
  // non-empty message passes.
  EXPECT_NE(fatal_message([&] { determine_attribute_distributions(attributes, examples, std::vector<float>{1}); }),
            "");
}

}  // namespace
}  // namespace silvix
