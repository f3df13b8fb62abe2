/*
 * Checks the two limits on how complex an m-of-n test may grow: a bound on its number of
 * conditions and a rule of one condition per attribute. The first two tests call the legibility
 * checks directly on hand-built tests, one with a condition about to be added, the other with a
 * finished test converted from a value split. The last runs the beam search under the same kind of
 * settings, to see that the limits reach the test it chooses.
 */
#include "search/mofn_legibility.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "search/candidates.h"
#include "search/mofn_search.h"
#include "search/deletion_log.h"
#include "search/split_fixtures.h"
#include "tree/conditions.h"
#include "tree/split.h"

namespace silvix {
namespace {

using testing::make_attributes;
using testing::mofn_split;
using testing::real_condition;
using testing::value_condition;

// Starts from the default induction options and overrides just the two limits. A `most` of 0 means
// no bound, not that no condition is allowed: the first case below accepts a third condition under
// it.
SearchSettings bounded(int32_t most, bool one_per_attribute) {
  SearchSettings options = search_settings(InductionOptions{});
  options.mofn_max_conditions = most;
  options.mofn_one_per_attribute = one_per_attribute;
  return options;
}

TEST(LegibleExtension, KeepsTheBoundsOnConditionsAndAttributes) {
  const AttributeSet attributes = make_attributes({{ATTR_REAL, 1}, {ATTR_NOMINAL, 3}, {ATTR_BOOLEAN, 2}, {ATTR_NOMINAL, 2}});
  struct Case {
    const char* what;
    std::vector<MofNCondition> test;
    MofNCondition added;
    int32_t most;
    bool one_per_attribute;
    bool expected;
  };
  // An interval is a pair on one real attribute that can hold together: x at most 5 with x above 2
  // counts as one condition, so it fits a bound of 2 beside a nominal condition. x at most 5 with
  // x above 7 can't both hold and counts as two, which makes three.
  const Case cases[] = {
      {"no bounds", {real_condition(0, 5, false), value_condition(1, 0)}, value_condition(1, 1), 0, false, true},
      {"within the bound", {real_condition(0, 5, false)}, value_condition(1, 0), 2, false, true},
      {"past the bound", {real_condition(0, 5, false), value_condition(1, 0)}, value_condition(2, 1, ATTR_BOOLEAN),
       2, false, false},
      {"an interval adds no condition", {real_condition(0, 5, false), value_condition(1, 0)},
       real_condition(0, 2, true), 2, false, true},
      {"a reversed pair does", {real_condition(0, 5, false), value_condition(1, 0)}, real_condition(0, 7, true), 2,
       false, false},
      {"one per attribute: another column", {value_condition(1, 0)}, real_condition(0, 2, true), 0, true, true},
      {"one per attribute: a second value", {value_condition(1, 0)}, value_condition(1, 2), 0, true, false},
      {"one per attribute: an interval", {real_condition(0, 5, false)}, real_condition(0, 2, true), 0, true, true},
      {"one per attribute: not an interval", {real_condition(0, 5, false)}, real_condition(0, 7, true), 0, true,
       false},
      {"one per attribute: two of one sense", {real_condition(0, 5, false)}, real_condition(0, 7, false), 0, true,
       false},
      {"one per attribute: a third on an interval", {real_condition(0, 5, false), real_condition(0, 2, true)},
       real_condition(0, 3, true), 0, true, false},
      {"one per attribute: the other boolean value", {value_condition(2, 0, ATTR_BOOLEAN)},
       value_condition(2, 1, ATTR_BOOLEAN), 0, true, false},
  };
  for (const Case& c : cases) {
    const auto test = mofn_split(attributes, 1, c.test);
    EXPECT_EQ(legible_extension(*test, c.added, bounded(c.most, c.one_per_attribute)), c.expected) << c.what;
  }
}

TEST(LegibleTest, RefusesTheNegatedTestOfAManyValuedAttribute) {
  const AttributeSet attributes = make_attributes({{ATTR_NOMINAL, 4}, {ATTR_NOMINAL, 2}});
  const SplitPtr value = testing::value_split(attributes, 0, 1);
  // The value split asks for value 1 of four. Its negation as an m-of-n test needs the other three
  // values, hence three conditions on one attribute: a bound of 3 admits it, while a bound of 2 or
  // one condition per attribute does not.
  const SplitPtr negated = value_split_to_mofn(attributes, *value, true);
  const SplitPtr plain = value_split_to_mofn(attributes, *value, false);
  struct Case {
    int32_t most;
    bool one_per_attribute;
    bool negated_legible;
  };
  const Case cases[] = {{0, false, true}, {3, false, true}, {2, false, false}, {0, true, false}};
  for (const Case& c : cases) {
    const SearchSettings options = bounded(c.most, c.one_per_attribute);
    EXPECT_EQ(legible_test(*negated, options), c.negated_legible) << c.most << " " << c.one_per_attribute;
    EXPECT_TRUE(legible_test(*plain, options));
  }
}

// The search over every combination of three booleans, class "at least two
// of them": unbounded it finds 2 of {a, b, c}; bounded it keeps within the
// bound.
TEST(LegibleSearch, TheChosenTestKeepsWithinTheBound) {
  const AttributeSet attributes =
      make_attributes({{ATTR_BOOLEAN, 2}, {ATTR_BOOLEAN, 2}, {ATTR_BOOLEAN, 2}, {ATTR_NOMINAL, 2}});
  ExampleSet examples;
  for (int copy = 0; copy < 16; ++copy) {
    for (int bits = 0; bits < 8; ++bits) {
      const int a = bits & 1, b = (bits >> 1) & 1, c = (bits >> 2) & 1;
      examples.examples.push_back(
          testing::make_example(attributes, {double(a), double(b), double(c), a + b + c >= 2 ? 1.0 : 0.0}));
    }
  }
  examples.count = static_cast<int32_t>(examples.examples.size());
  const std::vector<float> weights(examples.examples.size(), 1.0f);
  for (int32_t most : {0, 1, 2, 3}) {
    SearchSettings options = bounded(most, true);
    options.split_search = SEARCH_BEAM;
    const SplitList list = make_candidate_splits(attributes, options);
    ConstraintTable table;
    table.lists.resize(4);
    DeletionLog log;
    const NodeCases cases{attributes, examples, weights, nullptr};
    const std::optional<ScoredSplit> result = mofn_search(cases, table, options, list, log);
    ASSERT_TRUE(result.has_value()) << most;
    EXPECT_LE(test_conditions(*result->test), most == 0 ? 3 : most) << most;
    // The class needs all three booleans, so a bound of 3 must give the same size as no bound. For
    // 1 and 2 just the upper limit is checked, because no test that small expresses the class
    // exactly.
    if (most == 0 || most == 3) {
      EXPECT_EQ(test_conditions(*result->test), 3) << most;
    }
  }
}

}  // namespace
}  // namespace silvix
