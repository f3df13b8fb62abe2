/*
 * Tests the beam search for m-of-n tests, from inserting one scored test into a beam up to whole
 * searches on random nodes. A candidate list fills a beam through init_beam, beam_search then
 * extends the members, and mofn_search is checked from a candidate list to the test it returns.
 * The later tests run the same work twice, through tallies or threads and through a plain count,
 * and demand equal results to the bit. Settings must be complete before the candidate list is
 * built from them, and init_beam must run before beam_search.
 */
#include "search/mofn_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "beam_reference.h"
#include "core/random.h"
#include "core/thread_pool.h"
#include "search/candidates.h"
#include "search/threshold_sweep.h"
#include "search/deletion_log.h"
#include "search/split_fixtures.h"

namespace silvix {
namespace {

using testing::make_attributes;
using testing::make_examples;
using testing::mofn_split;
using testing::real_condition;
using testing::real_split;
using testing::hand_counts;
using testing::value_condition;
using testing::value_split;

// The counts stay empty because the insertion tests look at order and duplicates alone. The tested
// value identifies a member later on.
ScoredSplit scored_value_split(const AttributeSet& attributes, int32_t value, float score) {
  return {value_split(attributes, 0, value), {}, score};
}

// Every member's counts equal to the other beam's, to the bit.
void expect_same_members(const Beam& a, const Beam& b) {
  // An ASSERT leaves only this helper, not the test that called it. It is needed here because the
  // loop indexes both beams by the size of the first.
  ASSERT_EQ(a.members.size(), b.members.size());
  for (size_t i = 0; i < a.members.size(); ++i) {
    const ScoredSplit& x = a.members[i];
    const ScoredSplit& y = b.members[i];
    ASSERT_TRUE(same_split(*x.test, *y.test)) << "member " << i;
    // EXPECT_EQ on floats is an exact comparison, with no tolerance. A change that merely adds the
    // weights in another order can therefore fail here.
    EXPECT_EQ(x.counts.total_weight, y.counts.total_weight) << "member " << i;
    EXPECT_EQ(x.counts.undetermined_weight, y.counts.undetermined_weight) << "member " << i;
    EXPECT_EQ(x.counts.branch_weight, y.counts.branch_weight) << "member " << i;
    EXPECT_EQ(x.counts.branch_class_weight, y.counts.branch_class_weight) << "member " << i;
    EXPECT_EQ(x.score, y.score) << "member " << i;
  }
}

// The first three scores 0.5, 0.7, 0.5 give the order 2, 1, 3. Value 4 at 0.6 then goes between 2
// and 1 and pushes out 3, the later of the two equal scores. Value 5 ties with the worst member of
// a full beam and is refused. Value 1 offered again at 0.9 neither moves nor changes its score of
// 0.5.
TEST(BeamInsert, KeepsTheBestInOrderOfScoreThenInsertion) {
  const AttributeSet attributes = make_attributes({{ATTR_NOMINAL, 9}, {ATTR_NOMINAL, 2}});
  Beam beam{{}, 3};
  auto values = [&] {
    std::vector<int32_t> result;
    for (const ScoredSplit& member : beam.members) result.push_back(member.test->value);
    return result;
  };
  beam_insert(scored_value_split(attributes, 1, 0.5f), beam);
  beam_insert(scored_value_split(attributes, 2, 0.7f), beam);
  beam_insert(scored_value_split(attributes, 3, 0.5f), beam);  // behind the equal score
  EXPECT_EQ(values(), (std::vector<int32_t>{2, 1, 3}));
  beam_insert(scored_value_split(attributes, 4, 0.6f), beam);  // full: the tail goes
  EXPECT_EQ(values(), (std::vector<int32_t>{2, 4, 1}));
  beam_insert(scored_value_split(attributes, 5, 0.5f), beam);  // no better than the worst
  beam_insert(scored_value_split(attributes, 1, 0.9f), beam);  // a duplicate
  EXPECT_EQ(values(), (std::vector<int32_t>{2, 4, 1}));
  EXPECT_EQ(beam.members[2].score, 0.5f);

  // With room for five, a refusal can't come from a full beam. The lower score would place the
  // newcomer behind its twin, so the duplicate must be found even when it belongs at the end.
  Beam roomy{{}, 5};
  beam_insert(scored_value_split(attributes, 1, 0.5f), roomy);
  beam_insert(scored_value_split(attributes, 1, 0.2f), roomy);  // a duplicate at the tail
  EXPECT_EQ(roomy.members.size(), 1u);
}

TEST(BeamInsert, MofNTestsDifferingOnlyInOrderAreDuplicates) {
  const AttributeSet attributes = make_attributes({{ATTR_REAL, 1}, {ATTR_NOMINAL, 3}, {ATTR_NOMINAL, 2}});
  Beam beam{{}, 4};
  const SplitPtr first = mofn_split(attributes, 1, {real_condition(0, 2.0f, false), value_condition(1, 2)});
  const SplitPtr second = mofn_split(attributes, 1, {value_condition(1, 2), real_condition(0, 2.0f, false)});
  beam_insert({first, {}, 0.3f}, beam);
  // `extended` runs parallel to `members`. Setting the flag by hand shows whether a refused
  // duplicate leaves it alone, although the duplicate has the better score; clearing it would mark
  // a member as unextended again.
  beam.extended[0] = true;
  beam_insert({second, {}, 0.4f}, beam);
  ASSERT_EQ(beam.members.size(), 1u);
  EXPECT_EQ(beam.members[0].test, first);
  EXPECT_EQ(beam.extended, std::vector<bool>{true});

  // A newcomer enters unextended, in its place by score.
  const SplitPtr third = mofn_split(attributes, 2, {value_condition(1, 2), real_condition(0, 2.0f, false)});
  // The same two conditions with m = 2 make a different test from m = 1, so this one is admitted.
  // It goes in front with 0.5 against 0.3, and the flag of the older member has to shift along
  // with it.
  beam_insert({third, {}, 0.5f}, beam);
  ASSERT_EQ(beam.members.size(), 2u);
  EXPECT_EQ(beam.members[0].test, third);
  EXPECT_EQ(beam.extended, (std::vector<bool>{false, true}));
}

TEST(MofNSignificant, ComparesTheClassMixturesOfBranchZero) {
  const AttributeSet attributes = make_attributes({{ATTR_REAL, 1}, {ATTR_NOMINAL, 2}});
  SearchSettings options = search_settings(InductionOptions{});
  // Each inner list is one branch with its weight per class. Branch 0 of the parent is mixed 10 to
  // 10: an extension with the same mixture is not significant, while 20 to 2 is. Branch 1 is
  // evenly mixed in all three, so it can't explain the difference.
  const SplitCounts parent = hand_counts({{10, 10}, {5, 5}});
  EXPECT_FALSE(mofn_significant(attributes, parent, hand_counts({{10, 10}, {1, 1}}), options));
  EXPECT_TRUE(mofn_significant(attributes, parent, hand_counts({{20, 2}, {1, 1}}), options));
}

// A real x that decides the class on its own, and a boolean that is noise.
class MofNSearch : public ::testing::Test {
 protected:
  // Columns are x, the boolean and, last, the class. The class is 0 for x from 1 to 4 and 1 from 5
  // to 8, while the boolean is 1 twice in either half and so tells nothing.
  AttributeSet attributes = make_attributes({{ATTR_REAL, 1}, {ATTR_BOOLEAN, 2}, {ATTR_NOMINAL, 2}});
  ExampleSet examples = make_examples(attributes, {{1, 0, 0}, {2, 1, 0}, {3, 0, 0}, {4, 1, 0},
                                                   {5, 0, 1}, {6, 1, 1}, {7, 1, 1}, {8, 0, 1}});
  std::vector<float> weights = std::vector<float>(8, 1.0f);
  SearchSettings options = search_settings(InductionOptions{});
  // Members are initialised in the order of their declaration, so `cases` has to come after the
  // attributes, examples and weights it is built from.
  NodeCases cases{attributes, examples, weights, nullptr};
  ConstraintTable table = empty_table();
  DeletionLog log;

