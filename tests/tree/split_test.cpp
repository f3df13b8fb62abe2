/*
 * Checks how a split sends an example to a branch, how weighted examples are tallied per branch
 * and class, and who keeps a split alive. which_branch returns a branch index, or -3 when missing
 * values leave the outcome open. The tallies in SplitCounts must be sized by reset_split_counts
 * before add_to_split_counts is called, and they keep undetermined weight apart from the branches.
 * Splits are reference counted, so a node can adopt one from a candidate list that is then
 * released.
 */
#include "tree/split.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/error.h"
#include "support/fatal.h"
#include "tree_fixture.h"

namespace silvix {
namespace {

using namespace silvix::testing;

// Attribute order of the fixture: colour, size, wet, shape, class.
struct BranchCase {
  // Printed when a case fails, since the values alone do not say which rule was being tried.
  const char* what;
  std::vector<V> values;
  // A branch index, or -3 when the missing values could still tip the result either way.
  int32_t expected;
};

// Branch 0 is certain once two conditions hold, and branch 1 once the held and missing ones
// together are fewer than two. With one held and one missing the count may end at 1 or 2, so the
// answer is -3; with one missing and two failed it can reach 1 at most, so it is branch 1.
TEST(WhichBranch, TwoOfThreeWithMissingValues) {
  const AttributeSet attributes = mixed_attributes();
  // colour = red, wet = true, size > 1.
  const auto split = mofn_split(attributes, 2,
                                    {value_condition(0, 0), value_condition(2, 1, ATTR_BOOLEAN),
                                     real_condition(1, 1.0f, true)});
  const BranchCase cases[] = {
      {"one holds, one missing, one fails", {idx(0), real(0.5f), missing(), idx(0), idx(0)}, -3},
      {"one holds, two fail", {idx(0), real(0.5f), idx(0), idx(0), idx(0)}, 1},
      {"two hold, third missing", {idx(0), missing(), idx(1), idx(0), idx(0)}, 0},
      {"missing first, two hold", {missing(), real(2.0f), idx(1), idx(0), idx(0)}, 0},
      {"all missing", {missing(), missing(), missing(), idx(0), idx(0)}, -3},
      {"two missing, one fails", {idx(1), missing(), missing(), idx(0), idx(0)}, -3},
      {"one missing, two fail", {idx(2), real(0.0f), missing(), idx(0), idx(0)}, 1},
      {"all hold", {idx(0), real(3.0f), idx(1), idx(0), idx(0)}, 0},
      {"none hold", {idx(1), real(1.0f), idx(0), idx(0), idx(0)}, 1},
  };
  for (const BranchCase& c : cases) {
    EXPECT_EQ(which_branch(*split, make_example(c.values)), c.expected) << c.what;
  }
}

// A requirement of zero conditions is met before any value is looked at. It therefore holds with
// both values missing, and also in the second example, where both conditions fail.
TEST(WhichBranch, ZeroOfNTakesBranchZeroEvenWhenAllMissing) {
  const AttributeSet attributes = mixed_attributes();
  const SplitPtr split =
      mofn_split(attributes, 0, {value_condition(0, 0), real_condition(1, 1.0f, false)});
  EXPECT_EQ(which_branch(*split, make_example({missing(), missing(), idx(0), idx(0), idx(0)})), 0);
  EXPECT_EQ(which_branch(*split, make_example({idx(2), real(5.0f), idx(0), idx(0), idx(0)})), 0);
}

// The boundary belongs to the lower side: 1.5 <= 1.5 takes branch 0, while the greater form is
// strict and fails at 1.5. The threshold is exact in binary, so the equality is a real one.
TEST(WhichBranch, ValueEqualToThreshold) {
  const AttributeSet attributes = mixed_attributes();
  const Example at = make_example({idx(0), real(1.5f), idx(0), idx(0), idx(0)});
  const Example above = make_example({idx(0), real(1.5001f), idx(0), idx(0), idx(0)});
  const Example gone = make_example({idx(0), missing(), idx(0), idx(0), idx(0)});

  auto real_split = attribute_split(attributes, SPLIT_REAL, 1, 2);
  real_split->threshold = 1.5f;
  EXPECT_EQ(which_branch(*real_split, at), 0);
  EXPECT_EQ(which_branch(*real_split, above), 1);
  EXPECT_EQ(which_branch(*real_split, gone), -3);

  const auto at_most = mofn_split(attributes, 1, {real_condition(1, 1.5f, false)});
  const auto greater = mofn_split(attributes, 1, {real_condition(1, 1.5f, true)});
  EXPECT_EQ(which_branch(*at_most, at), 0);
  EXPECT_EQ(which_branch(*greater, at), 1);
  EXPECT_EQ(which_branch(*greater, above), 0);
}

// A value that is not a number is tested (not missing) and fails both
// directions of a real condition; the threshold sweeps count it the same way.
TEST(WhichBranch, NotANumberFailsBothDirectionsOfARealCondition) {
  const AttributeSet attributes = mixed_attributes();
  const Example nan_size =
      make_example({idx(1), real(std::numeric_limits<float>::quiet_NaN()), idx(0), idx(0), idx(0)});
  // Both directions must be tried because NaN compares false with <= and with > alike. Testing one
  // direction as the negation of the other would let NaN pass one of them.
  for (const bool greater : {false, true}) {
    EXPECT_EQ(which_branch(*mofn_split(attributes, 1, {real_condition(1, 1.5f, greater)}), nan_size), 1)
        << greater;
    // Tested and failing: with the other condition missing, 2 of 2 can no
    // longer hold (a missing value here would leave the branch undetermined).
    const SplitPtr two =
        mofn_split(attributes, 2, {real_condition(1, 1.5f, greater), value_condition(0, 0)});
    const Example nan_and_missing = make_example(
        {missing(), real(std::numeric_limits<float>::quiet_NaN()), idx(0), idx(0), idx(0)});
    EXPECT_EQ(which_branch(*two, nan_and_missing), 1) << greater;
  }
}

// A nominal split uses the value index itself as the branch, so index 2 gives branch 2. A value
// split takes branch 0 when the example has the split's value and branch 1 otherwise. Either kind
// yields -3 when the tested value is missing.
TEST(WhichBranch, NominalAndValueTests) {
  const AttributeSet attributes = mixed_attributes();
  const auto nominal = attribute_split(attributes, SPLIT_NOMINAL, 0, 3);
  auto boolean = attribute_split(attributes, SPLIT_VALUE, 2, 2);
  boolean->value = 1;
  boolean->is_boolean = true;
  auto value = attribute_split(attributes, SPLIT_VALUE, 3, 2);
  value->value = 1;

  EXPECT_EQ(which_branch(*nominal, make_example({idx(2), real(0), idx(0), idx(0), idx(0)})), 2);
  EXPECT_EQ(which_branch(*nominal, make_example({missing(), real(0), idx(0), idx(0), idx(0)})), -3);
  EXPECT_EQ(which_branch(*boolean, make_example({idx(0), real(0), idx(1), idx(0), idx(0)})), 0);
  EXPECT_EQ(which_branch(*boolean, make_example({idx(0), real(0), idx(0), idx(0), idx(0)})), 1);
  EXPECT_EQ(which_branch(*boolean, make_example({idx(0), real(0), missing(), idx(0), idx(0)})), -3);
  EXPECT_EQ(which_branch(*value, make_example({idx(0), real(0), idx(0), idx(1), idx(0)})), 0);
  EXPECT_EQ(which_branch(*value, make_example({idx(0), real(0), idx(0), idx(0), idx(0)})), 1);
}

// The example has no missing value, so the unknown kind is what stops which_branch. Each function
// names itself in the message, which is compared in full.
TEST(WhichBranch, UnknownKindIsASystemError) {
  const AttributeSet attributes = mixed_attributes();
  auto split = make_split(static_cast<SplitKind>(7), 2, attributes);
  const Example example = make_example({idx(0), real(0), idx(0), idx(0), idx(0)});
  EXPECT_EQ(fatal_message([&] { which_branch(*split, example); }), "System error: bad split type in which_branch");
  EXPECT_EQ(fatal_message([&] { count_values(*split); }), "System error: bad split type in count_values");
}

// An m-of-n split counts its conditions, not the number that must hold: this one needs 2 but
// counts 3. The other kinds test one attribute and count 1 however many branches they have.
TEST(CountValues, ConditionsOfMofNAndOneOtherwise) {
  const AttributeSet attributes = mixed_attributes();
  const auto mofn = mofn_split(
      attributes, 2, {value_condition(0, 0), value_condition(2, 1), value_condition(3, 0)});
  EXPECT_EQ(count_values(*mofn), 3);
  EXPECT_EQ(count_values(*attribute_split(attributes, SPLIT_NOMINAL, 0, 3)), 1);
  EXPECT_EQ(count_values(*attribute_split(attributes, SPLIT_REAL, 1, 2)), 1);
  EXPECT_EQ(count_values(*attribute_split(attributes, SPLIT_VALUE, 3, 2)), 1);
}

TEST(SplitCounts, CountsByBranchAndClassAndKeepsUndeterminedApart) {
  const AttributeSet attributes = mixed_attributes();
  auto split = attribute_split(attributes, SPLIT_NOMINAL, 0, 3);
  // The factory keeps no reference of its own, so the caller is the sole owner.
  EXPECT_EQ(split.use_count(), 1);

  SplitCounts counts;
  reset_split_counts(counts, *split, attributes);
  EXPECT_EQ(counts.class_count, 2);
  EXPECT_EQ(counts.branch_count, 3);
  ASSERT_EQ(counts.branch_weight.size(), 3u);
  ASSERT_EQ(counts.branch_class_weight.size(), 6u);
  // Both examples with colour index 1 land in branch 1, with weight 2.0 for class 1 and 0.5 for
  // class 0.
  add_to_split_counts(counts, *split, attributes, make_example({idx(1), real(0), idx(0), idx(0), idx(1)}),
                      1, 2.0);
  add_to_split_counts(counts, *split, attributes, make_example({idx(1), real(0), idx(0), idx(0), idx(0)}),
                      0, 0.5);
  add_to_split_counts(counts, *split, attributes, make_example({idx(2), real(0), idx(0), idx(0), idx(0)}),
                      0, 1.0);
  add_to_split_counts(counts, *split, attributes,
                      make_example({missing(), real(0), idx(0), idx(0), idx(0)}), 0, 0.25);
  // The total includes the example with the missing colour, 2.0 + 0.5 + 1.0 + 0.25 = 3.75, but the
  // branch weights add up to only 3.5; the remaining 0.25 is the undetermined weight.
  EXPECT_FLOAT_EQ(counts.total_weight, 3.75f);
  EXPECT_FLOAT_EQ(counts.undetermined_weight, 0.25f);
  EXPECT_EQ(counts.branch_weight, (std::vector<float>{0.0f, 2.5f, 1.0f}));
  // Cells are stored branch by branch with the classes side by side, at branch * class count +
  // class. Branch 1 with class 1 is cell 1 * 2 + 1 = 3, which holds 2.0.
  EXPECT_EQ(counts.branch_class_weight, (std::vector<float>{0, 0, 0.5f, 2.0f, 1.0f, 0}));
  EXPECT_FLOAT_EQ(counts.class_weight(1, 1), 2.0f);

  // Resetting the same record must clear earlier sums, or a candidate's counts would include those
  // of the one before.
  reset_split_counts(counts, *split, attributes);
  EXPECT_EQ(counts.total_weight, 0.0f);
  EXPECT_EQ(counts.undetermined_weight, 0.0f);
  EXPECT_EQ(counts.branch_weight, (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(counts.branch_class_weight, (std::vector<float>(6, 0.0f)));

  // A record reused for a test of other shape is sized for it.
  reset_split_counts(counts, 2, 3);
  EXPECT_EQ(counts.branch_weight, (std::vector<float>{0, 0}));
  EXPECT_EQ(counts.branch_class_weight, (std::vector<float>(6, 0.0f)));
  // A negative branch or class count is refused before it can be used as a size.
  EXPECT_THROW(reset_split_counts(counts, -1, 2), FatalError);
  EXPECT_THROW(reset_split_counts(counts, 2, -1), FatalError);
}

TEST(SplitCounts, VectorClassCountsTheClassVector) {
  AttributeSet attributes = mixed_attributes();
  // Only the type changes; the class attribute keeps its two values, so the tallies still have two
  // classes per branch.
  attributes.attributes.back().type = ATTR_VECTOR;
  auto split = attribute_split(attributes, SPLIT_REAL, 1, 2);
  split->threshold = 1.0f;
  Example example = make_example({idx(0), real(2.0f), idx(0), idx(0), idx(0)});
  example.class_vector = {0.25f, 0.75f};
  SplitCounts counts;
  reset_split_counts(counts, *split, attributes);
  // With kVectorClass in place of a class index, the weight is spread over the class vector: 2.0 *
  // 0.25 = 0.5 and 2.0 * 0.75 = 1.5. Size 2.0 is above the threshold, so both go to branch 1,
  // whose own weight grows by the full 2.0.
  add_to_split_counts(counts, *split, attributes, example, kVectorClass, 2.0);
  EXPECT_EQ(counts.branch_class_weight, (std::vector<float>{0, 0, 0.5f, 1.5f}));
  EXPECT_FLOAT_EQ(counts.branch_weight[1], 2.0f);
}

TEST(SplitCounts, ClassOutsideTheSetIsASystemError) {
  const AttributeSet attributes = mixed_attributes();
  auto split = attribute_split(attributes, SPLIT_NOMINAL, 3, 2);
  const Example example = make_example({idx(0), real(0), idx(0), idx(1), idx(0)});
  SplitCounts counts;
  reset_split_counts(counts, *split, attributes);
  // Class 5 does not exist in a set of two classes; without the check the sum would go to a cell
  // outside the table.
  EXPECT_THROW(add_to_split_counts(counts, *split, attributes, example, 5, 1.0), FatalError);
  // A value index beyond the split's branches is refused too.
  auto narrow = attribute_split(attributes, SPLIT_NOMINAL, 0, 2);
  // The split has two branches but colour has three values, so index 2 has no branch to go to.
  const Example blue = make_example({idx(2), real(0), idx(0), idx(0), idx(0)});
  reset_split_counts(counts, *narrow, attributes);
  EXPECT_THROW(add_to_split_counts(counts, *narrow, attributes, blue, 0, 1.0), FatalError);
}

TEST(CandidateList, PushPutsInFrontAndReleaseLeavesAdoptedSplitsAlive) {
  const AttributeSet attributes = mixed_attributes();
  SplitList list;
  auto first = attribute_split(attributes, SPLIT_NOMINAL, 0, 3);
  auto second = attribute_split(attributes, SPLIT_REAL, 1, 2);
  std::weak_ptr<const Split> watch_first = first;
  std::weak_ptr<const Split> watch_second = second;
  // The pointers are moved in so that the test keeps no owning reference; otherwise the weak
  // pointers could not show when a split is released.
  push_split(list, std::move(first));
  push_split(list, std::move(second));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->kind, SPLIT_REAL);
  EXPECT_EQ(list[1]->kind, SPLIT_NOMINAL);

  TreeNode node;
  node.split = list[0];  // a node adopts the head
  release_splits(list);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(watch_first.expired());
  ASSERT_FALSE(watch_second.expired());
  // After the release the node is the only owner of the real split, while the nominal one, which
  // nobody adopted, is gone.
  EXPECT_EQ(node.split.use_count(), 1);
}

}  // namespace
}  // namespace silvix
