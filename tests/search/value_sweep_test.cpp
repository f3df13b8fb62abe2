// Counting the value extensions of a beam member by one sweep must give to the
// bit what counting each extension case by case gives.
#include "search/value_sweep.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "beam_reference.h"
#include "core/random.h"
#include "search/candidates.h"
#include "search/mofn_blocks.h"
#include "search/mofn_search.h"
#include "search/split_evaluation.h"
#include "search/threshold_sweep.h"
#include "split_fixtures.h"
#include "support/fatal.h"

namespace silvix {
namespace {

using testing::make_attributes;
using testing::value_condition;

// These four numbers are positions in the attribute list that RandomNode builds, and they also
// index list.columns, so they must change together with that list. The class comes last, at index
// 4.
constexpr int32_t kColour = 0;  // nominal, four values
constexpr int32_t kWet = 1;     // boolean
constexpr int32_t kShape = 2;   // nominal, three values
constexpr int32_t kSize = 3;    // real

// A random node of unit-weight training examples topped up by samples; values
// go missing now and then.
struct RandomNode {
  AttributeSet attributes;
  ExampleSet examples;
  ExampleSet samples;
  // One weight per entry of examples, in the same order; samples have none here.
  std::vector<float> weights;
  SearchSettings options = search_settings(InductionOptions{});

  // The seed fixes the whole node, because every value comes from one random stream. Adding,
  // removing or reordering a draw changes every node after that point, and with it what the
  // minimum counts at the end of the tests are measured on.
  RandomNode(int32_t seed, int32_t class_count)
      : attributes(make_attributes({{ATTR_NOMINAL, 4},
                                    {ATTR_BOOLEAN, 2},
                                    {ATTR_NOMINAL, 3},
                                    {ATTR_REAL, 1},
                                    {ATTR_NOMINAL, class_count}})) {
    RandomState random;
    seed_random(random, seed);
    auto draw = [&](int32_t limit) { return random_int15(random) % limit; };
    // A missing value uses up one draw and a present one two, since the value is drawn only when
    // it is needed.
    auto discrete = [&](int32_t values, int32_t missing_one_in) {
      return draw(missing_one_in) == 0 ? testing::Cell(testing::kMissing) : testing::Cell(draw(values));
    };
    auto make = [&](int32_t count) {
      ExampleSet set;
      for (int32_t i = 0; i < count; ++i) {
        // The class leans on colour and wet, so that extensions differ.
        const testing::Cell colour = discrete(4, 7);
        const testing::Cell wet = discrete(2, 9);
        // A missing colour or wet adds 0, so the lean runs from 0 to 4. With colour 3, wet 1, a
        // noise draw of 1 and three classes, the class is (4 + 1) % 3 = 2.
        const int32_t lean = (colour.value ? static_cast<int32_t>(*colour.value) : 0) +
                             (wet.value ? static_cast<int32_t>(*wet.value) : 0);
        // Braces evaluate their elements from left to right, which keeps the draws in a fixed
        // order. Sizes are quarters from 0 to 4.75, so some equal the thresholds 2.0 and 2.5
        // exactly and ties get tested. Size and class are never missing.
        set.examples.push_back(testing::make_example(
            attributes, {colour, wet, discrete(3, 8), testing::Cell(draw(20) / 4.0),
                         testing::Cell((lean + draw(2)) % class_count)}));
      }
      set.count = count;
      return set;
    };
    examples = make(30 + draw(90));
    samples = make(50);
    // About one example in five weighs 0, the rest exactly 1. Any fraction would break the
    // exactness that both random tests assert before they rely on the sweep.
    for (int32_t i = 0; i < examples.count; ++i) weights.push_back(draw(5) == 0 ? 0.0f : 1.0f);
    options.split_search = SEARCH_BEAM;
    // Odd seeds turn sampling on and even seeds leave it off, so the tests run under both
    // settings.
    options.do_sampling = seed % 2 == 1;
    options.min_sample = 100;
  }

