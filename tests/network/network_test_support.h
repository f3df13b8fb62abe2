// Helpers of the network tests: a small attribute set builder and example
// values; the scratch directory for fixture files comes from tests/support.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/model.h"
#include "support/scratch_directory.h"

namespace silvix::testing {

inline Attribute nominal_attribute(const std::string& name, std::vector<std::string> values) {
  Attribute attribute;
  attribute.type = ATTR_NOMINAL;
  attribute.name = name;
  // The count must be taken before the move on the next line, which leaves values empty.
  attribute.value_count = static_cast<int32_t>(values.size());
  attribute.value_names = std::move(values);
  return attribute;
}

inline Attribute real_attribute(const std::string& name) {
  Attribute attribute;
  attribute.type = ATTR_REAL;
  attribute.name = name;
  // value_names stays empty for a real attribute. If it is the last one, make_attributes takes
  // this 1 as the class count.
  attribute.value_count = 1;
  return attribute;
}

inline Attribute boolean_attribute(const std::string& name) {
  Attribute attribute;
  attribute.type = ATTR_BOOLEAN;
  attribute.name = name;
  attribute.value_count = 2;
  return attribute;
}

// An attribute set whose last attribute is the class.
template <typename... Attributes>
AttributeSet make_attributes(Attributes... attributes) {
  AttributeSet set;
  (set.attributes.push_back(std::move(attributes)), ...);
  set.count = static_cast<int32_t>(set.attributes.size());
  set.class_index = set.count - 1;
  // At least one attribute must be given, since back() on an empty vector is undefined. For a
  // nominal class, the class count is the number of its value names: {"a", "b"} gives 2.
  const Attribute& class_attribute = set.attributes.back();
  set.class_count = class_attribute.type == ATTR_BOOLEAN ? 2 : class_attribute.value_count;
  return set;
}

inline AttributeValue index_value(int32_t index) {
  AttributeValue value;
  // Only index is set; the other fields, the missing flag among them, keep their defaults.
  value.index = index;
  return value;
}

inline AttributeValue real_value(float real) {
  AttributeValue value;
  value.real = real;
  return value;
}

inline AttributeValue missing_value() {
  AttributeValue value;
  // Only the flag is set, so index and real hold defaults that stand for no value.
  value.missing = 1;
  return value;
}

inline Example make_example(std::vector<AttributeValue> values) {
  Example example;
  example.values = std::move(values);
  return example;
}

}  // namespace silvix::testing