  // The table needs one list per attribute, the class included; empty lists mean that no test
  // above the node constrains the search.
  ConstraintTable empty_table() {
    ConstraintTable result;
    result.lists.resize(3);
    return result;
  }
  // Sets the beam search in the fixture's own options before building the list, and that setting
  // stays for the mofn_search call that follows. Thresholds come from the examples, so they are
  // added to the list in a second step.
  SplitList candidates() {
    options.split_search = SEARCH_BEAM;
    return add_threshold_splits(attributes, examples, weights, options,
                                make_candidate_splits(attributes, options));
  }
};

// A threshold of 4.5 can be written as "at most 4.5" or as "above 4.5", which are the same split
// with its branches exchanged. With room for one member, the first form must be the one kept.
TEST_F(MofNSearch, WidthOneKeepsOnlyTheAtMostConversion) {
  const SplitList list = {real_split(attributes, 0, 4.5f)};
  Beam beam{{}, 1};
  const UsedStructure used = build_used_structure(attributes, table, false);
  init_beam(cases, options, list, beam, used);
  ASSERT_EQ(beam.members.size(), 1u);
  const Split& member = *beam.members[0].test;
  EXPECT_EQ(member.kind, SPLIT_M_OF_N);
  ASSERT_EQ(member.conditions.size(), 1u);
  EXPECT_FALSE(member.conditions[0].greater);
  EXPECT_EQ(member.conditions[0].threshold, 4.5f);
  // The candidate's counts and score come with the conversion.
  const CandidateEvaluation evaluation = evaluate_splits(cases, options, list);
  EXPECT_EQ(beam.members[0].score, evaluation.scores[0]);
  EXPECT_EQ(beam.members[0].counts.branch_class_weight, evaluation.counts[0].branch_class_weight);
}

TEST_F(MofNSearch, FindsThePerfectThreshold) {
  const SplitList list = candidates();
  const std::optional<ScoredSplit> result = mofn_search(cases, table, options, list, log);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->test->kind, SPLIT_M_OF_N);
  EXPECT_TRUE(same_split(*result->test, *mofn_split(attributes, 1, {real_condition(0, 4.5f, false)})));
  // The classes stand 4 to 4, which is one bit of entropy, and the cut between 4 and 5 leaves two
  // pure branches. The whole bit is gained, hence a score of 1.
  EXPECT_FLOAT_EQ(result->score, 1.0f);
  EXPECT_EQ(result->counts.total_weight, 8.0f);
  EXPECT_EQ(result->counts.branch_weight, (std::vector<float>{4, 4}));
  EXPECT_TRUE(log.deleted.empty());
}

TEST_F(MofNSearch, AnOrdinaryBestTestIsTheCandidateItself) {
  // With sampling on, an m-of-n test on x above the node bars x from conditions.
  auto above = mofn_split(attributes, 1, {real_condition(0, 100.0f, false)});
  // The entry holds a raw pointer, so `above` must stay alive until the search has returned.
  table.lists[0].push_back({above.get(), 0, 0});
  options.do_sampling = true;
  options.min_sample = 0;
  const SplitList list = candidates();
  const std::optional<ScoredSplit> result = mofn_search(cases, table, options, list, log);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->test->kind, SPLIT_REAL);
  EXPECT_EQ(result->test->threshold, 4.5f);
  // std::find compares the pointers, so this asks for the very object from the list and not for an
  // equal copy.
  EXPECT_NE(std::find(list.begin(), list.end(), result->test), list.end());
  EXPECT_EQ(result->counts.total_weight, 8.0f);
  EXPECT_EQ(result->counts.branch_weight, (std::vector<float>{4, 4}));
}

