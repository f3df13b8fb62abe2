// The candidate settings of tuning on validation data and the rule that
// chooses among the candidates' trees.
#include "growth/tuning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/error.h"
#include "growth/observer.h"
#include "growth/trace_report.h"
#include "growth_fixtures.h"
#include "support/captured_output.h"
#include "tree/printing.h"
#include "network/network.h"
#include "sampling/distributions.h"

namespace silvix {
namespace {

// The grid settings of a candidate in a line: min_sample, distributions,
// perturbation, missing values, min_objects, perturb_probability.
std::string setting(const InductionOptions& o) {
  return format_message("%d %s %s %s %g %g", o.min_sample,
                        o.distribution_type == DISTRIBUTIONS_LOCAL ? "local" : "global", o.perturbation ? "on" : "off", o.missing_values == MISSING_AS_VALUE ? "value" : "fractional",
                        static_cast<double>(o.min_objects), static_cast<double>(o.perturb_probability));
}

std::vector<std::string> settings(const InductionOptions& options, bool missing) {
  std::vector<std::string> result;
  for (const InductionOptions& candidate : tuning_candidates(options, missing)) result.push_back(setting(candidate));
  return result;
}

TEST(TuningTest, TheGridInOrderWithDuplicatesSkipped) {
  InductionOptions defaults;
  EXPECT_EQ(settings(defaults, false),
            (std::vector<std::string>{"1000 local off fractional 2 0.3", "0 local off fractional 2 0.3",
                                      "1000 global off fractional 2 0.3", "1000 local on fractional 2 0.3",
                                      "1000 local on fractional 0 0.3", "1000 local on fractional 2 0.6"}));
  // Missing nominal or boolean training values add missing values as values,
  // alone and with the perturbing sampler and min_objects 0.
  EXPECT_EQ(settings(defaults, true),
            (std::vector<std::string>{"1000 local off fractional 2 0.3", "0 local off fractional 2 0.3",
                                      "1000 global off fractional 2 0.3", "1000 local on fractional 2 0.3",
                                      "1000 local off value 2 0.3", "1000 local on value 0 0.3",
                                      "1000 local on fractional 0 0.3", "1000 local on fractional 2 0.6"}));
  InductionOptions no_samples;
  no_samples.min_sample = 0;
  EXPECT_EQ(settings(no_samples, false),
            (std::vector<std::string>{"0 local off fractional 2 0.3", "0 global off fractional 2 0.3",
                                      "0 local on fractional 2 0.3", "0 local on fractional 0 0.3",
                                      "0 local on fractional 2 0.6"}));
  // Perturbing already, global, with probability 0.6 and missing values as values.
  InductionOptions perturbed;
  perturbed.perturbation = true;
  perturbed.distribution_type = DISTRIBUTIONS_GLOBAL;
  perturbed.perturb_probability = 0.6f;
  perturbed.missing_values = MISSING_AS_VALUE;
  EXPECT_EQ(settings(perturbed, true),
            (std::vector<std::string>{"1000 global on value 2 0.6", "0 global on value 2 0.6",
                                      "1000 local on value 2 0.6", "1000 global off value 2 0.6",
                                      "1000 global on value 0 0.6"}));
  // Missing values as values with the perturbing sampler and min_objects 0 is
  // already in the grid when the options read missing values as values.
}

// A run's agreement per example from a string of 0s and 1s.
std::vector<uint8_t> hits(const std::string& text) {
  std::vector<uint8_t> result;
  for (char c : text) result.push_back(c == '1' ? 1 : 0);
  return result;
}

// A run with validation agreement `valid` and near agreement `near`.
TuningScore run(const std::string& valid, const std::string& near, int32_t nodes, bool cut_back = false) {
  TuningScore score;
  score.validation_hits = hits(valid);
  score.near_hits = hits(near);
  for (uint8_t h : score.validation_hits) score.agreed += h;
  score.total = static_cast<int32_t>(valid.size());
  score.nodes = nodes;
  score.cut_back = cut_back;
  return score;
}

TEST(TuningTest, ACutBackRunIsAllowedOneStandardErrorOfItsLead) {
  // sqrt(agreed * (total - agreed) / total), at least one example.
  EXPECT_DOUBLE_EQ(cut_back_allowance({80, 100, 9, false, {}, {}}), 0.0);
  EXPECT_DOUBLE_EQ(cut_back_allowance({80, 100, 9, true, {}, {}}), 4.0);
  EXPECT_DOUBLE_EQ(cut_back_allowance({30, 30, 3, true, {}, {}}), 1.0);
  EXPECT_DOUBLE_EQ(cut_back_allowance({29, 30, 3, true, {}, {}}), 1.0);
}

TEST(TuningTest, TheScoreIsTheGainOverTheFirstRunLessHalfItsError) {
  // 20 near copies of each of 4 validation examples: 80 near examples.
  const std::string all_near(80, '1');
  const std::string half_near = std::string(40, '1') + std::string(40, '0');
  const TuningScore base = run("1100", half_near, 9);
  EXPECT_DOUBLE_EQ(tuning_score(base, base), 0.0);
  // The same answers: no gain and no error.
  EXPECT_DOUBLE_EQ(tuning_score(run("1100", half_near, 5), base), 0.0);
  // Two validation examples won and 40 near ones: gain 0.5 * 2/4 + 0.5 * 40/80 = 0.5;
  // variance 0.5^2 * 2/16 + 0.5^2 * 40 * 20 / 6400 = 0.0625.
  const TuningScore better = run("1111", all_near, 9);
  EXPECT_NEAR(tuning_score(better, base), 0.5 - 0.5 * 0.25, 1e-12);
  // Fewer copies of each validation example: the near examples vary less as a group.
  TuningScore fewer_copies = better;
  fewer_copies.near_copies = 5;
  EXPECT_NEAR(tuning_score(fewer_copies, base), 0.5 - 0.5 * std::sqrt(0.03125 + 0.25 * 40 * 5 / 6400.0), 1e-12);
  // A win and a loss on validation cancel in the gain but not in the error.
  EXPECT_LT(tuning_score(run("0110", half_near, 9), base), 0.0);
  // 500 nodes more than the first run cost 500 * 0.0002 = 0.1.
  TuningScore larger = better;
  larger.nodes = 509;
  EXPECT_NEAR(tuning_score(better, base) - tuning_score(larger, base), 0.1, 1e-12);
  // Cut back, the same run owes one example of its lead: 0.5 * 1/4 less.
  TuningScore cut = better;
  cut.cut_back = true;
  EXPECT_NEAR(tuning_score(better, base) - tuning_score(cut, base), 0.5 / 4.0, 1e-12);
}

// The near examples: three kinds of copies of each validation example, the
// last two keeping its missing values as they are, labelled by the oracle;
// fewer copies of each when the validation set is large.
TEST(TuningTest, TheNearExamplesAreThreeKindsOfCopiesOfTheValidationExamples) {
  AttributeSet attributes = growth_test::boolean_problem(3);
  const Oracle oracle = growth_test::two_of_three_oracle();
  ExampleSet training = growth_test::all_combinations(3, oracle, attributes);
  for (int32_t i : {0, 3, 5}) training.examples[static_cast<size_t>(i)].values[0].missing = 1;
  ExampleSet validation = growth_test::all_combinations(3, oracle, attributes);
  validation.examples[2].values[1].missing = 1;
  const ExampleSet test;
  const std::vector<float> weights = growth_test::unit_weights(training);
  determine_attribute_distributions(attributes, training, weights);
  const InductionOptions options = growth_test::extraction_options(SEARCH_BEAM);
  OracleInForce in_force;
  in_force.label = oracle;
  RandomState random;
  seed_random(random, 3);
  const TuningProblem problem{attributes, training, weights, test, validation};
  const ExampleSet near = tuning_examples(problem, options, in_force, random).near;

  const size_t copies = 20;
  const size_t kind = copies * static_cast<size_t>(validation.count);
  ASSERT_EQ(near.count, static_cast<int32_t>(3 * kind));
  ASSERT_EQ(near.examples.size(), 3 * kind);
  bool brought_in = false;
  bool replaced = false;
  // Of the values the perturbing sampler may move, most stay the example's.
  int32_t moved = 0;
  int32_t movable = 0;
  for (size_t i = 0; i < near.examples.size(); ++i) {
    const Example& copy = near.examples[i];
    const Example& from = validation.examples[(i % kind) / copies];
    EXPECT_EQ(copy.oracle_pending, 0);
    EXPECT_EQ(copy.oracle_class, oracle(copy, attributes));
    EXPECT_EQ(copy.values[3].index, from.values[3].index);
    for (size_t a = 0; a < 3; ++a) {
      const bool missing_now = copy.values[a].missing != 0;
      const bool missing_before = from.values[a].missing != 0;
      if (i < kind) {
        brought_in = brought_in || (missing_now && !missing_before);
      } else {
        EXPECT_EQ(missing_now, missing_before) << i << " " << a;
      }
      const bool changed = !missing_now && !missing_before && copy.values[a].index != from.values[a].index;
      replaced = replaced || changed;
      if (i >= 2 * kind && !missing_before) {
        ++movable;
        moved += changed ? 1 : 0;
      }
    }
  }
  EXPECT_TRUE(brought_in);
  EXPECT_TRUE(replaced);
  EXPECT_GT(moved, 0);
  EXPECT_LT(moved, movable / 4);
  // The same from the same random state.
  const ExampleSet again = tuning_examples(problem, options, in_force, random).near;
  for (size_t i = 0; i < near.examples.size(); ++i) {
    for (size_t a = 0; a < 3; ++a) {
      EXPECT_EQ(again.examples[i].values[a].missing, near.examples[i].values[a].missing);
      EXPECT_EQ(again.examples[i].values[a].index, near.examples[i].values[a].index);
    }
  }

  ExampleSet large;
  for (int32_t k = 0; k < 313; ++k) {
    for (const Example& example : validation.examples) large.examples.push_back(example);
  }
  large.count = static_cast<int32_t>(large.examples.size());
  const TuningProblem large_problem{attributes, training, weights, test, large};
  // 2,504 validation examples: 20,000 / 2,504 = 7 copies of each, of each kind.
  EXPECT_EQ(tuning_examples(large_problem, options, in_force, random).near.count, 3 * 7 * 2504);
}

TEST(TuningTest, TheChoiceKeepsTheFirstRunUnlessAnotherGainsBeyondItsError) {
  const std::string near_a = std::string(60, '1') + std::string(20, '0');
  const std::string near_b = std::string(70, '1') + std::string(10, '0');
  const std::string v80 = std::string(80, '1') + std::string(20, '0');
  const std::string v90 = std::string(90, '1') + std::string(10, '0');
  const std::string near_100(2000, '1');
  struct Case {
    const char* what;
    std::vector<TuningScore> scores;
    size_t kept;
  };
  const Case cases[] = {
      {"one run", {run("1100", near_a, 5)}, 0},
      {"a clear gain", {run("1100", near_a, 5), run("1111", near_b, 31)}, 1},
      {"the larger gain", {run("1000", near_a, 5), run("1100", near_b, 9), run("1111", near_b, 31)}, 2},
      // Two validation examples won and one lost, and ten near ones lost:
      // gain 0.5 * 1/4 - 0.5 * 10/80 = 0.0625, less half of
      // sqrt(0.5^2 * 3/16 + 0.5^2 * 10 * 20 / 6400) = 0.2339.
      {"a gain within the noise",
       {run("1100", near_a, 5), run("1011", std::string(50, '1') + std::string(30, '0'), 31)}, 0},
      {"a loss", {run("1100", near_b, 5), run("1000", near_a, 3)}, 0},
      // Of 100 validation examples 10 more: 0.05 less half of 0.0158, less
      // 0.0002 per extra node.
      {"a gain that pays for 100 more nodes", {run(v80, near_100, 5), run(v90, near_100, 105)}, 1},
      {"a gain that does not pay for 400 more nodes", {run(v80, near_100, 5), run(v90, near_100, 405)}, 0},
      {"the same answers with fewer nodes", {run("1100", near_a, 9), run("1100", near_a, 5)}, 1},
      {"tie: the earlier", {run("1100", near_a, 9), run("1100", near_a, 5), run("1100", near_a, 5)}, 1},
      {"a cut-back run owes its allowance", {run("1100", near_a, 9), run("1100", near_a, 5, true)}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_candidate(c.scores), c.kept) << c.what;
}

}  // namespace
}  // namespace silvix

namespace silvix {
namespace {

// Keeps the tuning table it is told of.
class TableObserver : public ExtractionObserver {
 public:
  void tuning_table(const std::vector<TuningRow>& rows) override { table = rows; }
  std::vector<TuningRow> table;
};

// Each run's record holds its tree's internal nodes, leaves and conditions
// beside its agreement, and the score the choice rule ranked it by.
TEST(TuningTest, TheTableRecordsEachRunsSizesAndScore) {
  AttributeSet attributes = growth_test::boolean_problem(3);
  const Oracle oracle = growth_test::two_of_three_oracle();
  ExampleSet training = growth_test::all_combinations(3, oracle, attributes);
  const ExampleSet validation = growth_test::all_combinations(3, oracle, attributes);
  const ExampleSet test;
  const std::vector<float> weights = growth_test::unit_weights(training);
  determine_attribute_distributions(attributes, training, weights);
  InductionOptions options;
  options.split_search = SEARCH_BEAM;
  options.expansion_method = EXPANSION_BEST_FIRST;
  options.use_oracle = true;
  options.min_objects = 0.0f;
  OracleInForce in_force;
  in_force.label = oracle;
  RandomState random;
  TableObserver observer;
  const TuningProblem problem{attributes, training, weights, test, validation};
  extract_tuned_tree(problem, options, in_force, random, [](const InductionOptions&) {}, "", observer);
  ASSERT_FALSE(observer.table.empty());
  for (const TuningRow& row : observer.table) {
    for (const TuningMeasure* measure : {&row.full, &row.best_size}) {
      EXPECT_EQ(measure->nodes, measure->internal_nodes + measure->leaves) << row.setting;
      EXPECT_GE(measure->conditions, measure->internal_nodes) << row.setting;
      EXPECT_EQ(measure->total, validation.count) << row.setting;
      EXPECT_GT(measure->leaves, 0) << row.setting;
    }
  }
  // The scores are gains over the first run, which scores 0; the kept run's is the highest.
  EXPECT_EQ(observer.table[0].full.score, 0.0);
  double kept = 0.0;
  double highest = 0.0;
  for (const TuningRow& row : observer.table) {
    for (const TuningMeasure* measure : {&row.full, &row.best_size}) {
      if (measure->kept) kept = measure->score;
      highest = std::max(highest, measure->score);
    }
  }
  EXPECT_EQ(kept, highest);
}

// A setting's run as it stands and its cut-back twin, grown as one, are the
// runs each grows alone: the same trees (in the view of missing values as
// values too), records, random state and events.
TEST(TuningTest, RunsGrownWithTheirTwinsAreTheRunsGrownAlone) {
  AttributeSet attributes = growth_test::boolean_problem(3);
  const Oracle oracle = growth_test::two_of_three_oracle();
  ExampleSet training = growth_test::all_combinations(3, oracle, attributes);
  ExampleSet more = growth_test::all_combinations(3, oracle, attributes);
  for (Example& example : more.examples) training.examples.push_back(example);
  training.count = static_cast<int32_t>(training.examples.size());
  // Missing values of a, so that the grid reads missing values as values too.
  for (int32_t i : {1, 6, 11}) training.examples[static_cast<size_t>(i)].values[0].missing = 1;
  const ExampleSet validation = growth_test::all_combinations(3, oracle, attributes);
  const ExampleSet test;
  const std::vector<float> weights = growth_test::unit_weights(training);
  determine_attribute_distributions(attributes, training, weights);
  InductionOptions options = growth_test::extraction_options(SEARCH_BEAM);
  options.min_sample = 40;
  options.min_objects = 0.0f;
  options.tuning = TUNING_VALIDATION;
  OracleInForce in_force;
  in_force.label = oracle;
  RandomState random;
  seed_random(random, 7);
  const TuningProblem problem{attributes, training, weights, test, validation};
  const std::vector<TuningRun> runs = tuning_runs(problem, options);
  ASSERT_EQ(tuning_units(runs).size() * 2, runs.size());

  const auto text = [](const GrownRun& run) {
    testing::CapturedOutput out;
    TextObserver observer(out.file());
    run.events->replay(observer);
    observer.flush();
    return out.text();
  };
  std::vector<GrownRun> together = grow_tuning_runs(problem, runs, in_force, random, false, nullptr);
  ASSERT_EQ(together.size(), runs.size());
  bool viewed = false;
  for (size_t i = 0; i < runs.size(); ++i) {
    std::vector<GrownRun> alone = grow_tuning_runs(problem, {runs[i]}, in_force, random, false, nullptr);
    const GrownRun& a = alone.front();
    const GrownRun& b = together[i];
    ASSERT_FALSE(a.error || b.error);
    ASSERT_EQ(a.grown.view.has_value(), b.grown.view.has_value());
    viewed = viewed || a.grown.view.has_value();
    const AttributeSet& seen = a.grown.view ? a.grown.view->attributes : attributes;
    const auto listing = [&seen](const GrownRun& run) {
      return testing::capture([&](std::FILE* out) { print_subtree(out, run.grown.tree.get(), seen, 0); });
    };
    EXPECT_EQ(listing(a), listing(b)) << i;
    EXPECT_EQ(text(a), text(b)) << i;
    for (bool after : {false, true}) {
      const TreeCounts& x = after ? a.grown.sizes.after_simplification : a.grown.sizes.before_simplification;
      const TreeCounts& y = after ? b.grown.sizes.after_simplification : b.grown.sizes.before_simplification;
      EXPECT_EQ(x.internal_nodes, y.internal_nodes) << i;
      EXPECT_EQ(x.leaves, y.leaves) << i;
    }
    EXPECT_EQ(a.grown.sizes.cut_back, b.grown.sizes.cut_back) << i;
    EXPECT_EQ(a.grown.sizes.best_size, b.grown.sizes.best_size) << i;
    EXPECT_EQ(a.grown.stop.size_limit, b.grown.stop.size_limit) << i;
    EXPECT_EQ(a.grown.stop.queue_empty, b.grown.stop.queue_empty) << i;
    EXPECT_EQ(a.random.state, b.random.state) << i;
  }
  EXPECT_TRUE(viewed);
}

}  // namespace
}  // namespace silvix
