// Small hand-made problems for the split-selection tests: attribute sets,
// examples written as rows, and counts set by hand.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "data/model.h"
#include "tree/model.h"
#include "support/splits.h"
#include "tree/split.h"

namespace silvix::testing {

struct AttributeShape {
  AttributeType type;
  int32_t value_count;
};

// Attributes in order; the last one is the class.
inline AttributeSet make_attributes(std::initializer_list<AttributeShape> shapes) {
  AttributeSet set;
  for (const AttributeShape& shape : shapes) {
    Attribute attribute;
    attribute.type = shape.type;
    attribute.name = "a" + std::to_string(set.attributes.size());
    attribute.value_count = shape.type == ATTR_REAL ? 1 : shape.type == ATTR_BOOLEAN ? 2 : shape.value_count;
    for (int32_t v = 0; shape.type != ATTR_REAL && v < attribute.value_count; ++v) {
      attribute.value_names.push_back("v" + std::to_string(v));
    }
    set.attributes.push_back(std::move(attribute));
  }
  set.count = static_cast<int32_t>(set.attributes.size());
  set.class_index = set.count - 1;
  set.class_count = set.attributes.back().value_count;
  return set;
}

// One cell of an example row: a number (value index or real) or missing.
struct Cell {
  Cell(double v) : value(v) {}  // NOLINT: rows read best as plain numbers
  Cell(std::nullopt_t) {}       // NOLINT
  std::optional<double> value;
};
inline constexpr std::nullopt_t kMissing = std::nullopt;

inline Example make_example(const AttributeSet& attributes, std::initializer_list<Cell> cells) {
  Example example;
  int32_t i = 0;
  for (const Cell& cell : cells) {
    AttributeValue value;
    if (!cell.value) {
      value.missing = 1;
    } else if (attributes.attributes[i].type == ATTR_REAL) {
      value.real = static_cast<float>(*cell.value);
    } else {
      value.index = static_cast<int32_t>(*cell.value);
    }
    example.values.push_back(value);
    ++i;
  }
  return example;
}

inline ExampleSet make_examples(const AttributeSet& attributes,
                                std::initializer_list<std::initializer_list<Cell>> rows) {
  ExampleSet set;
  for (const auto& row : rows) set.examples.push_back(make_example(attributes, row));
  set.count = static_cast<int32_t>(set.examples.size());
  return set;
}

// Counts set by hand: per branch the class weights, plus undetermined weight.
inline SplitCounts hand_counts(const std::vector<std::vector<float>>& rows, float undetermined = 0.0f) {
  SplitCounts counts;
  reset_split_counts(counts, static_cast<int32_t>(rows.size()),
                     rows.empty() ? 0 : static_cast<int32_t>(rows[0].size()));
  counts.total_weight = undetermined;
  counts.undetermined_weight = undetermined;
  for (size_t b = 0; b < rows.size(); ++b) {
    for (size_t j = 0; j < rows[b].size(); ++j) {
      counts.class_weight(static_cast<int32_t>(b), static_cast<int32_t>(j)) = rows[b][j];
      counts.branch_weight[b] += rows[b][j];
    }
    counts.total_weight += counts.branch_weight[b];
  }
  return counts;
}

}  // namespace silvix::testing