  // The result points at this node's samples, so the node must outlive it.
  NodeCases cases() const { return NodeCases{attributes, examples, weights, &samples}; }
};

// Each row of a value sweep, against the extended test counted case by case:
// the counts, and the training examples' branch counts.
TEST(ValueSweep, RowsEqualCaseByCaseCounts) {
  // The pool holds two values of kColour, so a member can contain conditions that no single case
  // satisfies together.
  const MofNCondition pool[] = {value_condition(kColour, 1),
                                value_condition(kWet, 1, ATTR_BOOLEAN),
                                value_condition(kShape, 0),
                                testing::real_condition(kSize, 2.0f, false),
                                value_condition(kColour, 3)};
  int32_t rows_compared = 0;
  for (int32_t seed = 1; seed <= 40; ++seed) {
    const RandomNode node(seed, 2 + seed % 3);
    const NodeCases cases = node.cases();
    const NodeCaseList list = collect_node_cases(cases, node.options);
    // Sweep rows are integer counts, so they can match the weighted count only when every weight
    // is one and every class is an index.
    ASSERT_TRUE(counts_are_exact(node.attributes, list.weights, list.classes));
    const int32_t class_count = node.attributes.class_count;
    const size_t row_size = static_cast<size_t>(swept_row_size(class_count));
    // Members of none to three conditions, with m from 1 to beyond reach.
    std::vector<MofNCondition> conditions;
    // Steps of two through five entries never repeat a condition within three picks. Seed 15 takes
    // entries 0, 2 and 4: colour 1, shape 0 and colour 3.
    for (int32_t k = 0; k < seed % 4; ++k) conditions.push_back(pool[(seed + 2 * k) % 5]);
    // The m given here is only a placeholder. The tally is taken once and reused for every m
    // below, so it must not depend on the member's m; the m under test goes to prepare_value_sweep
    // and to the extended split.
    const auto member = testing::mofn_split(node.attributes, 1, conditions);
    MemberTally tally;
    tally_member(*member, list, tally);
    // The extended test has one condition more than the member, so the last m asks for one more
    // than can ever hold. A member of three conditions is run with m from 1 to 5.
    for (int32_t m = 1; m <= static_cast<int32_t>(conditions.size()) + 2; ++m) {
      for (int32_t attribute : {kColour, kWet, kShape}) {
        const int32_t value_count = node.attributes.attributes[attribute].value_count;
        // Filled with -7 so that a cell the sweep leaves unwritten, or adds to without clearing
        // first, shows up as a wrong count.
        std::vector<int32_t> rows(static_cast<size_t>(value_count) * row_size, -7);
        ValueSweepBasis basis;
        // The basis depends on the classes, the tally and m but not on the attribute's column. It
        // has to be prepared before the sweep that reads it.
        prepare_value_sweep(list.classes, class_count, tally.satisfied, tally.skipped, m, list.example_count, basis);
        sweep_value_extensions(list.columns[attribute], list.classes, class_count, tally.satisfied, tally.skipped,
                               basis, value_count, rows, list.example_count);
        for (int32_t v = 0; v < value_count; ++v) {
          const std::string where = "seed " + std::to_string(seed) + " m " + std::to_string(m) + " attribute " +
                                    std::to_string(attribute) + " value " + std::to_string(v);
          // The reference applies the whole extended test to each case and uses nothing from the
          // tally, so a mistake in the tally cannot cancel out.
          Split extended = *member;
          extended.m = m;
          extended.conditions.insert(extended.conditions.begin(),
                                     value_condition(node.attributes, attribute, v));
          std::vector<int32_t> branches;
          // Slots 0 and 1 count the branches and slot 2 the undetermined cases, the order in which
          // the row keeps its training counts.
          int32_t trained[3] = {0, 0, 0};
          for (size_t i = 0; i < list.examples.size(); ++i) {
            branches.push_back(which_branch(extended, *list.examples[i]));
            // Cases from example_count onwards are samples, which these three counts leave out.
            if (i < list.example_count) ++trained[branches.back() == kUndeterminedBranch ? 2 : branches.back()];
          }
          SplitCounts expected;
          count_split_with_branches(cases, list, branches, extended, expected);
          // Rows lie one after another, one per value, so the row of value v starts at v *
          // row_size.
          const int32_t* row = rows.data() + static_cast<size_t>(v) * row_size;
          SplitCounts swept;
          store_swept_counts(row, class_count, swept);
          EXPECT_EQ(swept.total_weight, expected.total_weight) << where;
          EXPECT_EQ(swept.undetermined_weight, expected.undetermined_weight) << where;
          EXPECT_EQ(swept.branch_weight, expected.branch_weight) << where;
          EXPECT_EQ(swept.branch_class_weight, expected.branch_class_weight) << where;
          const int32_t* training = row + swept_training_offset(class_count);
          EXPECT_EQ(training[0], trained[0]) << where;
          EXPECT_EQ(training[1], trained[1]) << where;
          EXPECT_EQ(training[2], trained[2]) << where;
          ++rows_compared;
        }
      }
    }
  }
  // Guards against loops that compare nothing. Each m gives 4 + 2 + 3 = 9 rows, and four
  // successive seeds run 3 + 4 + 5 + 2 = 14 values of m, so forty seeds make 1260 rows.
  EXPECT_GT(rows_compared, 1000);
}

// A value index outside the attribute's values never equals a tested value:
// such a case fails every extension's condition.
TEST(ValueSweep, AValueOutsideTheAttributeFailsEveryCondition) {
  // The attribute is swept as having two values, 0 and 1, so index 5 in case 0 lies outside it.
  std::vector<AttributeValue> column(3);
  column[0].index = 5;
  column[1].index = 0;
  column[2].index = 1;
  const std::vector<int32_t> classes = {1, 0, 1};
  // Serves as both the satisfied and the skipped tally: a member without conditions, so with m = 1
  // the added condition alone decides the branch.
  const std::vector<int32_t> none = {0, 0, 0};
  const size_t row_size = static_cast<size_t>(swept_row_size(2));
  std::vector<int32_t> rows(2 * row_size);
  ValueSweepBasis basis;
  prepare_value_sweep(classes, 2, none, none, 1, 3, basis);
  sweep_value_extensions(column, classes, 2, none, none, basis, 2, rows, 3);
  // "= 0": case 1 holds (branch 0), cases 0 and 2 fail (branch 1).
  EXPECT_EQ(rows[kSweptBranch], 1);
  EXPECT_EQ(rows[kSweptBranch + 1], 2);
  // Class counts are laid out by branch and then class, so this is branch 1, class 1: cases 0 and
  // 2.
  EXPECT_EQ(rows[kSweptClass + 2 + 1], 2);
  // "= 1": case 2 holds.
  EXPECT_EQ(rows[row_size + kSweptBranch], 1);
  EXPECT_EQ(rows[row_size + kSweptClass + 1], 1);
  // The total stays 3 because the case with the outside value is counted in branch 1, not dropped.
  EXPECT_EQ(rows[row_size + kSweptTotal], 3);

  // Room for one row where two values need two. The size mismatch must end in a fatal error, not
  // in writing past the end.
  std::vector<int32_t> short_rows(row_size);
  EXPECT_EQ(testing::fatal_message(
                [&] { sweep_value_extensions(column, classes, 2, none, none, basis, 2, short_rows, 3); }),
            "System error: value sweep rows do not match the node's cases");
  // Two tally entries for three cases must be refused as well.
  const std::vector<int32_t> two = {0, 0};
  EXPECT_EQ(testing::fatal_message([&] { prepare_value_sweep(classes, 2, two, none, 1, 3, basis); }),
            "System error: value sweep tally does not match the node's cases");
}

// The operators with a prepared sweep count every value extension of a member
// from the sweep, and admit exactly what counting each extension afresh
// admits, with the same counts and scores.
TEST(ValueSweep, MemberExtensionsEqualFreshCounts) {
  int32_t compared = 0;
  int32_t swept_attributes = 0;
  for (int32_t seed = 1; seed <= 30; ++seed) {
    RandomNode node(seed, 2 + seed % 2);
    // The evaluation and min_objects both follow seed % 3, so each evaluation is always paired
    // with the same minimum.
    node.options.split_evaluation = static_cast<SplitEvaluation>(seed % 3);
    node.options.min_objects = static_cast<float>(seed % 3);
    node.options.mofn_level = seed % 4 == 0 ? 0.3f : 2.0f;
    const NodeCases cases = node.cases();
    const SplitList candidates = add_threshold_splits(node.attributes, node.examples, node.weights, node.options,
                                                      make_candidate_splits(node.attributes, node.options));
    const NodeCaseList list = collect_node_cases(cases, node.options);
    ConstraintTable table;
    table.lists.resize(static_cast<size_t>(node.attributes.count));
    const UsedStructure used = build_used_structure(node.attributes, table, false);
    MemberTally tally;
    // The tally keeps a pointer to the list, which must therefore outlive it. The sweep is
    // prepared once per node, while the member's part is renewed for each member below.
    tally.cases = &list;
    prepare_extension_sweep(node.attributes, list, candidates, tally);
    ASSERT_TRUE(tally.sweep.enabled);
    // With m = 2 the first member asks for two conditions but has one, so no case can satisfy it
    // until it is extended.
    const std::vector<MofNCondition> member_conditions[] = {
        {value_condition(kColour, 2)},
        {value_condition(kWet, 0, ATTR_BOOLEAN), testing::real_condition(kSize, 2.5f, true)},
        {value_condition(kShape, 1), value_condition(kColour, 0), value_condition(kWet, 1, ATTR_BOOLEAN)},
    };
    for (const std::vector<MofNCondition>& conditions : member_conditions) {
      for (int32_t m = 1; m <= 2; ++m) {
        ScoredSplit member{testing::mofn_split(node.attributes, m, conditions), {}, 0.0f};
        member.score = evaluate_split(cases, node.options, *member.test, member.counts);
        UsedStructure member_used;
        // Each member gets its own copy, updated for its test and freed once its extensions are
        // compared; the node's structure stays as it was for the next member.
        copy_and_update_used_structure(node.attributes, used, member_used, *member.test);
        // Has to be repeated for each member before extending it, or the sweep would count on the
        // previous member's tally.
        tally_member(*member.test, list, tally);
        for (const OperatorBeams& beams :
             extend_tallied_and_afresh(cases, node.options, member, candidates, member_used, tally)) {
          ASSERT_EQ(beams.tallied.members.size(), beams.fresh.members.size()) << "seed " << seed;
          for (size_t i = 0; i < beams.fresh.members.size(); ++i) {
            const ScoredSplit& a = beams.tallied.members[i];
            const ScoredSplit& b = beams.fresh.members[i];
            // Tests are matched by position, so the two beams must also agree in order.
            ASSERT_TRUE(same_split(*a.test, *b.test)) << "seed " << seed << " member " << i;
            EXPECT_EQ(a.counts.total_weight, b.counts.total_weight) << "seed " << seed;
            EXPECT_EQ(a.counts.undetermined_weight, b.counts.undetermined_weight) << "seed " << seed;
            EXPECT_EQ(a.counts.branch_weight, b.counts.branch_weight) << "seed " << seed;
            EXPECT_EQ(a.counts.branch_class_weight, b.counts.branch_class_weight) << "seed " << seed;
            EXPECT_EQ(a.score, b.score) << "seed " << seed;
            ++compared;
          }
        }
        // An entry other than -1 marks an attribute whose value rows were swept. Equal beams alone
        // would not show this, since they would also be equal if every extension had been counted
        // afresh.
        for (int32_t swept_m : tally.sweep.value_rows_m) swept_attributes += swept_m != -1 ? 1 : 0;
        free_used_structure(node.attributes, member_used);
      }
    }
  }
  EXPECT_GT(compared, 1000);
  // There are 30 * 3 * 2 = 180 members, so this needs more than one swept attribute per member on
  // average.
  EXPECT_GT(swept_attributes, 300);  // the value extensions were swept
}

}  // namespace
}  // namespace silvix
