// Counting by threshold sweeps must give to the bit what counting case by case
// gives: for the threshold candidates of a node, for each extension of a beam
// member by a threshold condition, and for whole beam searches.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "core/random.h"
#include "search/candidates.h"
#include "search/mofn_blocks.h"
#include "search/mofn_search.h"
#include "search/split_evaluation.h"
#include "search/threshold_sweep.h"
#include "beam_reference.h"
#include "split_fixtures.h"

namespace silvix {
namespace {

using testing::make_attributes;

void expect_same_counts(const SplitCounts& a, float a_score, const SplitCounts& b, float b_score,
                        const std::string& where) {
  EXPECT_EQ(a.total_weight, b.total_weight) << where;
  EXPECT_EQ(a.undetermined_weight, b.undetermined_weight) << where;
  EXPECT_EQ(a.branch_weight, b.branch_weight) << where;
  EXPECT_EQ(a.branch_class_weight, b.branch_class_weight) << where;
  // Bitwise, so that a NaN score compares too.
  EXPECT_EQ(std::bit_cast<uint32_t>(a_score), std::bit_cast<uint32_t>(b_score)) << where;
}

void expect_same_counts(const ScoredSplit& a, const ScoredSplit& b, const std::string& where) {
  expect_same_counts(a.counts, a.score, b.counts, b.score, where);
}

// Candidate i of two evaluations of one list.
void expect_same_counts(const CandidateEvaluation& a, const CandidateEvaluation& b, size_t i,
                        const std::string& where) {
  expect_same_counts(a.counts[i], a.scores[i], b.counts[i], b.scores[i], where);
}

// The same test, condition by condition in order, thresholds compared bit by
// bit (a threshold that is not a number is then the same as itself).
bool same_test(const Split& a, const Split& b) {
  if (a.kind != b.kind || a.attribute != b.attribute || a.m != b.m ||
      a.conditions.size() != b.conditions.size() ||
      std::bit_cast<uint32_t>(a.threshold) != std::bit_cast<uint32_t>(b.threshold) ||
      a.value != b.value) {
    return false;
  }
  for (size_t i = 0; i < a.conditions.size(); ++i) {
    const MofNCondition& x = a.conditions[i];
    const MofNCondition& y = b.conditions[i];
    if (x.kind != y.kind || x.attribute != y.attribute || x.greater != y.greater || x.value != y.value ||
        std::bit_cast<uint32_t>(x.threshold) != std::bit_cast<uint32_t>(y.threshold)) {
      return false;
    }
  }
  return true;
}

// How a random node weighs its training examples.
enum class Weights { kUnit, kFractional };

// A random node over two real attributes (few distinct values, so that values
// tie and thresholds meet values), a nominal and a boolean one; values go
// missing now and then, and a real value is sometimes not a number.
struct RandomNode {
  AttributeSet attributes;
  ExampleSet examples;
  ExampleSet samples;
  std::vector<float> weights;
  SearchSettings options = search_settings(InductionOptions{});

  RandomNode(int32_t seed, int32_t class_count, Weights weighting)
      : attributes(make_attributes({{ATTR_REAL, 1},
                                    {ATTR_NOMINAL, 3},
                                    {ATTR_REAL, 1},
                                    {ATTR_BOOLEAN, 2},
                                    {ATTR_NOMINAL, class_count}})) {
    RandomState random;
    seed_random(random, seed);
    auto draw = [&](int32_t limit) { return random_int15(random) % limit; };
    const int32_t levels = 2 + draw(30);
    auto real = [&](int32_t missing_one_in) {
      if (draw(missing_one_in) == 0) return testing::Cell(testing::kMissing);
      if (draw(40) == 0) return testing::Cell(std::numeric_limits<double>::quiet_NaN());
      const double value = (draw(levels) - levels / 2) / 4.0;
      return testing::Cell(value == 0.0 && draw(2) == 0 ? -0.0 : value);
    };
    auto discrete = [&](int32_t values, int32_t missing_one_in) {
      return draw(missing_one_in) == 0 ? testing::Cell(testing::kMissing) : testing::Cell(draw(values));
    };
    auto make = [&](int32_t count) {
      ExampleSet set;
      for (int32_t i = 0; i < count; ++i) {
        set.examples.push_back(testing::make_example(
            attributes, {real(7), discrete(3, 9), real(5), discrete(2, 8), testing::Cell(draw(class_count))}));
      }
      set.count = count;
      return set;
    };
    examples = make(40 + draw(80));
    samples = make(60);
    for (int32_t i = 0; i < examples.count; ++i) {
      const bool at_node = draw(4) != 0;
      weights.push_back(!at_node ? 0.0f : weighting == Weights::kUnit ? 1.0f : draw(9) / 7.0f);
    }
    options.split_search = SEARCH_BEAM;
    options.split_evaluation = static_cast<SplitEvaluation>(seed % 3);
    options.do_sampling = seed % 2 == 1;
    options.min_sample = 100;
    options.min_objects = static_cast<float>(draw(3));
  }