TEST_F(MofNSearch, NothingEligibleGivesNone) {
  EXPECT_FALSE(mofn_search(cases, table, options, {}, log));
  // No candidate puts min_objects in two branches.
  options.min_objects = 1000;
  EXPECT_FALSE(mofn_search(cases, table, options, candidates(), log));
}

// Three booleans; the class follows a rule over them.
class MofNConcepts : public ::testing::Test {
 protected:
  // The class is the fourth column, at index 3, after the three booleans; build, search and
  // separates rely on that position.
  AttributeSet attributes = make_attributes(
      {{ATTR_BOOLEAN, 2}, {ATTR_BOOLEAN, 2}, {ATTR_BOOLEAN, 2}, {ATTR_NOMINAL, 2}});
  ExampleSet examples;
  std::vector<float> weights;
  SearchSettings options = search_settings(InductionOptions{});
  DeletionLog log;

  // Every combination of the three booleans `copies` times, classed by `rule`.
  void build(const std::function<bool(int, int, int)>& rule, int copies) {
    // Starts from an empty set, so a second call would replace the examples instead of adding to
    // them.
    examples = ExampleSet{};
    for (int copy = 0; copy < copies; ++copy) {
      for (int bits = 0; bits < 8; ++bits) {
        // The three low bits of `bits` are the three values: 6, binary 110, gives a = 0, b = 1, c
        // = 1. Counting from 0 to 7 thus yields each combination once per copy.
        const int a = bits & 1;
        const int b = (bits >> 1) & 1;
        const int c = (bits >> 2) & 1;
        examples.examples.push_back(
            testing::make_example(attributes, {double(a), double(b), double(c), rule(a, b, c) ? 1.0 : 0.0}));
      }
    }
    // The count is kept apart from the vector and must be set after filling it; the weights
    // likewise need one entry per example.
    examples.count = static_cast<int32_t>(examples.examples.size());
    weights.assign(examples.examples.size(), 1.0f);
  }

