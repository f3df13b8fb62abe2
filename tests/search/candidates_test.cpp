/*
 * Pins down, candidate by candidate, which tests the split search is offered at a node and in what
 * order. The fixed list depends on the attributes and the search kind alone, while real thresholds
 * need the node's weighted examples and are placed ahead of that list. Listings are compared as
 * strings or as exact floats, so a change of order fails just as a missing candidate does. In the
 * example rows the class comes last.
 */
#include "search/candidates.h"

#include <gtest/gtest.h>

#include "search/split_fixtures.h"

namespace silvix {
namespace {

using testing::make_attributes;
using testing::make_examples;
using testing::kMissing;

// A kind/attribute/operand triple that identifies a candidate in a listing.
std::string describe(const Split& split) {
  switch (split.kind) {
    case SPLIT_NOMINAL:
      return "nominal a" + std::to_string(split.attribute) + "/" + std::to_string(split.branch_count);
    case SPLIT_VALUE:
      return std::string(split.is_boolean ? "bool" : "value") + " a" +
             std::to_string(split.attribute) + "=" + std::to_string(split.value);
    case SPLIT_REAL:
      // std::to_string prints six decimals, so 2.5 reads "2.500000" and thresholds that differ
      // only beyond that look alike.
      return "real a" + std::to_string(split.attribute) + "<=" + std::to_string(split.threshold);
    default:
      return "other";
  }
}

std::vector<std::string> describe(const SplitList& list) {
  std::vector<std::string> result;
  for (const SplitPtr& split : list) result.push_back(describe(*split));
  return result;
}

// Beam search gets one test per nominal value, highest value first, and greedy search one split
// with a branch for each value. A boolean gives the single test "= 1" either way. The real
// attribute is absent because its cuts depend on examples, and so is the class.
TEST(MakeCandidateSplits, OrderFollowsAttributesAndSearchKind) {
  // nominal (3 values), real, boolean, nominal (2 values), class.
  const AttributeSet attributes = make_attributes(
      {{ATTR_NOMINAL, 3}, {ATTR_REAL, 1}, {ATTR_BOOLEAN, 2}, {ATTR_NOMINAL, 2}, {ATTR_NOMINAL, 2}});
  SearchSettings options = search_settings(InductionOptions{});

  options.split_search = SEARCH_BEAM;
  EXPECT_EQ(describe(make_candidate_splits(attributes, options)),
            (std::vector<std::string>{"value a0=2", "value a0=1", "value a0=0", "bool a2=1",
                                      "value a3=1", "value a3=0"}));

  options.split_search = SEARCH_GREEDY;
  const SplitList greedy = make_candidate_splits(attributes, options);
  EXPECT_EQ(describe(greedy),
            (std::vector<std::string>{"nominal a0/3", "bool a2=1", "nominal a3/2"}));
  // The loop variable is a reference, so a count of 1 means the list is the sole owner of each
  // split.
  for (const SplitPtr& split : greedy) {
    EXPECT_EQ(split.use_count(), 1);
  }
}

class ThresholdSplits : public ::testing::Test {
 protected:
  // real x, class with two values.
  AttributeSet attributes = make_attributes({{ATTR_REAL, 1}, {ATTR_NOMINAL, 2}});
  SearchSettings options = search_settings(InductionOptions{});

