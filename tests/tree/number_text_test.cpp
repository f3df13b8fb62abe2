// Thresholds and counts as the classic and the legible texts write them.
#include "tree/number_text.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace silvix {
namespace {

// Decimals default to -1, meaning no rounding; 0 is a real request and turns 73.9 into 74.
TreeText legible(int32_t decimals = -1) { return TreeText{TREE_TEXT_LEGIBLE, decimals}; }
TreeText classic(int32_t decimals = -1) { return TreeText{TREE_TEXT_CLASSIC, decimals}; }

TEST(ThresholdText, TheShortestDecimalThatReadsBackAsTheSameFloat) {
  struct Case {
    float stored;
    const char* expected;
  };
  const Case cases[] = {
      {73.9f, "73.9"},          {5633.4165f, "5633.4165"}, {0.1f, "0.1"},
      {2.5f, "2.5"},            {2.0f, "2"},               {1500.0f, "1500"},
      {-0.75f, "-0.75"},        {-0.0f, "0"},              {0.0f, "0"},
      {0.049230f, "0.04923"},   {957.45f, "957.45"},       {1e-7f, "1e-07"},
      {3e38f, "3e+38"},         {16777216.0f, "16777216"}, {0.00002887f, "0.00002887"},
  };
  for (const Case& c : cases) {
    // The first argument is the value to print and the second the stored float that the text must
    // lead back to. They are equal here as nothing was shifted.
    const std::string text = threshold_text(c.stored, c.stored, legible(), "%f");
    EXPECT_EQ(text, c.expected) << c.stored;
    // Negative zero prints as 0 and still passes, since the two zeros compare equal.
    EXPECT_EQ(static_cast<float>(std::strtod(text.c_str(), nullptr)), c.stored) << text;
  }
}

TEST(ThresholdText, ClassicTextsKeepTheirFormats) {
  // The float nearest to 73.9 lies slightly above it, which shows at six decimals. The classic
  // style keeps this, as it follows the format given by the caller.
  EXPECT_EQ(threshold_text(73.9f, 73.9f, classic(), "%f"), "73.900002");
  EXPECT_EQ(threshold_text(73.9f, 73.9f, classic(), "%.6f"), "73.900002");
  EXPECT_EQ(threshold_text(5633.4165f, 5633.4165f, classic(), "%g"), "5633.42");
  EXPECT_EQ(threshold_text(2.0f, 2.0f, classic(), "%g"), "2");
}

TEST(ThresholdText, DecimalsRoundWhatHasMore) {
  struct Case {
    float stored;
    TreeText text;
    const char* expected;
  };
  // Rounding never wipes out a small value: 0.0012345 at 2 decimals would be 0.00 but gives
  // 0.0012. It also adds no digits: %g already cuts 5633.4165 to 5633.42, so asking for 3 decimals
  // changes nothing.
  const Case cases[] = {
      {5633.4165f, legible(2), "5633.42"}, {73.9f, legible(2), "73.9"},     {73.9f, legible(0), "74"},
      {2.0f, legible(3), "2"},             {0.0012345f, legible(2), "0.0012"}, {-0.004f, legible(1), "-0.004"},
      {0.049230f, legible(3), "0.049"},    {1e-7f, legible(3), "1e-07"},    {73.9f, classic(2), "73.9"},
      {2.5f, classic(0), "2"},             {5633.4165f, classic(3), "5633.42"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(threshold_text(c.stored, c.stored, c.text, c.text.legible() ? "%f" : "%g"), c.expected)
        << c.stored << " with " << c.text.decimals << " decimals";
  }
}

// A value shifted before it was stored reads back, less the shift, as the
// stored value.
TEST(ThresholdText, AShiftedValueReadsBackAsTheStoredOne) {
  const double offset = 1000000.0;
  const float stored = 0.1f;
  // The sum has to be a double. Near a million, neighbouring floats are 0.0625 apart, so 0.1 could
  // not survive in one.
  const double value = offset + static_cast<double>(stored);
  EXPECT_EQ(threshold_text(value, stored, legible(), "%f"), "1000000.1");
  EXPECT_EQ(threshold_text(value, stored, classic(), "%f"), "1000000.100000");
  EXPECT_EQ(threshold_text(-20.0 + 0.5, 0.5f, legible(), "%f"), "-19.5");
}

TEST(CountText, WholeCountsAreIntegers) {
  struct Case {
    double count;
    const char* expected;
  };
  // Fractional counts get one decimal, as 457.922 gives 457.9, but small ones keep two significant
  // digits, as 0.0123 gives 0.012. Large whole counts never turn to exponent form.
  const Case cases[] = {{84.0, "84"},   {0.0, "0"},      {457.922, "457.9"}, {2.75, "2.8"},
                        {0.05, "0.05"}, {0.0123, "0.012"}, {620.0, "620"},   {1e9, "1000000000"}};
  for (const Case& c : cases) EXPECT_EQ(count_text(c.count), c.expected) << c.count;
}

TEST(TreeTextOf, FollowsTheSetting) {
  InductionOptions options;
  // Untouched options select the classic style, so the legible one has to be asked for.
  EXPECT_FALSE(tree_text_of(options.tree_text).legible());
  options.tree_text = TREE_TEXT_LEGIBLE;
  EXPECT_TRUE(tree_text_of(options.tree_text).legible());
  EXPECT_EQ(tree_text_of(options.tree_text).decimals, -1);
}

}  // namespace
}  // namespace silvix