  // The chosen test, or none.
  SplitPtr search() {
    options.split_search = SEARCH_BEAM;
    const SplitList list = make_candidate_splits(attributes, options);
    ConstraintTable table;
    table.lists.resize(4);
    const NodeCases cases{attributes, examples, weights, nullptr};
    const std::optional<ScoredSplit> result = mofn_search(cases, table, options, list, log);
    return result ? result->test : nullptr;
  }

  // Whether the test sends exactly the examples of class 1 to branch 0.
  bool separates(const Split& split) {
    for (const Example& example : examples.examples) {
      const bool positive = example.values[3].index == 1;
      // Fails in both directions: a negative example in branch 0 and a positive one elsewhere.
      // Branch 0 is where an m-of-n test sends the cases for which it holds.
      if ((which_branch(split, example) == 0) != positive) return false;
    }
    return true;
  }
};

TEST_F(MofNConcepts, TwoOfThree) {
  // Sixteen copies of eight combinations make 128 examples, 64 of them in class 1. No single
  // boolean separates them, so the search has to grow its test twice to reach three conditions.
  build([](int a, int b, int c) { return a + b + c >= 2; }, 16);
  SplitPtr result = search();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->kind, SPLIT_M_OF_N);
  EXPECT_TRUE(separates(*result));
  EXPECT_TRUE(same_split(*result, *mofn_split(attributes, 2,
                                                 {value_condition(0, 1, ATTR_BOOLEAN),
                                                  value_condition(1, 1, ATTR_BOOLEAN),
                                                  value_condition(2, 1, ATTR_BOOLEAN)})));
  EXPECT_TRUE(log.deleted.empty());
}

TEST_F(MofNConcepts, ConjunctionWithTheRaiseOperatorAlone) {
  build([](int a, int b, int) { return a == 1 && b == 1; }, 4);
  // This operator raises m with each condition it adds, so 1 of {a} becomes 2 of {a, b}: both must
  // hold. Starting from single conditions it can express "and", and the expected m equals the
  // number of conditions.
  options.mofn_operators = {MOFN_ADD_CONDITION_RAISE_M};
  SplitPtr result = search();
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(same_split(*result, *mofn_split(attributes, 2,
                                                 {value_condition(0, 1, ATTR_BOOLEAN),
                                                  value_condition(1, 1, ATTR_BOOLEAN)})));
}

TEST_F(MofNConcepts, DisjunctionWithTheKeepOperatorAlone) {
  build([](int a, int b, int) { return a == 1 || b == 1; }, 16);
  // Here m stays at 1 while conditions are added, so 1 of {a} becomes 1 of {a, b}, which is "or".
  // The third boolean has no part in the class and must not appear in the result.
  options.mofn_operators = {MOFN_ADD_CONDITION_KEEP_M};
  SplitPtr result = search();
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(same_split(*result, *mofn_split(attributes, 1,
                                                 {value_condition(0, 1, ATTR_BOOLEAN),
                                                  value_condition(1, 1, ATTR_BOOLEAN)})));
}

}  // namespace
}  // namespace silvix

