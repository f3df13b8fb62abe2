// Small hand-built problems, examples and trees shared by the tree tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/model.h"
#include "tree/model.h"
#include "support/splits.h"
#include "tree/split.h"

namespace silvix::testing {

// colour {red, green, blue}, size (real), wet (boolean), shape {round, square},
// and the class: nominal {yes, no}, or boolean.
inline AttributeSet mixed_attributes(bool boolean_class = false) {
  AttributeSet set;
  auto add = [&](AttributeType type, std::string name, std::vector<std::string> values) {
    Attribute attribute;
    attribute.type = type;
    attribute.name = std::move(name);
    attribute.value_count = type == ATTR_REAL      ? 1
                            : type == ATTR_BOOLEAN ? 2
                                                   : static_cast<int32_t>(values.size());
    attribute.value_names = std::move(values);
    set.attributes.push_back(std::move(attribute));
  };
  add(ATTR_NOMINAL, "colour", {"red", "green", "blue"});
  add(ATTR_REAL, "size", {});
  add(ATTR_BOOLEAN, "wet", {});
  add(ATTR_NOMINAL, "shape", {"round", "square"});
  if (boolean_class) {
    add(ATTR_BOOLEAN, "good", {});
  } else {
    add(ATTR_NOMINAL, "class", {"yes", "no"});
  }
  set.count = static_cast<int32_t>(set.attributes.size());
  set.class_index = set.count - 1;
  set.class_count = 2;
  return set;
}

// One value of an example: an index (nominal, boolean), a real, or missing.
struct V {
  bool missing = false;
  bool is_real = false;
  int32_t index = 0;
  float real = 0.0f;
};
inline V idx(int32_t i) { return V{false, false, i, 0.0f}; }
inline V real(float r) { return V{false, true, 0, r}; }
inline V missing() { return V{true, false, 0, 0.0f}; }

inline Example make_example(const std::vector<V>& values) {
  Example example;
  for (const V& v : values) {
    AttributeValue value;
    value.missing = v.missing ? 1 : 0;
    if (v.is_real) {
      value.real = v.real;
    } else {
      value.index = v.index;
    }
    example.values.push_back(value);
  }
  return example;
}

inline ExampleSet make_set(std::vector<Example> examples) {
  ExampleSet set;
  set.count = static_cast<int32_t>(examples.size());
  set.examples = std::move(examples);
  return set;
}

// A leaf with the given class weights and sample counts.
inline std::unique_ptr<TreeNode> make_leaf(int32_t majority, std::vector<float> weights,
                                           std::vector<float> samples) {
  auto leaf = std::make_unique<TreeNode>();
  leaf->is_leaf = true;
  leaf->majority_class = majority;
  leaf->total_weight = 0.0f;
  for (float w : weights) leaf->total_weight += w;
  leaf->sample_count = 0.0f;
  for (float s : samples) leaf->sample_count += s;
  leaf->class_weight = std::move(weights);
  leaf->sample_class_count = std::move(samples);
  return leaf;
}

// Makes `node` internal with the split, the children and the fractions.
inline void make_internal(TreeNode& node, SplitPtr split,
                          std::vector<std::unique_ptr<TreeNode>> children,
                          std::vector<float> fractions) {
  node.is_leaf = false;
  node.split = std::move(split);
  for (size_t i = 0; i < children.size(); ++i) {
    children[i]->parent = &node;
    children[i]->branch = static_cast<int32_t>(i);
  }
  node.children = std::move(children);
  node.branch_fraction = std::move(fractions);
}

template <typename... Nodes>
std::vector<std::unique_ptr<TreeNode>> nodes(Nodes&&... items) {
  std::vector<std::unique_ptr<TreeNode>> result;
  (result.push_back(std::forward<Nodes>(items)), ...);
  return result;
}

}  // namespace silvix::testing
