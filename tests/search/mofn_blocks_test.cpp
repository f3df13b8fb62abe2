/*
 * Checks the operations the m-of-n search is assembled from: deciding whether a condition may join
 * a test, then simplifying, comparing, copying and converting tests. What ties them together is
 * the record of used values. A constraint table for the path becomes a UsedStructure, a copy of it
 * takes on a member's own values, and both the checks before adding and the simplification read
 * the result. Tests and counts are built by hand, so each expected result can be worked out on
 * paper.
 */
#include "search/mofn_blocks.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/error.h"
#include "search/split_fixtures.h"
#include "support/fatal.h"

namespace silvix {
namespace {

using testing::fatal_message;
using testing::make_attributes;
using testing::mofn_split;
using testing::real_condition;
using testing::real_split;
using testing::hand_counts;
using testing::value_condition;
using testing::value_split;

// x real, y nominal (a, b, c), b boolean, z nominal (2 values), class (2 values).
class MofNBlocks : public ::testing::Test {
 protected:
  // These are positions in the attribute list below and must change with it. The class is the
  // fifth attribute, index 4, and has no constant.
  static constexpr int32_t kX = 0;
  static constexpr int32_t kY = 1;
  static constexpr int32_t kB = 2;
  static constexpr int32_t kZ = 3;
  AttributeSet attributes = make_attributes(
      {{ATTR_REAL, 1}, {ATTR_NOMINAL, 3}, {ATTR_BOOLEAN, 2}, {ATTR_NOMINAL, 2}, {ATTR_NOMINAL, 2}});

