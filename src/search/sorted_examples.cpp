/*
 * Sorts a node's cases by each real attribute other than the class, and passes the columns down to
 * child nodes by filtering them instead of sorting again. A case number is a place in the node's
 * own list of reached examples, so each step down renumbers the cases. For use at a node, the
 * sorted columns can be handed out by attribute or merged with the samples that follow the
 * examples. Inputs that do not fit together end in a fatal error.
 */
#include "search/sorted_examples.h"

#include <algorithm>

#include "core/error.h"

namespace silvix {

namespace {

bool sorted_attribute(const AttributeSet& attributes, int32_t a) {
  return a != attributes.class_index && attributes.attributes[a].type == ATTR_REAL;
}

// Keeps the entries of `list` (parent case numbers) that the child holds,
// renumbered: child_case[p] is parent case p's number in the child, or -1.
void filter_cases(const std::vector<int32_t>& list, const std::vector<int32_t>& child_case,
                  std::vector<int32_t>& kept) {
  // Keeps the order of the list and appends to kept without clearing it, so the caller passes an
  // empty one.
  for (int32_t p : list) {
    const int32_t c = child_case[static_cast<size_t>(p)];
    if (c >= 0) kept.push_back(c);
  }
}

}  // namespace

// The flag, not the column's size, decides: a sorted column may be empty when the node has no
// cases, and an unsorted one is empty too.
bool holds_column(const SortedExamples& examples, int32_t attribute) {
  return attribute >= 0 && static_cast<size_t>(attribute) < examples.sorted.size() &&
         examples.sorted[static_cast<size_t>(attribute)] != 0;
}

// Case numbers follow the order of reached: with {4, 7, 9}, example 7 is case 1. Columns are
// indexed by attribute number, and those of attributes not sorted stay empty.
SortedExamples sort_examples(const AttributeSet& attributes, const ExampleSet& examples,
                             const std::vector<int32_t>& reached) {
  std::vector<const Example*> cases;
  cases.reserve(reached.size());
  for (int32_t i : reached) {
    if (i < 0 || i >= examples.count) fatal_error(kSystemErrorTitle, "reached example out of range");
    cases.push_back(&examples.examples[static_cast<size_t>(i)]);
  }
  SortedExamples sorted;
  sorted.example_count = cases.size();
  sorted.columns.resize(static_cast<size_t>(attributes.count));
  sorted.sorted.assign(static_cast<size_t>(attributes.count), 0);
  for (int32_t a = 0; a < attributes.count; ++a) {
    if (!sorted_attribute(attributes, a)) continue;
    sort_column(cases, a, sorted.columns[static_cast<size_t>(a)]);
    sorted.sorted[static_cast<size_t>(a)] = 1;
  }
  return sorted;
}

// Each child is numbered against the parent on its own, so an example may go to several children
// or to none. The work per child is linear in the parent's cases for each sorted attribute.
std::vector<SortedExamples> partition_sorted_examples(const SortedExamples& parent,
                                                      const std::vector<int32_t>& reached,
                                                      const std::vector<std::vector<int32_t>>& child_reached) {
  if (reached.size() != parent.example_count) {
    fatal_error(kSystemErrorTitle, "sorted examples do not match the node's examples");
  }
  std::vector<SortedExamples> children(child_reached.size());
  std::vector<int32_t> child_case(reached.size());
  for (size_t j = 0; j < child_reached.size(); ++j) {
    const std::vector<int32_t>& own = child_reached[j];
    // Both lists rise, so one walk numbers the parent's cases in the child.
    size_t next = 0;
    // With reached {2, 5, 8, 9} and own {5, 9}, child_case becomes {-1, 0, -1, 1}. Every entry is
    // written, so nothing remains from the child before.
    for (size_t p = 0; p < reached.size(); ++p) {
      if (next < own.size() && own[next] == reached[p]) {
        child_case[p] = static_cast<int32_t>(next++);
      } else {
        child_case[p] = -1;
      }
    }
    // The walk stalls at the first example it cannot match, whether absent from the parent,
    // repeated or out of order, and so leaves next short of the end.
    if (next != own.size()) fatal_error(kSystemErrorTitle, "a child's example is not at its parent");

    SortedExamples& child = children[j];
    child.example_count = own.size();
    child.sorted = parent.sorted;
    child.columns.resize(parent.columns.size());
    for (size_t a = 0; a < parent.columns.size(); ++a) {
      if (a >= parent.sorted.size() || parent.sorted[a] == 0) continue;
      const SortedColumn& from = parent.columns[a];
      SortedColumn& to = child.columns[a];
      const size_t bound = std::min(from.cases.size(), own.size());
      to.values.reserve(bound);
      to.cases.reserve(bound);
      // Filtering in the parent's value order leaves the child sorted, with ties in the same
      // order. Under the numbering {-1, 0, -1, 1}, values {1.5, 2, 3, 7} of cases {3, 0, 1, 2}
      // become {1.5, 3} of cases {1, 0}.
      for (size_t k = 0; k < from.cases.size(); ++k) {
        const int32_t c = child_case[static_cast<size_t>(from.cases[k])];
        if (c < 0) continue;
        to.values.push_back(from.values[k]);
        to.cases.push_back(c);
      }
      filter_cases(from.missing, child_case, to.missing);
      filter_cases(from.not_a_number, child_case, to.not_a_number);
    }
  }
  return children;
}

std::vector<SortedReals> sorted_reals(const SortedExamples& examples) {
  std::vector<SortedReals> reals(examples.columns.size());
  for (size_t a = 0; a < examples.columns.size(); ++a) {
    if (!holds_column(examples, static_cast<int32_t>(a))) continue;
    const SortedColumn& column = examples.columns[a];
    reals[a] = SortedReals{column.values, column.cases};
  }
  return reals;
}

void merge_sample_cases(const SortedColumn& column, const std::vector<const Example*>& cases,
                        size_t example_count, int32_t attribute, SortedColumn& merged) {
  // The column must cover just the first example_count cases, each in one of its three lists; the
  // cases after them are the samples, sorted below.
  if (example_count > cases.size() ||
      column.cases.size() + column.missing.size() + column.not_a_number.size() != example_count) {
    fatal_error(kSystemErrorTitle, "sorted examples do not match the node's cases");
  }
  SortedColumn samples;
  sort_column(cases, attribute, samples, example_count);
  // The old contents go but the storage is reused. merged must not be the same object as column,
  // which is still to be read.
  merged.values.clear();
  merged.cases.clear();
  merged.missing.assign(column.missing.begin(), column.missing.end());
  merged.missing.insert(merged.missing.end(), samples.missing.begin(), samples.missing.end());
  merged.not_a_number.assign(column.not_a_number.begin(), column.not_a_number.end());
  merged.not_a_number.insert(merged.not_a_number.end(), samples.not_a_number.begin(),
                             samples.not_a_number.end());
  // Of equal values the example comes first: its case number is the lower.
  const size_t total = column.values.size() + samples.values.size();
  merged.values.reserve(total);
  merged.cases.reserve(total);
  size_t e = 0;
  for (size_t s = 0; s < samples.values.size(); ++s) {
    const float value = samples.values[s];
    // Takes every example value not above the sample's: examples {1, 3, 3} and samples {2, 3}
    // merge as 1, 2, 3, 3, 3, with the sample's 3 last.
    for (; e < column.values.size() && !(value < column.values[e]); ++e) {
      merged.values.push_back(column.values[e]);
      merged.cases.push_back(column.cases[e]);
    }
    merged.values.push_back(value);
    merged.cases.push_back(samples.cases[s]);
  }
  // What remains lies above every sample; without samples this copies the whole column.
  for (; e < column.values.size(); ++e) {
    merged.values.push_back(column.values[e]);
    merged.cases.push_back(column.cases[e]);
  }
}

}  // namespace silvix