namespace silvix {
namespace {

// Counting an extension through the member's tally must give exactly what
// counting it afresh gives, missing values, fractional weights and samples
// included.
void expect_tally_counts_as_fresh_count(AttributeType class_type) {
  const AttributeSet attributes =
      make_attributes({{ATTR_REAL, 1}, {ATTR_NOMINAL, 3}, {ATTR_BOOLEAN, 2}, {class_type, 3}});
  RandomState random;
  // A fixed seed makes the data the same on each run, so a failure can be repeated.
  seed_random(random, 7);
  auto draw = [&](int32_t limit) { return random_int15(random) % limit; };
  auto random_examples = [&](int32_t count) {
    ExampleSet set;
    for (int32_t i = 0; i < count; ++i) {
      // Elements in braces are evaluated from left to right, which fixes the order of the draws
      // and with it the data. The array behind `cells` lives as long as the variable, so it may be
      // used in the call below.
      std::initializer_list<testing::Cell> cells = {
          draw(5) == 0 ? testing::Cell(testing::kMissing) : testing::Cell(draw(100) / 10.0),
          draw(6) == 0 ? testing::Cell(testing::kMissing) : testing::Cell(draw(3)),
          draw(7) == 0 ? testing::Cell(testing::kMissing) : testing::Cell(draw(2)), testing::Cell(draw(3))};
      set.examples.push_back(testing::make_example(attributes, cells));
      if (class_type == ATTR_VECTOR) {
        for (int32_t j = 0; j < 3; ++j) set.examples.back().class_vector.push_back(draw(10) / 9.0f);
      }
    }
    set.count = count;
    return set;
  };
  const ExampleSet examples = random_examples(200);
  const ExampleSet samples = random_examples(50);
  std::vector<float> weights;
  // Some weights are 0 and the rest are sevenths, most of which a float can't hold exactly.
  // Rounding then shows up in the sums if the two ways of counting add in different orders.
  for (int32_t i = 0; i < examples.count; ++i) weights.push_back(draw(4) == 0 ? 0.0f : draw(9) / 7.0f);
  SearchSettings options = search_settings(InductionOptions{});
  options.do_sampling = true;
  // Lies between the 200 examples alone and the 250 cases that examples and samples make together.
  options.min_sample = 220;
  options.min_objects = 0.0f;
  options.mofn_level = 2.0f;  // admit whatever differs at all
  const NodeCases cases{attributes, examples, weights, &samples};
  // Collected after the sampling settings are made, because the tally built on this list has to
  // cover the same cases as the fresh count.
  const NodeCaseList list = collect_node_cases(cases, options);
  const UsedStructure used = [&] {
    ConstraintTable table;
    table.lists.resize(4);
    return build_used_structure(attributes, table, false);
  }();

  // The member below takes the first and third conditions. Of the three added to it, x above 6.5
  // excludes x at most 4, nominal value 0 excludes value 2, and the boolean brings in a new
  // attribute.
  const MofNCondition conditions[] = {real_condition(0, 4.0f, false), real_condition(0, 6.5f, true),
                                      value_condition(1, 2), value_condition(2, 1, ATTR_BOOLEAN),
                                      value_condition(1, 0)};
  int32_t compared = 0;
  for (SplitEvaluation split_evaluation : {EVALUATE_GAIN, EVALUATE_GAIN_RATIO, EVALUATE_ORT}) {
    options.split_evaluation = split_evaluation;
    for (int32_t m = 1; m <= 2; ++m) {
      ScoredSplit member{mofn_split(attributes, m, {conditions[0], conditions[2]}), {}, 0.0f};
      // evaluate_split returns the score and fills the counts it is given. Both must be in place
      // before the member serves as the parent of an extension.
      member.score = evaluate_split(cases, options, *member.test, member.counts);
      MemberTally tally;
      tally_member(*member.test, list, tally);
      for (const MofNCondition& added : {conditions[1], conditions[3], conditions[4]}) {
        for (int32_t raise = 0; raise <= 1; ++raise) {
          Split extension = *member.test;
          // Covers both operators: with 0 the extension keeps m, with 1 it raises m along with the
          // new condition.
          extension.m += raise;
          extension.conditions.insert(extension.conditions.begin(), added);
          Beam fast{{}, 4};
          Beam fresh{{}, 4};
          // The two calls differ in the tally alone, and separate beams keep the second from being
          // refused as a duplicate of the first.
          admit_candidate(cases, options, fast, used, extension, member, &tally);
          admit_candidate(cases, options, fresh, used, extension, member);
          ASSERT_EQ(fast.members.size(), fresh.members.size());
          if (fresh.members.empty()) continue;
          expect_same_members(fast, fresh);
          ++compared;
        }
      }
    }
  }
  // At most 3 evaluations x 2 values of m x 3 conditions x 2 raises = 36 extensions are compared.
  // The lower limit keeps the test from passing because nearly all were refused.
  EXPECT_GT(compared, 20);
}

// The second run gives each example a vector of three fractional class amounts, so the tally has
// to agree for that kind of class too.
TEST(MemberTally, CountsExtensionsExactlyAsAFreshCount) {
  expect_tally_counts_as_fresh_count(ATTR_NOMINAL);
  expect_tally_counts_as_fresh_count(ATTR_VECTOR);
}

}  // namespace
}  // namespace silvix