  // The structure of a node with nothing on its path.
  UsedStructure open_structure() {
    ConstraintTable table;
    // The table is indexed by attribute, so it needs one list for each, even when all of them are
    // empty.
    table.lists.resize(static_cast<size_t>(attributes.count));
    return build_used_structure(attributes, table, false);
  }
};

// Sense 0 asks for x <= threshold and sense 1 for x > threshold. Beside x <= 5, another upper
// bound must be strictly higher: 5 is refused and 7 accepted. Beside x > 5, another lower bound
// may be lower or equal: 3 and 5 are accepted and 7 refused. The rows with opposite directions are
// accepted.
TEST_F(MofNBlocks, ThresholdCompatibility) {
  const MofNCondition at_most_5 = real_condition(kX, 5.0f, false);
  const MofNCondition above_5 = real_condition(kX, 5.0f, true);
  struct Case {
    // The condition the member already holds on the attribute, or null when it has none; null
    // accepts either sense.
    const MofNCondition* found;
    float threshold;
    int32_t sense;
    bool expected;
  };
  const Case cases[] = {
      {nullptr, 3.0f, 0, true},     {nullptr, 3.0f, 1, true},
      {&at_most_5, 3.0f, 0, false}, {&at_most_5, 5.0f, 0, false}, {&at_most_5, 7.0f, 0, true},
      {&above_5, 3.0f, 1, true},    {&above_5, 5.0f, 1, true},    {&above_5, 7.0f, 1, false},
      {&at_most_5, 3.0f, 1, true},  {&above_5, 7.0f, 0, true},
  };
  for (const Case& c : cases) {
    auto candidate = real_split(attributes, kX, c.threshold);
    EXPECT_EQ(threshold_compatible(*candidate, c.sense, c.found), c.expected)
        << "threshold " << c.threshold << " sense " << c.sense;
  }
}

// With all three values of y listed, exactly one of the conditions holds for a known y. Dropping
// them all and lowering m by one therefore keeps the meaning. Here m falls from 1 to 0, and a test
// needing 0 conditions is always true.
TEST_F(MofNBlocks, SimplifyRemovesANominalAttributeWhoseValuesAreAllUsed) {
  const UsedStructure structure = open_structure();
  // y = a or y = b, given y = c by the keep-m operator: always true.
  auto all_values =
      mofn_split(attributes, 1, {value_condition(kY, 2), value_condition(kY, 0), value_condition(kY, 1)});
  simplify_mofn_split(attributes, *all_values, structure);
  EXPECT_EQ(all_values->m, 0);
  EXPECT_TRUE(all_values->conditions.empty());

  // One of the three y conditions is sure to hold, which pays for one of the two required. What is
  // left is 1-of-1 on x.
  auto mixed = mofn_split(attributes, 2,
                              {value_condition(kY, 2), real_condition(kX, 5.0f, false),
                               value_condition(kY, 0), value_condition(kY, 1)});
  simplify_mofn_split(attributes, *mixed, structure);
  EXPECT_EQ(mixed->m, 1);
  ASSERT_EQ(mixed->conditions.size(), 1u);
  EXPECT_EQ(mixed->conditions[0].attribute, kX);

  // A value marked by the path counts as used too.
  UsedStructure marked = structure;
  marked.entries[kY].marks[0] = 1;
  // The mark on value 0 and the conditions on 2 and 1 together cover all three values, so this
  // goes the way of the full list above.
  auto two_left = mofn_split(attributes, 1, {value_condition(kY, 2), value_condition(kY, 1)});
  simplify_mofn_split(attributes, *two_left, marked);
  EXPECT_EQ(two_left->m, 0);
  EXPECT_TRUE(two_left->conditions.empty());

  // Not all values used: nothing changes.
  auto partial = mofn_split(attributes, 1, {value_condition(kY, 2), value_condition(kY, 0)});
  simplify_mofn_split(attributes, *partial, structure);
  // An example with y = 1 meets neither condition, so removing them would change where it goes.
  EXPECT_EQ(partial->m, 1);
  EXPECT_EQ(partial->conditions.size(), 2u);
}

// The equal thresholds alone decide: the pair goes and m drops from 2 to 1 for either direction of
// the first condition. When the two are x > 5 and x <= 5, exactly one of them holds for a known x,
// so the z condition has to supply the one still needed.
TEST_F(MofNBlocks, SimplifyRemovesRealConditionsWithEqualThresholds) {
  const UsedStructure structure = open_structure();
  for (bool greater : {false, true}) {
    auto split = mofn_split(attributes, 2,
                                {real_condition(kX, 5.0f, greater), value_condition(kZ, 1),
                                 real_condition(kX, 5.0f, false)});
    simplify_mofn_split(attributes, *split, structure);
    EXPECT_EQ(split->m, 1);
    ASSERT_EQ(split->conditions.size(), 1u);
    EXPECT_EQ(split->conditions[0].attribute, kZ);
  }
  // x = 6 meets both conditions and x = 8 only one, so this 2-of-2 is a true range test, 5 < x <=
  // 7, and has to survive.
  auto distinct = mofn_split(attributes, 2,
                                 {real_condition(kX, 7.0f, false), real_condition(kX, 5.0f, true)});
  simplify_mofn_split(attributes, *distinct, structure);
  EXPECT_EQ(distinct->m, 2);
  EXPECT_EQ(distinct->conditions.size(), 2u);
}

// Equality ignores the order of the conditions but not m, their number, a threshold or a
// direction. The kind counts as well: a value test on y differs from the 1-of-1 that asks the same
// question.
TEST_F(MofNBlocks, SameSplit) {
  const MofNCondition x = real_condition(kX, 5.0f, false);
  const MofNCondition y = value_condition(kY, 1);
  EXPECT_TRUE(same_split(*mofn_split(attributes, 1, {x, y}), *mofn_split(attributes, 1, {y, x})));
  EXPECT_FALSE(same_split(*mofn_split(attributes, 1, {x, y}), *mofn_split(attributes, 2, {x, y})));
  EXPECT_FALSE(same_split(*mofn_split(attributes, 1, {x, y}), *mofn_split(attributes, 1, {x})));
  EXPECT_FALSE(same_split(*mofn_split(attributes, 1, {x}),
                          *mofn_split(attributes, 1, {real_condition(kX, 5.0f, true)})));
  EXPECT_TRUE(same_split(*real_split(attributes, kX, 2.0f), *real_split(attributes, kX, 2.0f)));
  EXPECT_FALSE(same_split(*real_split(attributes, kX, 2.0f), *real_split(attributes, kX, 3.0f)));
  EXPECT_TRUE(same_split(*value_split(attributes, kY, 1), *value_split(attributes, kY, 1)));
  EXPECT_FALSE(same_split(*value_split(attributes, kY, 1), *value_split(attributes, kY, 2)));
  EXPECT_FALSE(same_split(*value_split(attributes, kY, 1), *mofn_split(attributes, 1, {y})));

  auto odd = value_split(attributes, kY, 1);
  // A kind outside the enumeration reaches the error branch. The split is compared with itself so
  // that the kinds agree.
  odd->kind = static_cast<SplitKind>(9);
  EXPECT_EQ(fatal_message([&] { same_split(*odd, *odd); }), "System error: bad split type in same_split");

  const SplitList list = {real_split(attributes, kX, 3.0f), value_split(attributes, kY, 1),
                          value_split(attributes, kY, 1)};
  // Entries 1 and 2 hold the same test in separate objects. Comparing pointers shows that the
  // first match is returned.
  EXPECT_EQ(find_same_split(*value_split(attributes, kY, 1), list), list[1]);
  EXPECT_EQ(find_same_split(*value_split(attributes, kY, 0), list), nullptr);
}

TEST_F(MofNBlocks, CopySplitCopiesTheTest) {
  auto source = mofn_split(attributes, 2, {value_condition(kZ, 1), real_condition(kX, 1.5f, true)});
  auto copy = copy_split(attributes, *source);
  // This compares pointers: the copy must be a new object, so that editing it leaves the source
  // alone.
  EXPECT_NE(copy, source);
  EXPECT_EQ(copy->kind, SPLIT_M_OF_N);
  EXPECT_EQ(copy->m, 2);
  EXPECT_TRUE(same_split(*copy, *source));
  ASSERT_EQ(copy->conditions.size(), 2u);
  // same_split accepts any order, so the order needs a check of its own.
  EXPECT_EQ(copy->conditions[0].attribute, kZ);  // same order

  auto boolean = value_split(attributes, kB, 1);
  EXPECT_TRUE(copy_split(attributes, *boolean)->is_boolean);

  auto odd = real_split(attributes, kX, 1.0f);
  odd->kind = static_cast<SplitKind>(9);
  EXPECT_EQ(fatal_message([&] { copy_split(attributes, *odd); }), "system error: bad split type in copy_split");
}

// Stricter than same_split: condition order matters, and fields that the kind does not use are
// compared too, which is how leftovers in a reused target show up. The size assertion leaves this
// helper before the loop could index past the shorter list.
void expect_same_fields(const Split& a, const Split& b) {
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.branch_count, b.branch_count);
  EXPECT_EQ(a.attribute, b.attribute);
  EXPECT_EQ(a.m, b.m);
  ASSERT_EQ(a.conditions.size(), b.conditions.size());
  for (size_t i = 0; i < a.conditions.size(); ++i) EXPECT_TRUE(same_condition(a.conditions[i], b.conditions[i]));
  EXPECT_EQ(a.threshold, b.threshold);
  EXPECT_EQ(a.value, b.value);
  EXPECT_EQ(a.is_boolean, b.is_boolean);
}

// A target used before, of another kind, ends up as a new copy would be.
TEST_F(MofNBlocks, CopySplitIntoAUsedTargetEqualsANewCopy) {
  auto mofn = mofn_split(attributes, 2, {value_condition(kZ, 1), real_condition(kX, 1.5f, true)});
  auto boolean = value_split(attributes, kB, 1);
  auto threshold = real_split(attributes, kX, 2.5f);
  auto nominal = value_split(attributes, kY, 2);
  // A nominal split is made here by altering a value test: its kind, and one branch for each of
  // the three values of y.
  nominal->kind = SPLIT_NOMINAL;
  nominal->branch_count = 3;
  for (const auto& source : {mofn, boolean, threshold, nominal}) {
    for (const auto& used : {mofn, boolean, threshold, nominal}) {
      // The target starts with everything the earlier test held, such as its m, conditions,
      // threshold and boolean flag. All 16 pairings run, so each kind is also written over its own
      // kind.
      Split target = *used;
      copy_split_into(attributes, *source, target);
      expect_same_fields(target, *copy_split(attributes, *source));
    }
  }
}

// Simplifying with the structure's summary gives what simplifying with the
// structure gives, for many tests over attributes with values left, used up
// by the path, or barred.
TEST_F(MofNBlocks, SimplifyWithASummaryEqualsSimplifyWithTheStructure) {
  // The first structure stays open. The second has one value of y used, the third both values of z
  // and one of y, and the fourth bars b and has one value of z used.
  std::vector<UsedStructure> structures(4, open_structure());
  structures[1].entries[kY].marks[0] = 1;
  structures[2].entries[kZ].marks = {1, 1};
  structures[2].entries[kY].marks[2] = 1;
  structures[3].entries[kB].present = false;
  // A barred attribute has no marks, so looking one up by value would read past the end of an
  // empty vector.
  structures[3].entries[kB].marks.clear();
  structures[3].entries[kZ].marks[1] = 1;
  // The pool can cover every value of y, b and z, and holds x conditions with equal and with
  // different thresholds. Draws may repeat, so a test can hold one condition twice.
  const std::vector<MofNCondition> pool = {
      value_condition(kY, 0),       value_condition(kY, 1),       value_condition(kY, 2),
      value_condition(kB, 0, ATTR_BOOLEAN), value_condition(kB, 1, ATTR_BOOLEAN), value_condition(kZ, 0),
      value_condition(kZ, 1),       real_condition(kX, 5.0f, false), real_condition(kX, 5.0f, true),
      real_condition(kX, 7.0f, false)};
  // A small generator with a fixed start, so a failing round number can be run again. Unsigned
  // arithmetic wraps by definition, which keeps the sequence the same on every platform. The shift
  // drops the lowest bits, which repeat after short periods in a generator of this form.
  uint32_t state = 12345;
  auto next = [&](uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  int changed = 0;
  for (int round = 0; round < 2000; ++round) {
    std::vector<MofNCondition> conditions;
    const uint32_t n = 1 + next(6);
    for (uint32_t k = 0; k < n; ++k) conditions.push_back(pool[next(static_cast<uint32_t>(pool.size()))]);
    // n runs from 1 to 6 and m from 1 to n, so m never exceeds the number of conditions drawn.
    const int32_t m = 1 + static_cast<int32_t>(next(n));
    const UsedStructure& structure = structures[round % structures.size()];
    UsedSummary summary;
    summarize_used_structure(attributes, structure, summary);
    auto plain = mofn_split(attributes, m, {});
    plain->conditions = conditions;
    // The copy has to come before the first simplification, which edits its split in place.
    auto summarized = copy_split(attributes, *plain);
    simplify_mofn_split(attributes, *plain, structure);
    simplify_mofn_split(attributes, *summarized, structure, summary);
    // The assertions on m and on the size stop the test before the loop below could index a
    // shorter list.
    ASSERT_EQ(summarized->m, plain->m) << "round " << round;
    ASSERT_EQ(summarized->conditions.size(), plain->conditions.size()) << "round " << round;
    for (size_t i = 0; i < plain->conditions.size(); ++i) {
      EXPECT_TRUE(same_condition(summarized->conditions[i], plain->conditions[i])) << "round " << round;
    }
    if (plain->m != m) ++changed;
  }
  // The cases exercise simplification, not only its absence.
  EXPECT_GT(changed, 200);
}

// The second argument of real_split_to_mofn picks the branch whose condition becomes the test: 0
// gives x <= 4 and 1 gives x > 4.
TEST_F(MofNBlocks, ConversionsToOneOfOne) {
  auto real = real_split(attributes, kX, 4.0f);
  SplitPtr at_most = real_split_to_mofn(attributes, *real, 0);
  SplitPtr above = real_split_to_mofn(attributes, *real, 1);
  for (const SplitPtr& split : {at_most, above}) {
    EXPECT_EQ(split->kind, SPLIT_M_OF_N);
    EXPECT_EQ(split->m, 1);
    ASSERT_EQ(split->conditions.size(), 1u);
    EXPECT_EQ(split->conditions[0].kind, ATTR_REAL);
    EXPECT_EQ(split->conditions[0].threshold, 4.0f);
  }
  EXPECT_FALSE(at_most->conditions[0].greater);
  EXPECT_TRUE(above->conditions[0].greater);

  auto nominal = value_split(attributes, kY, 1);
  SplitPtr equal = value_split_to_mofn(attributes, *nominal, false);
  ASSERT_EQ(equal->conditions.size(), 1u);
  EXPECT_EQ(equal->conditions[0].value, 1);
  EXPECT_EQ(equal->conditions[0].kind, ATTR_NOMINAL);
  // Negating y = 1 lists the remaining values, 2 and 0. An example has only one value of y, so m
  // stays 1: either condition is enough.
  SplitPtr other = value_split_to_mofn(attributes, *nominal, true);
  EXPECT_EQ(other->m, 1);
  ASSERT_EQ(other->conditions.size(), 2u);
  EXPECT_EQ(other->conditions[0].value, 2);  // descending
  EXPECT_EQ(other->conditions[1].value, 0);

  auto boolean = value_split(attributes, kB, 1);
  // A boolean has just one other value, so the negation of "= 1" is the single condition "= 0".
  SplitPtr is_false = value_split_to_mofn(attributes, *boolean, true);
  ASSERT_EQ(is_false->conditions.size(), 1u);
  EXPECT_EQ(is_false->conditions[0].kind, ATTR_BOOLEAN);
  EXPECT_EQ(is_false->conditions[0].value, 0);
}

// A converted test's counts are its source's, the branches swapped when the
// conversion swaps them.
TEST(MofNCountsFrom, KeepsOrSwapsTheTwoBranches) {
  // Two branches of two classes, with 0.5 of undetermined weight. The class weights are stored
  // flat, branch after branch, so the branches weigh 1 + 2 = 3 and 3 + 4 = 7.
  const SplitCounts source = hand_counts({{1, 2}, {3, 4}}, 0.5f);
  const SplitCounts kept = mofn_counts_from(source, false);
  EXPECT_EQ(kept.branch_class_weight, (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(kept.branch_weight, (std::vector<float>{3, 7}));
  const SplitCounts swapped = mofn_counts_from(source, true);
  // Whole branches trade places while the class order inside each is kept. The total, 3 + 7 + 0.5
  // = 10.5, and the undetermined weight do not depend on the swap.
  EXPECT_EQ(swapped.branch_class_weight, (std::vector<float>{3, 4, 1, 2}));
  EXPECT_EQ(swapped.branch_weight, (std::vector<float>{7, 3}));
  EXPECT_EQ(swapped.total_weight, 10.5f);
  EXPECT_EQ(swapped.undetermined_weight, 0.5f);
  EXPECT_EQ(swapped.class_count, 2);
}

TEST_F(MofNBlocks, UsedStructureFromThePath) {
  // The table stores plain pointers to these splits, so they have to outlive it.
  auto y_value = value_split(attributes, kY, 1);
  auto b_value = value_split(attributes, kB, 1);
  auto z_mofn = mofn_split(attributes, 1, {value_condition(kZ, 0)});
  ConstraintTable table;
  table.lists.resize(static_cast<size_t>(attributes.count));
  table.lists[kY].push_back({y_value.get(), -1, 1});  // the path took branch 1
  table.lists[kB].push_back({b_value.get(), -1, 0});
  table.lists[kZ].push_back({z_mofn.get(), 0, 0});

  // On branch 1 of y = 1, that value is used up but the other two can still be told apart, so y
  // stays present with one mark. On branch 0 of b = 1 the boolean is settled and the attribute is
  // barred. An attribute met inside an m-of-n test, here z, is barred only with sampling.
  for (bool sampling : {false, true}) {
    const UsedStructure used = build_used_structure(attributes, table, sampling);
    ASSERT_EQ(used.entries.size(), 5u);
    EXPECT_TRUE(used.entries[kX].present);
    // A real attribute has a single mark, set here although no test on the path uses x.
    EXPECT_EQ(used.entries[kX].marks, (std::vector<uint8_t>{1}));
    EXPECT_TRUE(used.entries[kY].present);
    EXPECT_EQ(used.entries[kY].marks, (std::vector<uint8_t>{0, 1, 0}));
    EXPECT_FALSE(used.entries[kB].present);
    EXPECT_EQ(used.entries[kZ].present, !sampling);
  }
}

// The target is the source plus marks for the values the split names. The source has to stay
// unmarked, because every member of the beam starts from the same path.
TEST_F(MofNBlocks, CopyAndUpdateMarksTheSplitsValues) {
  const UsedStructure source = open_structure();
  UsedStructure target;
  copy_and_update_used_structure(
      attributes, source, target,
      *mofn_split(attributes, 1, {value_condition(kY, 2), value_condition(kB, 0, ATTR_BOOLEAN),
                                  real_condition(kX, 1.0f, false)}));
  EXPECT_EQ(target.entries[kY].marks, (std::vector<uint8_t>{0, 0, 1}));
  EXPECT_EQ(target.entries[kB].marks, (std::vector<uint8_t>{1, 0}));
  // Reused for the next member: the earlier marks are gone.
  copy_and_update_used_structure(attributes, source, target,
                                 *mofn_split(attributes, 1, {value_condition(kY, 0)}));
  // The second call starts again from the source. A target that only gathered marks would read {1,
  // 0, 1} here.
  EXPECT_EQ(target.entries[kY].marks, (std::vector<uint8_t>{1, 0, 0}));
  EXPECT_EQ(target.entries[kB].marks, (std::vector<uint8_t>{0, 0}));

  EXPECT_EQ(fatal_message([&] { copy_and_update_used_structure(attributes, source, target, *real_split(attributes, kX, 1)); }),
            "system error: only m-of-n splits handled in copy_and_update_used_structure");
}

// A discrete condition is refused when its value is marked or its attribute is barred. For a real
// one the member itself is searched, and the condition found on the same attribute is handed back,
// in the form threshold_compatible takes it.
TEST_F(MofNBlocks, OkayToAdd) {
  UsedStructure used = open_structure();
  used.entries[kY].marks[1] = 1;
  EXPECT_TRUE(okay_to_add_discrete(*value_split(attributes, kY, 0), used));
  EXPECT_FALSE(okay_to_add_discrete(*value_split(attributes, kY, 1), used));
  EXPECT_TRUE(okay_to_add_discrete(*value_split(attributes, kB, 1), used));

  auto member = mofn_split(attributes, 1, {value_condition(kY, 0), real_condition(kX, 5.0f, true)});
  const MofNCondition* found = nullptr;
  EXPECT_TRUE(okay_to_add_real(*member, *real_split(attributes, kX, 3.0f), used, found));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->threshold, 5.0f);
  // With x > 5 and x <= 9 the member already has two conditions on x, and a third is refused. The
  // push_back may move the conditions, so the pointer found earlier is not read after it.
  member->conditions.push_back(real_condition(kX, 9.0f, false));
  EXPECT_FALSE(okay_to_add_real(*member, *real_split(attributes, kX, 3.0f), used, found));

  used.entries[kX].present = false;
  used.entries[kY].present = false;
  EXPECT_FALSE(okay_to_add_real(*member, *real_split(attributes, kX, 3.0f), used, found));
  // Value 0 of y carries no mark and was accepted above, so the refusal comes from the barred
  // attribute alone.
  EXPECT_FALSE(okay_to_add_discrete(*value_split(attributes, kY, 0), used));

  // Each check takes one family of tests, and a split of the other is a fatal error, not a plain
  // refusal.
  EXPECT_EQ(fatal_message([&] { okay_to_add_discrete(*real_split(attributes, kX, 1), used); }),
            "System error: bad split type in okay_to_add_discrete");
  EXPECT_EQ(fatal_message([&] { okay_to_add_real(*member, *value_split(attributes, kY, 1), used, found); }),
            "System error: bad split type in okay_to_add_real");
}

}  // namespace
}  // namespace silvix