  // Returns the cuts on attribute 0 in the order they were made, unsorted, so the callers check
  // the order too.
  std::vector<float> thresholds(const ExampleSet& examples, const std::vector<float>& weights) {
    SplitList list;
    threshold_splits(attributes, examples, weights, options, 0, list);
    std::vector<float> result;
    for (const SplitPtr& split : list) {
      EXPECT_EQ(split->kind, SPLIT_REAL);
      EXPECT_EQ(split->branch_count, 2);
      EXPECT_EQ(split->attribute, 0);
      result.push_back(split->threshold);
    }
    return result;
  }
};

TEST_F(ThresholdSplits, CutsOnlyWhereTheClassMayChange) {
  // Sorted: 1:0, 2:0, 3:{1,0}, 4:0, 5:0. The value-3 group is mixed, and its
  // first pair (in example order) has class 1.
  const ExampleSet examples = make_examples(
      attributes, {{5, 0}, {3, 1}, {1, 0}, {9, 1}, {4, 0}, {kMissing, 1}, {3, 0}, {2, 0}});
  // The zero weight falls on x = 9, class 1. Were that example counted, the class change after 5
  // would add a cut at 7.
  const std::vector<float> weights = {1, 1, 1, 0, 1, 1, 1, 1};
  // 2|3 (next group starts with class 1) and 3|4 (mixed group); highest first.
  EXPECT_EQ(thresholds(examples, weights), (std::vector<float>{3.5f, 2.5f}));
}

TEST_F(ThresholdSplits, EqualValuesKeepExampleOrder) {
  // As above, but the value-3 example of class 0 comes first: then the group
  // after 2 starts with class 0 and no cut is made there.
  const ExampleSet examples =
      make_examples(attributes, {{5, 0}, {3, 0}, {1, 0}, {4, 0}, {3, 1}, {2, 0}});
  // What remains is the cut above the mixed group, (3 + 4) / 2 = 3.5.
  EXPECT_EQ(thresholds(examples, std::vector<float>(6, 1.0f)), (std::vector<float>{3.5f}));
}

TEST_F(ThresholdSplits, SingleValueOrNoExampleGivesNothing) {
  // The classes differ, but one distinct value leaves no gap to cut in. With all weights zero
  // there is no example at all.
  const ExampleSet same = make_examples(attributes, {{2, 0}, {2, 1}, {2, 0}});
  EXPECT_TRUE(thresholds(same, {1, 1, 1}).empty());
  EXPECT_TRUE(thresholds(same, {0, 0, 0}).empty());
}

TEST_F(ThresholdSplits, MidpointIsComputedInSinglePrecision) {
  const ExampleSet examples = make_examples(attributes, {{0.1, 0}, {0.7, 1}});
  // The vectors are compared exactly, so a midpoint worked out in double precision could fail here
  // by a rounding step.
  EXPECT_EQ(thresholds(examples, {1, 1}),
            (std::vector<float>{(0.1f + 0.7f) * 0.5f}));
}

TEST(ThresholdSplitsVectorClass, OneTestPerExampleWithoutSorting) {
  AttributeSet attributes = make_attributes({{ATTR_REAL, 1}, {ATTR_VECTOR, 2}});
  const ExampleSet examples = make_examples(
      attributes, {{3, 0}, {1, 0}, {kMissing, 0}, {3, 0}, {2, 0}, {5, 0}});
  SplitList list;
  threshold_splits(attributes, examples, {1, 1, 1, 1, 1, 0}, search_settings(InductionOptions{}), 0, list);
  std::vector<float> result;
  for (const SplitPtr& split : list) result.push_back(split->threshold);
  // The thresholds are the examples' own values, not midpoints, in reverse example order and with
  // the repeated 3 kept. The missing value and the zero-weight 5 give none.
  EXPECT_EQ(result, (std::vector<float>{2, 3, 1, 3}));
}

TEST(AddThresholdSplits, ThresholdsOfLowerAttributesFirstThenTheFixedList) {
  // real x, boolean b, real y, class.
  const AttributeSet attributes =
      make_attributes({{ATTR_REAL, 1}, {ATTR_BOOLEAN, 2}, {ATTR_REAL, 1}, {ATTR_NOMINAL, 2}});
  // The class goes 0, 1, 0 along both x and y, so both gaps of each attribute are cut: 1.5 and
  // 2.5, then 15 and 25.
  const ExampleSet examples = make_examples(
      attributes, {{1, 0, 10, 0}, {2, 1, 20, 1}, {3, 0, 30, 0}});
  SearchSettings options = search_settings(InductionOptions{});
  options.split_search = SEARCH_BEAM;
  const SplitList fixed = make_candidate_splits(attributes, options);
  const SplitList list = add_threshold_splits(attributes, examples, {1, 1, 1}, options, fixed);
  EXPECT_EQ(describe(list), (std::vector<std::string>{"real a0<=2.500000", "real a0<=1.500000",
                                                      "real a2<=25.000000", "real a2<=15.000000",
                                                      "bool a1=1"}));
  // The boolean test is the only candidate that needs no examples. The assertion also guards
  // front() below, which is undefined on an empty list.
  ASSERT_EQ(fixed.size(), 1u);
  EXPECT_EQ(list.back(), fixed.front());  // shared, not copied
}

}  // namespace
}  // namespace silvix