namespace silvix {
namespace {

TEST(AdmitCandidate, RefusesTestsThatSimplifyToNothingOrSendAllToOneBranch) {
  // y nominal (a, b, c), class.
  const AttributeSet attributes = make_attributes({{ATTR_NOMINAL, 3}, {ATTR_NOMINAL, 2}});
  const ExampleSet examples =
      make_examples(attributes, {{0, 0}, {0, 0}, {1, 1}, {1, 1}, {2, 1}, {2, 0}});
  const std::vector<float> weights(6, 1.0f);
  SearchSettings options = search_settings(InductionOptions{});
  options.mofn_level = 2.0f;  // significance never refuses here
  const NodeCases cases{attributes, examples, weights, nullptr};
  ConstraintTable table;
  table.lists.resize(2);
  const UsedStructure used = build_used_structure(attributes, table, false);
  // The parent holds for y = a or b, so its branch 0 has two examples of either class.
  ScoredSplit parent{mofn_split(attributes, 1, {value_condition(0, 0), value_condition(0, 1)}), {}, 0.0f};
  parent.score = evaluate_split(cases, options, *parent.test, parent.counts);

  Beam beam{{}, 2};
  // 1-of-3 over every value: m falls to 0 and no condition is left.
  admit_candidate(cases, options, beam, used,
                  *mofn_split(attributes, 1, {value_condition(0, 2), value_condition(0, 0), value_condition(0, 1)}),
                  parent);
  // 2-of-2 over y = a and y = b never holds: every case goes to branch 1.
  admit_candidate(cases, options, beam, used,
                  *mofn_split(attributes, 2, {value_condition(0, 0), value_condition(0, 1)}), parent);
  EXPECT_TRUE(beam.members.empty());

  // An ordinary test shows that the beam was not empty for some other reason. Its branch 0 has
  // classes 1 to 1, the same even mixture as the parent's 2 to 2, so it gets in only with
  // significance out of the way.
  admit_candidate(cases, options, beam, used, *mofn_split(attributes, 1, {value_condition(0, 2)}),
                  parent);
  EXPECT_EQ(beam.members.size(), 1u);
}

}  // namespace
}  // namespace silvix

namespace silvix {
namespace {


// A node of random examples and samples (values missing now and then) with
// its candidate list and the settings of one seed; the weights are random
// fractions (some 0) or, with `unit_weights`, all 1.
struct RandomNode {
  AttributeSet attributes;
  ExampleSet examples;
  ExampleSet samples;
  std::vector<float> weights;
  SearchSettings options = search_settings(InductionOptions{});
  SplitList list;
  UsedStructure used;

