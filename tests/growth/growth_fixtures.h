// Small boolean problems for the growth, expansion and driver tests.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/options.h"
#include "data/model.h"
#include "sampling/distributions.h"

namespace silvix::growth_test {

// Boolean inputs named a, b, c, ... and a boolean class "good".
inline AttributeSet boolean_problem(int inputs) {
  AttributeSet set;
  set.count = inputs + 1;
  set.class_index = inputs;
  set.class_count = 2;
  set.attributes.resize(static_cast<size_t>(set.count));
  for (int i = 0; i < set.count; ++i) {
    Attribute& attribute = set.attributes[i];
    attribute.type = ATTR_BOOLEAN;
    attribute.value_count = 2;
    attribute.name = i == inputs ? std::string("good") : std::string(1, static_cast<char>('a' + i));
  }
  return set;
}

// One example per row: the input values, then the class (0 or 1).
inline ExampleSet boolean_examples(const std::vector<std::vector<int>>& rows) {
  ExampleSet set;
  int number = 0;
  for (const auto& row : rows) {
    Example example;
    example.name = "e" + std::to_string(number++);
    for (int value : row) {
      AttributeValue v;
      v.index = value;
      example.values.push_back(v);
    }
    set.examples.push_back(example);
  }
  set.count = static_cast<int32_t>(set.examples.size());
  return set;
}

// Weight 1 for every example.
inline std::vector<float> unit_weights(const ExampleSet& set) {
  return std::vector<float>(static_cast<size_t>(set.count), 1.0f);
}

// The class is true when at least two of a, b and c are.
inline Oracle two_of_three_oracle() {
  return [](const Example& example, const AttributeSet&) {
    return example.values[0].index + example.values[1].index + example.values[2].index >= 2 ? 1 : 0;
  };
}

// The class is a and b.
inline Oracle conjunction_oracle() {
  return [](const Example& example, const AttributeSet&) {
    return example.values[0].index == 1 && example.values[1].index == 1 ? 1 : 0;
  };
}

// Every combination of `inputs` booleans, classed by the oracle.
inline ExampleSet all_combinations(int inputs, const Oracle& oracle, const AttributeSet& attributes) {
  std::vector<std::vector<int>> rows;
  for (int code = 0; code < (1 << inputs); ++code) {
    std::vector<int> row;
    for (int i = inputs - 1; i >= 0; --i) row.push_back((code >> i) & 1);
    row.push_back(0);
    rows.push_back(row);
  }
  ExampleSet set = boolean_examples(rows);
  for (Example& example : set.examples) {
    example.values[static_cast<size_t>(inputs)].index = oracle(example, attributes);
  }
  return set;
}

// The options an extraction command sets, with a small sample size.
inline InductionOptions extraction_options(SplitSearch split_search) {
  InductionOptions options;
  options.expansion_method = EXPANSION_BEST_FIRST;
  options.split_search = split_search;
  options.do_sampling = true;
  options.use_oracle = true;
  options.stop_test = true;
  options.min_sample = 100;
  return options;
}

}  // namespace silvix::growth_test
