/*
 * Turns the attribute set and a node's training examples into the list of tests the node may
 * choose from. make_candidate_splits builds the tests that need no examples, and
 * add_threshold_splits puts freshly made threshold tests in front of them, one batch per real
 * attribute. Both public threshold functions go through rising_thresholds, which gives one
 * attribute's tests from low to high, and reverse them on the way into the list. path_tests and
 * drop_used_tests then take out tests already made on the way to the node. They compare addresses,
 * so they depend on lists sharing split objects instead of copying them.
 */
#include "search/candidates.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "core/random.h"
#include "search/sorted_examples.h"
#include "tree/node.h"
#include "tree/split.h"

namespace silvix {

namespace {

// One training example at the node: its value of the attribute and its own class.
struct ValueClass {
  float value;
  int32_t klass;
};

// Ascending order of values with NaN after every number, so that the order is
// a strict weak ordering whatever the data holds.
bool value_before(const ValueClass& a, const ValueClass& b) {
  const bool a_nan = std::isnan(a.value);
  const bool b_nan = std::isnan(b.value);
  if (a_nan || b_nan) return !a_nan && b_nan;
  return compare_reals(a.value, b.value) < 0;
}

// Must agree with value_before on which values are equivalent. NaN matches NaN here, so all NaN
// values form one group at the end of the sorted pairs.
bool same_value(float a, float b) {
  const bool a_nan = std::isnan(a);
  const bool b_nan = std::isnan(b);
  if (a_nan || b_nan) return a_nan && b_nan;
  return compare_reals(a, b) == 0;
}

SplitPtr make_threshold_split(const AttributeSet& attributes, int32_t attribute, float threshold) {
  std::shared_ptr<Split> split = make_split(SPLIT_REAL, 2, attributes);
  split->attribute = attribute;
  split->threshold = threshold;
  return split;
}

// Has to run before rising_thresholds, which reads weights[i] with no bounds check. Extra weights
// beyond the example count are accepted and ignored.
void check_weights(const ExampleSet& examples, const std::vector<float>& weights) {
  if (weights.size() < static_cast<size_t>(examples.count)) {
    fatal_error(kSystemErrorTitle, "weight vector shorter than the example set");
  }
}

// The threshold tests of one real attribute in rising order of threshold.
void rising_thresholds(const AttributeSet& attributes, const ExampleSet& examples,
                       const std::vector<float>& weights, int32_t attribute, SplitList& rising,
                       const std::vector<int32_t>* reached, const SortedExamples* sorted) {
  // With a vector class there is no single class index to compare across values, so the grouping
  // below does not apply. Each example's own value becomes a threshold, with no midpoints and
  // repeated values kept.
  const bool vector_class = attributes.attributes[attributes.class_index].type == ATTR_VECTOR;
  if (vector_class) {
    // One test per example at the node; pushed in front one after the other,
    // so that the list holds them in reverse example order.
    for_each_reached(examples.count, reached, [&](int32_t i) {
      const AttributeValue& value = examples.examples[i].values[attribute];
      if (weights[i] == 0.0f || value.missing != 0) return;
      rising.push_back(make_threshold_split(attributes, attribute, value.real));
    });
    return;
  }

  std::vector<ValueClass> pairs;
  pairs.reserve(reached != nullptr ? reached->size() : static_cast<size_t>(examples.count));
  // The presorted columns are used only when they cover exactly the reached examples. Otherwise
  // the pairs are collected and sorted here. Both ways must yield the same order, because it
  // decides which thresholds are made.
  if (reached != nullptr && sorted != nullptr && holds_column(*sorted, attribute) &&
      sorted->example_count == reached->size()) {
    // The examples at the node in the order the sort below gives them.
    const SortedColumn& column = sorted->columns[static_cast<size_t>(attribute)];
    // Column entries are positions within the reached list, not example numbers, so they are
    // translated before the example is read.
    auto example_at = [&](int32_t c) -> const Example& {
      return examples.examples[reached_index(reached, c, examples.count)];
    };
    for (size_t k = 0; k < column.cases.size(); ++k) {
      pairs.push_back({column.values[k], example_at(column.cases[k]).values[attributes.class_index].index});
    }
    // NaN values are kept apart from the sorted column and go last, where value_before would put
    // them.
    for (int32_t c : column.not_a_number) {
      const Example& example = example_at(c);
      pairs.push_back({example.values[attribute].real, example.values[attributes.class_index].index});
    }
  } else {
    for_each_reached(examples.count, reached, [&](int32_t i) {
      const Example& example = examples.examples[i];
      const AttributeValue& value = example.values[attribute];
      if (weights[i] == 0.0f || value.missing != 0) return;
      pairs.push_back({value.real, example.values[attributes.class_index].index});
    });
    // Stable: equal values keep the example order.
    std::stable_sort(pairs.begin(), pairs.end(), value_before);
  }

  constexpr int32_t kMixed = -1;
  size_t start = 0;
  // Walks groups of equal values and puts a threshold between neighbouring groups unless the class
  // stays the same. With values 1, 2 and 4 of classes A, A and B, nothing is made between 1 and 2,
  // and the step from 2 to 4 gives the threshold 3.
  while (start < pairs.size()) {
    size_t end = start + 1;
    int32_t group_class = pairs[start].klass;
    while (end < pairs.size() && same_value(pairs[end].value, pairs[start].value)) {
      if (pairs[end].klass != group_class) group_class = kMixed;
      ++end;
    }
    // The last group has no right neighbour, so g distinct values give at most g - 1 thresholds.
    // One value or no pairs at all gives none.
    if (end == pairs.size()) break;
    // The next group is represented by its first pair, so the order among equal values matters,
    // not just the order of the values.
    const bool same_class_across = group_class != kMixed && pairs[end].klass == group_class;
    if (!same_class_across) {
      const float threshold = (pairs[start].value + pairs[end].value) * 0.5f;
      rising.push_back(make_threshold_split(attributes, attribute, threshold));
    }
    start = end;
  }
}

}  // namespace

SplitList make_candidate_splits(const AttributeSet& attributes, const SearchSettings& options) {
  // Built from the head: the splits of the lowest-numbered attribute first.
  SplitList list;
  for (int32_t a = 0; a < attributes.count; ++a) {
    if (a == attributes.class_index) continue;
    const Attribute& attribute = attributes.attributes[a];
    if (attribute.type == ATTR_NOMINAL) {
      if (options.split_search == SEARCH_BEAM) {
        // Counts down so that the highest value heads the attribute's tests: three values give
        // tests for 2, 1 and 0. List order breaks ties, so reversing the loop could change which
        // test wins.
        for (int32_t v = attribute.value_count - 1; v >= 0; --v) {
          std::shared_ptr<Split> split = make_split(SPLIT_VALUE, 2, attributes);
          split->attribute = a;
          split->value = v;
          split->is_boolean = false;
          list.push_back(std::move(split));
        }
      } else {
        std::shared_ptr<Split> split = make_split(SPLIT_NOMINAL, attribute.value_count, attributes);
        split->attribute = a;
        list.push_back(std::move(split));
      }
    } else if (attribute.type == ATTR_BOOLEAN) {
      std::shared_ptr<Split> split = make_split(SPLIT_VALUE, 2, attributes);
      split->attribute = a;
      split->value = 1;
      // More than a label: build_used_structure bars an attribute whose path holds a value test
      // with this flag, while a test without it only marks its one value.
      split->is_boolean = true;
      list.push_back(std::move(split));
    }
  }
  return list;
}

void threshold_splits(const AttributeSet& attributes, const ExampleSet& examples, const std::vector<float>& weights,
                      const SearchSettings& /*options*/, int32_t attribute, SplitList& list) {
  check_weights(examples, weights);
  SplitList rising;
  // Without a reached list, the examples of zero weight are skipped one by one during the scan.
  rising_thresholds(attributes, examples, weights, attribute, rising, nullptr, nullptr);
  // Each new split goes in front, so the highest threshold ends at the head.
  list.insert(list.begin(), rising.rbegin(), rising.rend());
}

SplitList add_threshold_splits(const AttributeSet& attributes, const ExampleSet& examples,
                               const std::vector<float>& weights, const SearchSettings& /*options*/,
                               const SplitList& fixed, const std::vector<int32_t>* reached,
                               const SortedExamples* sorted) {
  check_weights(examples, weights);
  SplitList list;
  SplitList rising;
  for (int32_t a = 0; a < attributes.count; ++a) {
    if (a == attributes.class_index || attributes.attributes[a].type != ATTR_REAL) continue;
    // The buffer is shared by all real attributes, so it is emptied first or earlier thresholds
    // would be added again.
    rising.clear();
    rising_thresholds(attributes, examples, weights, a, rising, reached, sorted);
    list.insert(list.end(), rising.rbegin(), rising.rend());
  }
  list.insert(list.end(), fixed.begin(), fixed.end());
  return list;
}

// The node's own test is not included, and the root yields an empty list. The pointers own
// nothing, so they hold only while the ancestors keep their splits.
std::vector<const Split*> path_tests(const TreeNode& node) {
  std::vector<const Split*> used;
  for (const TreeNode* n = &node; n->parent != nullptr; n = n->parent) used.push_back(n->parent->split.get());
  return used;
}

void drop_used_tests(SplitList& list, const std::vector<const Split*>& used) {
  if (used.empty()) return;
  // Compares identity, not content. Fixed tests are shared between node lists and so are
  // recognised, while a new threshold test equal to an ancestor's is a different object and stays.
  std::erase_if(list, [&](const SplitPtr& split) {
    return std::find(used.begin(), used.end(), split.get()) != used.end();
  });
}

}  // namespace silvix