  // The result points at this node's own samples, so the node must outlive it and stay where it
  // is. random_node returns a unique_ptr, which keeps that address when ownership moves.
  NodeCases cases() const { return NodeCases{attributes, examples, weights, &samples}; }
};

std::unique_ptr<RandomNode> random_node(int32_t seed, int32_t example_count, int32_t sample_count,
                                        bool unit_weights) {
  auto node = std::make_unique<RandomNode>();
  // The class has two values for even seeds and three for odd ones.
  node->attributes = make_attributes(
      {{ATTR_REAL, 1}, {ATTR_NOMINAL, 3}, {ATTR_BOOLEAN, 2}, {ATTR_REAL, 1}, {ATTR_NOMINAL, 2 + seed % 2}});
  const AttributeSet& attributes = node->attributes;
  RandomState random;
  seed_random(random, seed);
  auto draw = [&](int32_t limit) { return random_int15(random) % limit; };
  auto cell = [&](double value, int32_t missing_one_in) {
    return draw(missing_one_in) == 0 ? testing::Cell(testing::kMissing) : testing::Cell(value);
  };
  auto random_examples = [&](int32_t count) {
    ExampleSet set;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t a = draw(3);
      const int32_t b = draw(2);
      // The class follows a and b with a random step of 0 or 1, so there is something to learn but
      // no perfect test. With a = 2, b = 1 and a step of 1, the sum 4 gives class 1 of three or
      // class 0 of two. It uses the drawn values even where their cells come out missing.
      set.examples.push_back(testing::make_example(
          attributes, {cell(draw(50) / 7.0, 6), cell(a, 8), cell(b, 9), cell(draw(20) / 3.0, 6),
                       testing::Cell((a + b + draw(2)) % attributes.class_count)}));
    }
    set.count = count;
    return set;
  };
  node->examples = random_examples(example_count);
  node->samples = random_examples(sample_count);
  for (int32_t i = 0; i < node->examples.count; ++i) {
    // Unit weights make no draws, so the later draw for min_objects can differ between the two
    // weightings of one seed.
    node->weights.push_back(unit_weights ? 1.0f : draw(5) == 0 ? 0.0f : draw(7) / 6.0f);
  }
  SearchSettings& options = node->options;
  options.split_search = SEARCH_BEAM;
  // The evaluation and the beam width both follow seed % 3, and sampling follows seed % 2, so six
  // seeds in a row meet each pairing of the two remainders.
  options.split_evaluation = static_cast<SplitEvaluation>(seed % 3);
  options.do_sampling = seed % 2 == 1;
  // For 60 examples and 40 samples this is 60 + 30 = 90, more than the examples alone but fewer
  // than the 100 cases together.
  options.min_sample = example_count + 3 * sample_count / 4;
  options.min_objects = static_cast<float>(draw(3));
  options.mofn_level = 0.3f;
  options.beam_width = 1 + seed % 3;
  node->list = add_threshold_splits(attributes, node->examples, node->weights, options,
                                    make_candidate_splits(attributes, options));
  ConstraintTable table;
  table.lists.resize(static_cast<size_t>(attributes.count));
  node->used = build_used_structure(attributes, table, options.do_sampling);
  return node;
}

// Tallies are refilled member after member and pass after pass: the whole
// search must end with exactly the beam of a search that counts afresh.
TEST(MemberTally, WholeSearchEndsWithTheBeamOfAFreshCount) {
  int32_t grown_heads = 0;
  for (int32_t seed = 1; seed <= 24; ++seed) {
    const std::unique_ptr<RandomNode> node = random_node(seed, 60, 40, false);
    const NodeCases cases = node->cases();
    Beam tallied{{}, node->options.beam_width};
    init_beam(cases, node->options, node->list, tallied, node->used);
    beam_search(cases, node->options, node->list, tallied, node->used);
    // The second beam is filled by the same init_beam call, so a difference at the end can come
    // only from the search.
    Beam fresh{{}, node->options.beam_width};
    init_beam(cases, node->options, node->list, fresh, node->used);
    beam_search_counting_afresh(cases, node->options, node->list, fresh, node->used);

    SCOPED_TRACE("seed " + std::to_string(seed));
    expect_same_members(tallied, fresh);
    // The emptiness check must come first, since a node may end with no member at all.
    if (!fresh.members.empty() && fresh.members[0].test->conditions.size() > 1) ++grown_heads;
  }
  EXPECT_GT(grown_heads, 5);  // the searches do grow tests
}

// The candidates counted on several threads (an attribute's thresholds, or a
// run of other tests, per thread) get the counts and scores of one thread,
// with the node's sorted columns kept in a store or sorted per count.
TEST(CandidateEvaluation, CountsOnThreadsAreThoseOfOneThread) {
  ThreadPool four(4);
  for (int32_t seed = 1; seed <= 8; ++seed) {
    for (const bool unit_weights : {false, true}) {
      const std::unique_ptr<RandomNode> node = random_node(seed, 300, 200, unit_weights);
      const CandidateEvaluation one = evaluate_splits(node->cases(), node->options, node->list);
      for (const bool stored : {false, true}) {
        // A new store for each run, declared before the cases that point to it so that it outlives
        // them.
        SortedColumns store;
        NodeCases threaded = node->cases();
        threaded.pool = &four;
        threaded.parallel_cases = 0;
        if (stored) threaded.sorted_columns = &store;
        const CandidateEvaluation several = evaluate_splits(threaded, node->options, node->list);
        SCOPED_TRACE("seed " + std::to_string(seed) + (unit_weights ? ", unit weights" : "") +
                     (stored ? ", stored columns" : ""));
        ASSERT_EQ(several.counts.size(), one.counts.size());
        // Float sums can change with the order of adding, so a candidate's weights have to be
        // added in the same order however the threads share the work.
        for (size_t i = 0; i < one.counts.size(); ++i) {
          EXPECT_EQ(several.counts[i].total_weight, one.counts[i].total_weight) << "candidate " << i;
          EXPECT_EQ(several.counts[i].undetermined_weight, one.counts[i].undetermined_weight) << "candidate " << i;
          EXPECT_EQ(several.counts[i].branch_weight, one.counts[i].branch_weight) << "candidate " << i;
          EXPECT_EQ(several.counts[i].branch_class_weight, one.counts[i].branch_class_weight) << "candidate " << i;
        }
        EXPECT_EQ(several.scores, one.scores);
      }
    }
  }
}

// Each pass's extensions counted on several threads, by member, operator and
// run of candidates, each into a beam of its own, then merged: the search ends
// with the beam of one thread, ties (many, with these small values) and
// duplicates included, for every beam width and either weighting.
TEST(MemberTally, SearchOnThreadsEndsWithTheBeamOfOneThread) {
  ThreadPool two(2);
  ThreadPool four(4);
  int32_t grown_heads = 0;
  for (int32_t seed = 1; seed <= 16; ++seed) {
    for (const bool unit_weights : {false, true}) {
      const std::unique_ptr<RandomNode> node = random_node(seed, 300, 200, unit_weights);
      const NodeCases alone = node->cases();
      Beam one{{}, node->options.beam_width};
      init_beam(alone, node->options, node->list, one, node->used);
      beam_search(alone, node->options, node->list, one, node->used);
      Beam fresh{{}, node->options.beam_width};
      init_beam(alone, node->options, node->list, fresh, node->used);
      beam_search_counting_afresh(alone, node->options, node->list, fresh, node->used);
      SCOPED_TRACE("seed " + std::to_string(seed) + (unit_weights ? ", unit weights" : ""));
      // Ties the single-thread beam to the fresh count first; the threaded beams compared with it
      // below are thereby held to the fresh count too.
      expect_same_members(one, fresh);
      for (ThreadPool* pool : {&two, &four}) {
        // Made anew for each pool, so `alone` keeps running without one.
        NodeCases threaded = node->cases();
        threaded.pool = pool;
        threaded.parallel_cases = 0;
        Beam several{{}, node->options.beam_width};
        init_beam(threaded, node->options, node->list, several, node->used);
        beam_search(threaded, node->options, node->list, several, node->used);
        SCOPED_TRACE(std::to_string(pool_threads(pool)) + " threads");
        expect_same_members(several, one);
      }
      if (!one.members.empty() && one.members[0].test->conditions.size() > 1) ++grown_heads;
    }
  }
  EXPECT_GT(grown_heads, 5);  // the searches do grow tests
}

}  // namespace
}  // namespace silvix
