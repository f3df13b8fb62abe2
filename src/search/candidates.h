// Candidate tests: every test a node can choose starts here.
//
// The fixed candidates are made once per extraction from the attribute set
// alone: per nominal attribute one multiway test (or, for the beam search, one
// two-way value test per value), per boolean attribute one test for true. The
// threshold tests on real attributes are made afresh for every node from the
// training examples that reach it and stand in front of the fixed candidates.
//
// The order of a list is the tie-break order of split evaluation: element 0 is
// the head. The returned lists hold the only references to the splits they
// make; a list made by add_threshold_splits shares the fixed splits with the
// fixed list, so dropping it releases only the node's threshold splits (and a
// threshold split that a node adopted survives through the node's reference).
#pragma once

#include <cstdint>
#include <vector>

#include "core/options.h"
#include "data/model.h"
#include "tree/model.h"

namespace silvix {

struct SortedExamples;

// The fixed candidate list: the tests of the lowest-numbered attribute first;
// the value tests of one nominal attribute stand with the highest value first.
SplitList make_candidate_splits(const AttributeSet& attributes, const SearchSettings& options);

// A new list: the node's threshold tests (those of the lowest-numbered real
// attribute first) followed by every element of `fixed`, which is left as it
// is. `weights` holds one weight per training example (0: not at the node);
// `reached`, when given, lists in rising order the examples of nonzero weight,
// and `sorted`, when given with it, holds them sorted by the real attributes.
SplitList add_threshold_splits(const AttributeSet& attributes, const ExampleSet& examples,
                               const std::vector<float>& weights, const SearchSettings& options, const SplitList& fixed,
                               const std::vector<int32_t>* reached = nullptr, const SortedExamples* sorted = nullptr);

// The tests a node's path already makes (its ancestors' tests, the parent's
// first): the node may not choose one of them again.
std::vector<const Split*> path_tests(const TreeNode& node);

// Removes the used tests from the list; the rest keep their order.
void drop_used_tests(SplitList& list, const std::vector<const Split*>& used);

// Puts the threshold tests of real attribute `attribute` in front of `list`,
// the highest threshold first.
void threshold_splits(const AttributeSet& attributes, const ExampleSet& examples, const std::vector<float>& weights,
                      const SearchSettings& options, int32_t attribute, SplitList& list);

}  // namespace silvix
