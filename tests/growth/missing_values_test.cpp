// Missing nominal and boolean values read as a value of their own: the view
// of the attributes and examples, the oracle that still sees a missing value,
// and whole extractions whose class is whether a value is missing.
#include "growth/missing_values.h"
#include "growth/trace_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/random.h"
#include "growth_fixtures.h"
#include "sampling/distributions.h"
#include "support/captured_output.h"
#include "tree/printing.h"
#include "tree/split.h"

namespace silvix {
namespace {

using testing::CapturedOutput;

using growth_test::unit_weights;

// colour (nominal red/green/blue), flag (boolean), size (nominal small/large,
// never missing), x (real), and the class good (boolean).
AttributeSet mixed_problem() {
  AttributeSet set;
  set.count = 5;
  set.class_index = 4;
  set.class_count = 2;
  set.attributes.resize(5);
  const auto nominal = [](Attribute& a, const char* name, std::vector<std::string> values) {
    a.type = ATTR_NOMINAL;
    a.name = name;
    a.value_count = static_cast<int32_t>(values.size());
    a.value_names = std::move(values);
  };
  nominal(set.attributes[0], "colour", {"red", "green", "blue"});
  set.attributes[1].type = ATTR_BOOLEAN;
  set.attributes[1].name = "flag";
  set.attributes[1].value_count = 2;
  nominal(set.attributes[2], "size", {"small", "large"});
  set.attributes[3].type = ATTR_REAL;
  set.attributes[3].name = "x";
  set.attributes[3].value_count = 1;
  set.attributes[4].type = ATTR_BOOLEAN;
  set.attributes[4].name = "good";
  set.attributes[4].value_count = 2;
  return set;
}

constexpr int kMissing = -1;

// One row per example: colour, flag, size (value indices or kMissing), x
// (kMissing or a real), good.
ExampleSet mixed_examples(const std::vector<std::vector<double>>& rows) {
  ExampleSet set;
  for (const auto& row : rows) {
    Example example;
    example.name = "e" + std::to_string(set.examples.size());
    for (size_t a = 0; a < row.size(); ++a) {
      AttributeValue value;
      if (row[a] == kMissing) {
        value.missing = 1;
      } else if (a == 3) {
        value.real = static_cast<float>(row[a]);
      } else {
        value.index = static_cast<int32_t>(row[a]);
      }
      example.values.push_back(value);
    }
    set.examples.push_back(example);
  }
  set.count = static_cast<int32_t>(set.examples.size());
  return set;
}

// Good exactly when the colour is missing; it fails the test when it sees "?"
// as a value, which only the view knows.
Oracle colour_missing_oracle() {
  return [](const Example& example, const AttributeSet& attributes) {
    EXPECT_EQ(attributes.attributes[0].value_count, 3);
    if (example.values[0].missing == 0) {
      EXPECT_LT(example.values[0].index, 3);
    }
    return example.values[0].missing != 0 ? 1 : 0;
  };
}

// Every colour (missing included) with every flag and size, x cycling.
ExampleSet colour_training_set() {
  std::vector<std::vector<double>> rows;
  for (int copy = 0; copy < 3; ++copy) {
    for (int colour = -1; colour < 3; ++colour) {
      for (int flag = 0; flag < 2; ++flag) {
        for (int size = 0; size < 2; ++size) {
          rows.push_back({static_cast<double>(colour), static_cast<double>(flag), static_cast<double>(size),
                          0.25 * (copy + flag), colour == kMissing ? 1.0 : 0.0});
        }
      }
    }
  }
  return mixed_examples(rows);
}

InductionOptions extraction_options(SplitSearch split_search, MissingValues missing_values) {
  InductionOptions options = growth_test::extraction_options(split_search);
  options.tree_size_limit = 3;
  options.missing_values = missing_values;
  return options;
}

// The oracle, with its block form when asked for: the block form answers as
// the oracle does, example by example.
OracleInForce colour_oracle_in_force(bool block) {
  OracleInForce oracle;
  oracle.label = colour_missing_oracle();
  if (block) {
    oracle.block = [](const std::vector<const Example*>& examples, const AttributeSet& attributes,
                      std::vector<int32_t>& classes) {
      const Oracle one = colour_missing_oracle();
      classes.clear();
      for (const Example* example : examples) classes.push_back(one(*example, attributes));
    };
  }
  return oracle;
}

TEST(MissingValueView, OnlyDiscreteAttributesMissingInTrainingGainTheValue) {
  const AttributeSet attributes = mixed_problem();
  // colour and flag and x are missing somewhere; size never is.
  const ExampleSet training = mixed_examples({{kMissing, 1, 0, 0.5, 1}, {2, kMissing, 1, kMissing, 0}});
  EXPECT_TRUE(has_missing_discrete_values(attributes, training));
  EXPECT_FALSE(has_missing_discrete_values(attributes, mixed_examples({{1, 1, 0, kMissing, 1}})));

  const MissingValueView view = make_missing_value_view(attributes, training);
  EXPECT_EQ(view.missing_index, (std::vector<int32_t>{3, 2, -1, -1, -1}));
  const std::vector<Attribute>& seen = view.attributes.attributes;
  EXPECT_EQ(seen[0].type, ATTR_NOMINAL);
  EXPECT_EQ(seen[0].value_count, 4);
  EXPECT_EQ(seen[0].value_names, (std::vector<std::string>{"red", "green", "blue", "?"}));
  // A boolean becomes a nominal attribute false, true, ?, with the same indices.
  EXPECT_EQ(seen[1].type, ATTR_NOMINAL);
  EXPECT_EQ(seen[1].value_names, (std::vector<std::string>{"false", "true", "?"}));
  EXPECT_EQ(seen[2].value_count, 2);
  EXPECT_EQ(seen[3].type, ATTR_REAL);
  EXPECT_EQ(seen[4].type, ATTR_BOOLEAN);
  EXPECT_EQ(view.attributes.class_index, 4);
  EXPECT_EQ(view.attributes.class_count, 2);
}

TEST(MissingValueView, ExamplesAreRecodedAndTheOracleSeesMissingValuesAgain) {
  const AttributeSet attributes = mixed_problem();
  ExampleSet training = mixed_examples({{kMissing, kMissing, 0, kMissing, 1}, {1, 0, 1, 0.5, 0}});
  training.examples[0].oracle_pending = 0;
  training.examples[0].oracle_class = 1;
  const MissingValueView view = make_missing_value_view(attributes, training);
  const ExampleSet recoded = view_examples(view, training);
  const Example& first = recoded.examples[0];
  EXPECT_EQ(first.values[0].missing, 0);
  EXPECT_EQ(first.values[0].index, 3);
  EXPECT_EQ(first.values[1].missing, 0);
  EXPECT_EQ(first.values[1].index, 2);
  // A real stays missing; labels are kept.
  EXPECT_EQ(first.values[3].missing, 1);
  EXPECT_EQ(first.oracle_pending, 0);
  EXPECT_EQ(first.oracle_class, 1);
  EXPECT_EQ(recoded.examples[1].values[0].index, 1);

  std::vector<std::vector<int>> seen;
  const Oracle recording = [&seen](const Example& example, const AttributeSet& given) {
    EXPECT_EQ(given.attributes[1].type, ATTR_BOOLEAN);
    seen.push_back({example.values[0].missing, example.values[1].missing, example.values[3].missing});
    return 0;
  };
  Oracle oracle = view_oracle(view, attributes, recording);
  oracle(recoded.examples[0], view.attributes);
  oracle(recoded.examples[1], view.attributes);
  EXPECT_EQ(seen, (std::vector<std::vector<int>>{{1, 1, 1}, {0, 0, 0}}));
  // The example handed in is not changed.
  EXPECT_EQ(recoded.examples[0].values[0].missing, 0);
}

TEST(MissingValuesAsValues, TheTreeTestsForTheMissingValueAndSamplesWithIt) {
  const AttributeSet attributes = mixed_problem();
  struct Case {
    SplitSearch split_search;
    bool block;
    const char* listing;
  };
  // Greedy: the colour's four-way test; beam: an m-of-n test on "?"; the
  // block form of the oracle sees the missing values too.
  const Case cases[] = {
      {SEARCH_GREEDY, false, "colour = red: false"},
      {SEARCH_BEAM, false, "1 of {colour=?}: true"},
      {SEARCH_BEAM, true, "1 of {colour=?}: true"},
  };
  for (const Case& c : cases) {
    ExampleSet training = colour_training_set();
    ExampleSet test = mixed_examples({{kMissing, 0, 1, 0.5, 1}, {0, 1, 0, 0.5, 0}, {kMissing, 1, 1, 0.0, 1}});
    const ExampleSet empty;
    AttributeSet own = mixed_problem();
    determine_attribute_distributions(own, training, unit_weights(training));
    RandomState random;
    CapturedOutput output;
    const InductionOptions options = extraction_options(c.split_search, MISSING_AS_VALUE);
    TextObserver observer(output.file());
    const std::vector<float> weights = unit_weights(training);
    GrownTree grown = extract_tree_with_missing_values({own, training, weights, test, empty},
                                                       colour_oracle_in_force(c.block), options, random, observer);
    ASSERT_TRUE(grown.view.has_value());
    ASSERT_FALSE(grown.tree->is_leaf);
    CapturedOutput listing;
    print_subtree(listing.file(), grown.tree.get(), grown.view->attributes, 0);
    const std::string text = listing.text();
    EXPECT_NE(text.find(c.listing), std::string::npos) << text;
    // The "?" branch is reached by the examples with the colour missing and
    // by samples drawn with "?", which the oracle labels good.
    const TreeNode* missing_leaf = nullptr;
    for (const auto& child : grown.tree->children) {
      if (child->is_leaf && child->majority_class == 1) missing_leaf = child.get();
    }
    ASSERT_NE(missing_leaf, nullptr) << text;
    EXPECT_FLOAT_EQ(missing_leaf->class_weight[1], 12.0f) << text;
    EXPECT_EQ(missing_leaf->class_weight[0], 0.0f) << text;
    EXPECT_GT(missing_leaf->sample_class_count[1], 0.0f) << text;
    EXPECT_EQ(missing_leaf->sample_class_count[0], 0.0f) << text;
    // Test examples with the colour missing follow the "?" branch.
    CountMatrix matrix = new_count_matrix(2);
    measure_grown_tree(*grown.tree, grown.view, test, attributes, options, colour_missing_oracle(), matrix);
    EXPECT_EQ(matrix_correct(matrix), 3);
    // The training set carries the oracle's labels.
    for (const Example& example : training.examples) {
      EXPECT_EQ(example.oracle_pending, 0);
      EXPECT_EQ(example.oracle_class, example.values[0].missing != 0 ? 1 : 0);
    }
  }
}

TEST(MissingValuesAsValues, FractionalRoutingCannotTellAMissingValue) {
  ExampleSet training = colour_training_set();
  const ExampleSet empty;
  AttributeSet own = mixed_problem();
  determine_attribute_distributions(own, training, unit_weights(training));
  RandomState random;
  CapturedOutput output;
  const InductionOptions options = extraction_options(SEARCH_GREEDY, MISSING_FRACTIONAL);
  TextObserver observer(output.file());
  const std::vector<float> weights = unit_weights(training);
  GrownTree grown = extract_tree_with_missing_values({own, training, weights, empty, empty},
                                                     colour_oracle_in_force(false), options, random, observer);
  EXPECT_FALSE(grown.view.has_value());
  const ExampleSet test = mixed_examples({{kMissing, 0, 1, 0.5, 1}, {kMissing, 1, 0, 0.0, 1}});
  CountMatrix matrix = new_count_matrix(2);
  measure_grown_tree(*grown.tree, grown.view, test, own, options, colour_missing_oracle(), matrix);
  EXPECT_EQ(matrix_correct(matrix), 0);
}

}  // namespace
}  // namespace silvix
