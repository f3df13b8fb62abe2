// The candidate settings of tuning on validation data and the rule that
// chooses among the candidates' trees.
#include "growth/tuning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "growth/observer.h"
#include "growth_fixtures.h"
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
  // Missing nominal or boolean training values add missing values as values.
  EXPECT_EQ(settings(defaults, true),
            (std::vector<std::string>{"1000 local off fractional 2 0.3", "0 local off fractional 2 0.3",
                                      "1000 global off fractional 2 0.3", "1000 local on fractional 2 0.3",
                                      "1000 local off value 2 0.3", "1000 local on fractional 0 0.3",
                                      "1000 local on fractional 2 0.6"}));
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
}

TEST(TuningTest, ACutBackRunCountsOneStandardErrorLess) {
  // sqrt(agreed * (total - agreed) / total), at least one example.
  EXPECT_DOUBLE_EQ(tuning_score({80, 100, 9, false}), 80.0);
  EXPECT_DOUBLE_EQ(tuning_score({80, 100, 9, true}), 76.0);
  EXPECT_DOUBLE_EQ(tuning_score({30, 30, 3, true}), 29.0);
  EXPECT_DOUBLE_EQ(tuning_score({29, 30, 3, true}), 28.0);
}

TEST(TuningTest, TheChoiceTakesTheBestScoreThenFewerNodesThenTheEarlierRun) {
  struct Case {
    const char* what;
    std::vector<TuningScore> scores;
    size_t kept;
  };
  const Case cases[] = {
      {"one run", {{10, 20, 5, false}}, 0},
      {"best agreement", {{10, 20, 5, false}, {12, 20, 31, false}, {11, 20, 3, false}}, 1},
      {"tie: fewer nodes", {{12, 20, 9, false}, {12, 20, 5, false}, {12, 20, 7, false}}, 1},
      {"tie in both: the earlier", {{11, 20, 9, false}, {12, 20, 5, false}, {12, 20, 5, false}}, 1},
      // 84 cut back scores 80.33, below 81 as grown.
      {"a cut-back run within its error", {{81, 100, 31, false}, {84, 100, 9, true}}, 0},
      {"a cut-back run beyond its error", {{79, 100, 31, false}, {84, 100, 9, true}}, 1},
      // 30 of 30 cut back scores 29: a tie with 29 as grown, and fewer nodes.
      {"a cut-back tie", {{29, 30, 9, false}, {30, 30, 5, true}}, 1},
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
    EXPECT_EQ(row.full.score, static_cast<double>(row.full.agreed)) << row.setting;
    // Every setting here is also grown cut back, which counts one standard error less.
    EXPECT_EQ(row.best_size.score,
              tuning_score({row.best_size.agreed, row.best_size.total, row.best_size.nodes, true}))
        << row.setting;
  }
}

}  // namespace
}  // namespace silvix
