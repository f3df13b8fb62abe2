// Splits and m-of-n conditions built by hand, for the tests of every layer
// that reads them.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "data/model.h"
#include "tree/model.h"
#include "tree/split.h"

namespace silvix::testing {

// attribute <= threshold (branch 0) or above it (branch 1).
inline std::shared_ptr<Split> real_split(const AttributeSet& attributes, int32_t attribute, float threshold) {
  std::shared_ptr<Split> split = make_split(SPLIT_REAL, 2, attributes);
  split->attribute = attribute;
  split->threshold = threshold;
  return split;
}

// attribute = value (branch 0) or not (branch 1); a boolean attribute makes a
// boolean test.
inline std::shared_ptr<Split> value_split(const AttributeSet& attributes, int32_t attribute, int32_t value) {
  std::shared_ptr<Split> split = make_split(SPLIT_VALUE, 2, attributes);
  split->attribute = attribute;
  split->value = value;
  split->is_boolean = attributes.attributes[attribute].type == ATTR_BOOLEAN;
  return split;
}

// A split of the given kind on one attribute with no further fields set.
inline std::shared_ptr<Split> attribute_split(const AttributeSet& attributes, SplitKind kind, int32_t attribute,
                                int32_t branch_count) {
  std::shared_ptr<Split> split = make_split(kind, branch_count, attributes);
  split->attribute = attribute;
  return split;
}

// The m-of-n condition x <= threshold, or x > threshold when `greater`.
inline MofNCondition real_condition(int32_t attribute, float threshold, bool greater) {
  MofNCondition condition;
  condition.attribute = attribute;
  condition.kind = ATTR_REAL;
  condition.threshold = threshold;
  condition.greater = greater;
  return condition;
}

// The m-of-n condition attribute = value, of the given kind.
inline MofNCondition value_condition(int32_t attribute, int32_t value, AttributeType kind = ATTR_NOMINAL) {
  MofNCondition condition;
  condition.attribute = attribute;
  condition.kind = kind;
  condition.value = value;
  return condition;
}

// The same, of the attribute's own kind.
inline MofNCondition value_condition(const AttributeSet& attributes, int32_t attribute, int32_t value) {
  return value_condition(attribute, value, attributes.attributes[attribute].type);
}

// At least m of the conditions hold (branch 0), or fewer (branch 1).
inline std::shared_ptr<Split> mofn_split(const AttributeSet& attributes, int32_t m, std::vector<MofNCondition> conditions) {
  std::shared_ptr<Split> split = make_split(SPLIT_M_OF_N, 2, attributes);
  split->m = m;
  split->conditions = std::move(conditions);
  return split;
}

}  // namespace silvix::testing