  NodeCases cases() const { return NodeCases{attributes, examples, weights, &samples}; }

  SplitList candidates() const {
    return add_threshold_splits(attributes, examples, weights, options,
                                make_candidate_splits(attributes, options));
  }
};

TEST(ThresholdSweep, ExactOnlyForUnitWeightsAndClassIndices) {
  const AttributeSet attributes = make_attributes({{ATTR_REAL, 1}, {ATTR_NOMINAL, 2}});
  EXPECT_TRUE(counts_are_exact(attributes, {1.0, 1.0}, {0, 1}));
  EXPECT_TRUE(counts_are_exact(attributes, {}, {}));
  EXPECT_FALSE(counts_are_exact(attributes, {1.0, 0.5}, {0, 1}));
  EXPECT_FALSE(counts_are_exact(attributes, {1.0, 2.0}, {0, 1}));
  EXPECT_FALSE(counts_are_exact(attributes, {1.0, 1.0}, {0, 2}));
  EXPECT_FALSE(counts_are_exact(attributes, {1.0, 1.0}, {0, kVectorClass}));
  const AttributeSet vector_class = make_attributes({{ATTR_REAL, 1}, {ATTR_VECTOR, 2}});
  EXPECT_FALSE(counts_are_exact(vector_class, {1.0}, {0}));
}

// Every candidate of a node, counted and scored by evaluate_splits, equals the
// case-by-case count: unit weights (swept) and fractional ones (not swept).
TEST(ThresholdSweep, CandidateCountsEqualCaseByCaseCounts) {
  int32_t swept_nodes = 0;
  for (Weights weighting : {Weights::kUnit, Weights::kFractional}) {
    for (int32_t seed = 1; seed <= 60; ++seed) {
      const RandomNode node(seed, 2 + seed % 3, weighting);
      const NodeCases cases = node.cases();
      SplitList fast = node.candidates();
      SplitList reference = node.candidates();
      ASSERT_EQ(fast.size(), reference.size());
      // One candidate dropped, as a path test would be: it is out of the average.
      fast.erase(fast.begin() + static_cast<std::ptrdiff_t>(seed % fast.size()));
      reference.erase(reference.begin() + static_cast<std::ptrdiff_t>(seed % reference.size()));
      const CandidateEvaluation fast_counts = evaluate_splits(cases, node.options, fast);
      const CandidateEvaluation reference_counts = evaluate_splits_in_case_order(cases, node.options, reference);
      for (size_t i = 0; i < fast.size(); ++i) {
        expect_same_counts(fast_counts, reference_counts, i,
                           "seed " + std::to_string(seed) + " candidate " + std::to_string(i));
      }
      // Counting again from the columns a first count kept sorted.
      SortedColumns sorted;
      NodeCases stored = cases;
      stored.sorted_columns = &sorted;
      for (int32_t round = 0; round < 2; ++round) {
        SplitList again = node.candidates();
        again.erase(again.begin() + static_cast<std::ptrdiff_t>(seed % again.size()));
        const CandidateEvaluation again_counts = evaluate_splits(stored, node.options, again);
        for (size_t i = 0; i < again.size(); ++i) {
          expect_same_counts(again_counts, reference_counts, i,
                             "stored, seed " + std::to_string(seed) + " candidate " + std::to_string(i));
        }
      }
      const NodeCaseList list = collect_node_cases(cases, node.options);
      if (counts_are_exact(node.attributes, list.weights, list.classes)) ++swept_nodes;
    }
  }
  EXPECT_GE(swept_nodes, 60);
}

// Each extension of a member, grown by the operators with the member's tally
// and a prepared sweep, is counted and scored as a fresh count counts it; with
// an unlimited beam and no significance test every grown test is compared.
TEST(ThresholdSweep, MemberExtensionsEqualFreshCounts) {
  int32_t compared = 0;
  for (int32_t seed = 1; seed <= 30; ++seed) {
    RandomNode node(seed, 2 + seed % 3, seed % 5 == 0 ? Weights::kFractional : Weights::kUnit);
    node.options.min_objects = 0.0f;
    node.options.mofn_level = 2.0f;  // admit whatever differs at all
    const NodeCases cases = node.cases();
    const SplitList candidates = node.candidates();
    const NodeCaseList list = collect_node_cases(cases, node.options);
    ConstraintTable table;
    table.lists.resize(static_cast<size_t>(node.attributes.count));
    const UsedStructure used = build_used_structure(node.attributes, table, false);
    MemberTally tally;
    tally.cases = &list;
    prepare_extension_sweep(node.attributes, list, candidates, tally);
    EXPECT_EQ(tally.sweep.enabled, seed % 5 != 0) << "seed " << seed;

    const MofNCondition member_conditions[][2] = {
        {testing::real_condition(0, 0.5f, false), testing::value_condition(1, 2)},
        {testing::real_condition(2, -0.25f, true), testing::value_condition(3, 1, ATTR_BOOLEAN)},
    };
    for (const auto& conditions : member_conditions) {
      for (int32_t m = 1; m <= 2; ++m) {
        ScoredSplit member{testing::mofn_split(node.attributes, m, {conditions[0], conditions[1]}), {}, 0.0f};
        member.score = evaluate_split(cases, node.options, *member.test, member.counts);
        UsedStructure member_used;
        copy_and_update_used_structure(node.attributes, used, member_used, *member.test);
        tally_member(*member.test, list, tally);
        for (const OperatorBeams& beams :
             extend_tallied_and_afresh(cases, node.options, member, candidates, member_used, tally)) {
          const Beam& fast = beams.tallied;
          const Beam& fresh = beams.fresh;
          ASSERT_EQ(fast.members.size(), fresh.members.size()) << "seed " << seed;
          for (size_t i = 0; i < fresh.members.size(); ++i) {
            ASSERT_TRUE(same_test(*fast.members[i].test, *fresh.members[i].test)) << "seed " << seed;
            expect_same_counts(fast.members[i], fresh.members[i],
                               "seed " + std::to_string(seed) + " member " + std::to_string(i));
            ++compared;
          }
        }
        free_used_structure(node.attributes, member_used);
      }
    }
  }
  EXPECT_GT(compared, 2000);
}


// Tallies that share one sweep plan (as the threads of a node do), over a
// candidate list whose thresholds alternate between attributes so that each
// attribute is swept again after another's, count every extension as counting
// afresh does. The plan's columns are those of the node's store, which
// extending leaves where it is.
TEST(ThresholdSweep, SharedPlanOverInterleavedCandidatesEqualsFreshCounts) {
  int32_t compared = 0;
  for (int32_t seed = 1; seed <= 12; ++seed) {
    RandomNode node(seed, 2 + seed % 3, Weights::kUnit);
    node.options.min_objects = 0.0f;
    node.options.mofn_level = 2.0f;  // admit whatever differs at all
    const NodeCases cases = node.cases();
    const SplitList ordered = node.candidates();
    // Candidates from the two ends in turn: the attributes alternate.
    SplitList candidates;
    for (size_t low = 0, high = ordered.size(); low < high;) {
      candidates.push_back(ordered[low++]);
      if (low < high) candidates.push_back(ordered[--high]);
    }
    const NodeCaseList list = collect_node_cases(cases, node.options);
    SortedColumns store;
    MemberTally prepared;
    prepared.cases = &list;
    prepare_extension_sweep(node.attributes, list, candidates, prepared, &store);
    ASSERT_TRUE(prepared.sweep.enabled);
    MemberTally shared;
    share_extension_sweep(node.attributes, prepared, shared);
    ASSERT_TRUE(shared.sweep.enabled);
    ASSERT_EQ(shared.sweep.plan, prepared.sweep.plan);
    const SweepPlan& plan = *prepared.sweep.plan;
    std::vector<const SortedColumn*> stored;
    for (size_t a = 0; a < plan.columns.size(); ++a) {
      if (plan.thresholds[a].empty()) continue;
      ASSERT_EQ(plan.columns[a], &store.columns[a]) << "seed " << seed << " attribute " << a;
      stored.push_back(plan.columns[a]);
    }
    ASSERT_FALSE(stored.empty());

    ConstraintTable table;
    table.lists.resize(static_cast<size_t>(node.attributes.count));
    const UsedStructure used = build_used_structure(node.attributes, table, false);
    const MofNCondition conditions[2] = {testing::real_condition(0, 0.5f, false), testing::value_condition(1, 2)};
    for (int32_t m = 1; m <= 2; ++m) {
      ScoredSplit member{testing::mofn_split(node.attributes, m, {conditions[0], conditions[1]}), {}, 0.0f};
      member.score = evaluate_split(cases, node.options, *member.test, member.counts);
      UsedStructure member_used;
      copy_and_update_used_structure(node.attributes, used, member_used, *member.test);
      for (MemberTally* tally : {&shared, &prepared}) {
        tally_member(*member.test, list, *tally);
        for (const OperatorBeams& beams :
             extend_tallied_and_afresh(cases, node.options, member, candidates, member_used, *tally)) {
          ASSERT_EQ(beams.tallied.members.size(), beams.fresh.members.size()) << "seed " << seed;
          for (size_t i = 0; i < beams.fresh.members.size(); ++i) {
            ASSERT_TRUE(same_test(*beams.tallied.members[i].test, *beams.fresh.members[i].test)) << "seed " << seed;
            expect_same_counts(beams.tallied.members[i], beams.fresh.members[i],
                               "seed " + std::to_string(seed) + " member " + std::to_string(i));
            ++compared;
          }
        }
      }
      free_used_structure(node.attributes, member_used);
    }
    std::vector<const SortedColumn*> after;
    for (size_t a = 0; a < plan.columns.size(); ++a) {
      if (!plan.thresholds[a].empty()) after.push_back(&store.columns[a]);
    }
    EXPECT_EQ(after, stored) << "seed " << seed;
  }
  EXPECT_GT(compared, 500);
}


// Whole searches on unit-weight nodes, initial beam included, end with exactly
// the beam of a search that counts every candidate and grown test afresh.
TEST(ThresholdSweep, WholeSearchEqualsCaseByCaseSearch) {
  int32_t grown_heads = 0;
  for (int32_t seed = 1; seed <= 40; ++seed) {
    RandomNode node(seed, 2 + seed % 2, Weights::kUnit);
    node.options.mofn_level = 0.3f;
    node.options.beam_width = 1 + seed % 3;
    const NodeCases cases = node.cases();
    const SplitList swept = node.candidates();
    const SplitList reference = node.candidates();
    ConstraintTable table;
    table.lists.resize(static_cast<size_t>(node.attributes.count));
    const UsedStructure used = build_used_structure(node.attributes, table, node.options.do_sampling);

    Beam fast{{}, node.options.beam_width};
    init_beam(cases, node.options, swept, fast, used);
    beam_search(cases, node.options, swept, fast, used);

    // The candidates' counts as init_beam takes them, and case by case.
    Beam fresh{{}, node.options.beam_width};
    const CandidateEvaluation swept_counts = evaluate_splits(cases, node.options, swept);
    const CandidateEvaluation reference_counts = evaluate_splits_in_case_order(cases, node.options, reference);
    for (size_t i = 0; i < swept.size(); ++i) {
      expect_same_counts(swept_counts, reference_counts, i, "seed " + std::to_string(seed));
    }
    init_beam(cases, node.options, reference, fresh, used);
    beam_search_counting_afresh(cases, node.options, reference, fresh, used);

    ASSERT_EQ(fast.members.size(), fresh.members.size()) << "seed " << seed;
    for (size_t i = 0; i < fresh.members.size(); ++i) {
      ASSERT_TRUE(same_test(*fast.members[i].test, *fresh.members[i].test)) << "seed " << seed << " member " << i;
      expect_same_counts(fast.members[i], fresh.members[i], "seed " + std::to_string(seed));
    }
    if (!fresh.members.empty() && fresh.members[0].test->conditions.size() > 1) ++grown_heads;
  }
  EXPECT_GT(grown_heads, 5);
}

}  // namespace
}  // namespace silvix
