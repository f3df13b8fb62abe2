// Small builders for the sampling tests: attribute sets, examples, splits and
// trees made by hand.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "data/model.h"
#include "tree/constraints.h"
#include "tree/model.h"
#include "support/splits.h"
#include "tree/split.h"

namespace silvix::testing {

inline Attribute make_attribute(AttributeType type, const std::string& name,
                                std::vector<std::string> value_names = {}) {
  Attribute attribute;
  attribute.type = type;
  attribute.name = name;
  if (type == ATTR_REAL) {
    attribute.value_count = 1;
  } else if (type == ATTR_BOOLEAN) {
    attribute.value_count = 2;
  } else {
    attribute.value_count = static_cast<int32_t>(value_names.size());
    attribute.value_names = std::move(value_names);
  }
  return attribute;
}

// The last attribute is the class.
template <typename... Attributes>
AttributeSet make_attributes(Attributes&&... given) {
  std::vector<Attribute> list;
  (list.push_back(std::forward<Attributes>(given)), ...);
  AttributeSet attributes;
  attributes.count = static_cast<int32_t>(list.size());
  attributes.class_index = attributes.count - 1;
  const Attribute& klass = list.back();
  attributes.class_count = klass.type == ATTR_BOOLEAN ? 2 : klass.value_count;
  attributes.attributes = std::move(list);
  return attributes;
}

// A value written as a number: an index for nominal and boolean attributes,
// the real value for real ones; NaN marks a missing value.
inline Example make_example(const AttributeSet& attributes, const std::vector<double>& values) {
  Example example;
  example.values.resize(static_cast<size_t>(attributes.count));
  for (int32_t a = 0; a < attributes.count; ++a) {
    AttributeValue& value = example.values[a];
    const double v = values[a];
    if (v != v) {
      value.missing = 1;
    } else if (attributes.attributes[a].type == ATTR_REAL) {
      value.real = static_cast<float>(v);
    } else {
      value.index = static_cast<int32_t>(v);
    }
  }
  return example;
}

inline ExampleSet make_examples(const AttributeSet& attributes, const std::vector<std::vector<double>>& rows) {
  ExampleSet set;
  for (const auto& row : rows) set.examples.push_back(make_example(attributes, row));
  set.count = static_cast<int32_t>(set.examples.size());
  return set;
}

// Turns a leaf into an internal node testing `split`, with one new leaf per
// branch; returns the children.
inline std::vector<TreeNode*> expand(TreeNode& node, SplitPtr split) {
  node.is_leaf = false;
  std::vector<TreeNode*> children;
  for (int32_t b = 0; b < split->branch_count; ++b) {
    auto child = std::make_unique<TreeNode>();
    child->parent = &node;
    child->branch = b;
    children.push_back(child.get());
    node.children.push_back(std::move(child));
    node.branch_fraction.push_back(1.0f / static_cast<float>(split->branch_count));
  }
  node.split = std::move(split);
  return children;
}

}  // namespace silvix::testing
