// A node's training examples sorted by each real attribute, handed down the
// tree: the root's examples are sorted once per extraction, and each child's
// lists are a stable filter of its parent's, so no node sorts its examples.
//
// Case i of a node is its i-th reached example (the examples of nonzero weight
// in rising training order), as in the node's case list. A column orders the
// cases as sort_column orders them: numbers by (value, case), so that equal
// values (-0 and +0 among them) keep the case order, and the cases whose value
// is missing or not a number in case order. Filtering keeps that order: the
// examples a child keeps stand in the parent's order, and the child's case
// numbers rise with the parent's. With fractional routing an example may go to
// several children.
//
// The samples a node draws are sorted at the node and merged behind the
// examples of equal value (a sample's case number follows every example's).
#pragma once

#include <cstdint>
#include <vector>

#include "data/model.h"
#include "sampling/distributions.h"
#include "search/threshold_sweep.h"

namespace silvix {

struct SortedExamples {
  // columns[a] holds attribute a's column when sorted[a] is set: every real
  // attribute other than the class.
  std::vector<SortedColumn> columns;
  std::vector<uint8_t> sorted;
  // The cases every column covers: the node's reached examples.
  size_t example_count = 0;
};

// Whether the examples hold attribute `attribute`'s column.
bool holds_column(const SortedExamples& examples, int32_t attribute);

// Sorts the listed examples (`reached`, rising training indices) by every
// real attribute other than the class.
SortedExamples sort_examples(const AttributeSet& attributes, const ExampleSet& examples,
                             const std::vector<int32_t>& reached);

// The children's columns, filtered from the parent's: `reached` lists the
// parent's examples and child_reached[j] child j's, each a rising sublist of
// `reached`.
std::vector<SortedExamples> partition_sorted_examples(const SortedExamples& parent,
                                                      const std::vector<int32_t>& reached,
                                                      const std::vector<std::vector<int32_t>>& child_reached);

// The numbers of every held column, for the local distributions to read
// (none for the attributes without a column).
std::vector<SortedReals> sorted_reals(const SortedExamples& examples);

// The node's cases by `attribute` into `merged`: the examples' column
// (`column`, the first column-covered cases) with the cases after them
// (cases[example_count] on, the samples) sorted and merged in, exactly the
// order sort_column gives over all the cases.
void merge_sample_cases(const SortedColumn& column, const std::vector<const Example*>& cases,
                        size_t example_count, int32_t attribute, SortedColumn& merged);

}  // namespace silvix
