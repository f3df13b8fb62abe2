#include "sampling/local_distributions.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "sampling/distributions.h"
#include "sampling_test_support.h"

namespace silvix {
namespace {

using testing::make_attribute;
using testing::make_attributes;
using testing::make_examples;
using testing::real_split;
using testing::value_split;

constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

class LocalDistributionsTest : public ::testing::Test {
 protected:
  LocalDistributionsTest() {
    // 100 examples: x uniform over [0, 1), colour cycling red, green, blue, blue;
    // z missing in the first half.
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < 100; ++i) {
      const int c = i % 4;
      rows.push_back({(i + 0.5) / 100.0, static_cast<double>(c == 0 ? 0 : (c == 1 ? 1 : 2)),
                      i < 50 ? kMissing : i / 100.0, 0});
    }
    examples = make_examples(attributes, rows);
    constraints.lists.resize(static_cast<size_t>(attributes.count));
    root_table =
        determine_local_distributions(attributes, examples, all, constraints, nullptr, options.distribution_alpha);
  }

  // The weights of the examples satisfying the predicate.
  template <typename P>
  std::vector<float> weights_where(P predicate) {
    std::vector<float> weights(100, 0.0f);
    for (int i = 0; i < 100; ++i) weights[i] = predicate(i) ? 1.0f : 0.0f;
    return weights;
  }

  AttributeSet attributes = make_attributes(
      make_attribute(ATTR_REAL, "x"), make_attribute(ATTR_NOMINAL, "colour", {"red", "green", "blue"}),
      make_attribute(ATTR_REAL, "z"), make_attribute(ATTR_NOMINAL, "class", {"a", "b"}));
  ExampleSet examples;
  std::vector<float> all = std::vector<float>(100, 1.0f);
  ConstraintTable constraints;
  InductionOptions options;
  std::unique_ptr<DistributionTable> root_table;
};

TEST_F(LocalDistributionsTest, RootAlwaysKeepsItsTable) {
  ASSERT_NE(root_table, nullptr);
  EXPECT_EQ(root_table->size(), 4u);
  EXPECT_EQ((*root_table)[2].entry_count, 50);
  // Even when every example misses an attribute.
  const auto none = weights_where([](int i) { return i < 50; });
  EXPECT_NE(determine_local_distributions(attributes, examples, none, constraints, nullptr, options.distribution_alpha),
            nullptr);
}

TEST_F(LocalDistributionsTest, AttributeWithoutWeightAtTheNodeMeansNoTable) {
  const auto first_half = weights_where([](int i) { return i < 50; });
  EXPECT_EQ(determine_local_distributions(attributes, examples, first_half, constraints, root_table.get(),
                                          options.distribution_alpha),
            nullptr);
}

TEST_F(LocalDistributionsTest, SignificantDifferenceOfAnUntestedAttributeKeepsTheTable) {
  // Tested on x only; z of the upper part of x differs sharply from the root's.
  auto split = real_split(attributes, 0, 0.75f);
  push_constraint(*split, 1, constraints);
  const auto upper = weights_where([](int i) { return i >= 75; });
  EXPECT_NE(determine_local_distributions(attributes, examples, upper, constraints, root_table.get(),
                                          options.distribution_alpha),
            nullptr);
}

TEST_F(LocalDistributionsTest, SimilarSubsetIsDropped) {
  // Every other example among the second half: colour and z look like the
  // root's second half, but x is tested on the path; z and colour are the tests.
  auto split = real_split(attributes, 0, 0.5f);
  push_constraint(*split, 1, constraints);
  const auto half = weights_where([](int i) { return i >= 50; });
  auto parent = determine_local_distributions(attributes, examples, half, constraints, root_table.get(),
                                              options.distribution_alpha);
  // z matches the root's z exactly; colour is the root's cycle: nothing differs.
  EXPECT_EQ(parent, nullptr);
}

TEST_F(LocalDistributionsTest, EveryAttributeTestedMeansNoTest) {
  auto x = real_split(attributes, 0, 0.9f);
  auto colour = value_split(attributes, 1, 0);
  auto z = real_split(attributes, 2, 0.9f);
  push_constraint(*x, 1, constraints);
  push_constraint(*colour, 1, constraints);
  push_constraint(*z, 1, constraints);
  const auto top = weights_where([](int i) { return i >= 90 && i % 4 != 0; });
  EXPECT_FALSE(local_distributions_differ(
      attributes,
      *determine_local_distributions(attributes, examples, top, constraints, nullptr, options.distribution_alpha),
      root_table.get(), constraints, options.distribution_alpha));
}

TEST_F(LocalDistributionsTest, NominalDifferenceIsFoundByTheChiSquareTest) {
  // Only red examples of the second half, with x and z tested.
  auto x = real_split(attributes, 0, 0.5f);
  auto z = real_split(attributes, 2, 0.0f);
  push_constraint(*x, 1, constraints);
  push_constraint(*z, 1, constraints);
  const auto red = weights_where([](int i) { return i >= 50 && i % 4 == 0; });
  auto table = determine_local_distributions(attributes, examples, red, constraints, root_table.get(),
                                             options.distribution_alpha);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ((*table)[1].entries, (std::vector<float>{1.0f, 0.0f, 0.0f}));
  // At alpha 1e-9 the difference is no longer significant enough.
  EXPECT_FALSE(local_distributions_differ(attributes, *table, root_table.get(), constraints, 1e-9f));
}

}  // namespace
}  // namespace silvix
