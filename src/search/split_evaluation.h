// Split evaluation: counting a node's cases for candidate tests, scoring the
// tests by gain, gain ratio or the ORT measure (the criterion over the counts
// is in split_criterion.h), and choosing the best one.
//
// NodeCases names what a node shows its candidates: the training examples with
// their weights at the node (an example of weight 0 does not reach it) and,
// when sampling is on, the samples drawn for the node (read from the first in
// order, `count` of them at most). Everything is borrowed; the training
// examples and the samples must already carry their classes (the oracle's
// labels when the oracle is in use), so counting makes no oracle calls.
//
// The tests themselves are never written: counting fills SplitCounts records
// that the caller owns (one per test, reused from test to test where a search
// counts many), and scoring returns the scores. A node's candidate list gets
// a CandidateEvaluation beside it, by list position; a test that the search
// keeps travels with its counts and score as a ScoredSplit.
//
// The counts are the 32-bit sums of the case weights in counting order. When
// every case weighs exactly 1 those sums are exact integers, and the threshold
// tests are then counted by one sweep per real attribute over its sorted
// values (threshold_sweep.h) instead of case by case; the bits are the same.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/options.h"
#include "core/thread_pool.h"
#include "search/split_criterion.h"
#include "data/model.h"
#include "tree/model.h"
#include "tree/split.h"

namespace silvix {

struct SortedColumns;

// The fewest cases at a node for which counting its candidates on several
// threads is worth the hand-over.
inline constexpr size_t kParallelCases = 1000;

struct NodeCases {
  const AttributeSet& attributes;
  // The whole training set, in order.
  const ExampleSet& examples;
  // One weight per training example: the example's share at the node.
  const std::vector<float>& weights;
  // The samples drawn for the node, or none.
  const ExampleSet* samples = nullptr;
  // The training examples of nonzero weight in rising order (reached_examples),
  // or none: then every weight is looked at.
  const std::vector<int32_t>* reached = nullptr;
  // Where the node's cases sorted by a real attribute are kept once sorted,
  // for every count over these cases to reuse; none: each count sorts.
  SortedColumns* sorted_columns = nullptr;
  // The threads the search may count candidates on; none: the calling thread.
  // Only a node of at least `parallel_cases` cases is counted on several
  // threads; counts and choices are the same either way.
  ThreadPool* pool = nullptr;
  size_t parallel_cases = kParallelCases;
};

// Whether counting for a node of `case_count` cases goes on several threads:
// `cases` has threads to spare and at least parallel_cases cases.
bool counts_on_threads(const NodeCases& cases, size_t case_count);

// The cases evaluate_splits counts, in counting order: the training examples
// of positive weight, then the samples that top them up to min_sample. Each
// case's class is taken once, when the list is made. The list borrows the
// examples and stays valid as long as the NodeCases it was made from.
struct NodeCaseList {
  std::vector<const Example*> examples;
  // The first example_count cases are the training examples.
  size_t example_count = 0;
  std::vector<double> weights;
  std::vector<int32_t> classes;
  // The same values by attribute: columns[a][i] is attribute a's value in case i.
  std::vector<std::vector<AttributeValue>> columns;
};
NodeCaseList collect_node_cases(const NodeCases& cases, const SearchSettings& options);

// A test and what one node's search made of it: its counts over the node's
// cases and its score.
struct ScoredSplit {
  SplitPtr test;
  SplitCounts counts;
  float score = 0.0f;
};

// The counts and the scores of a node's candidate list, by list position.
struct CandidateEvaluation {
  std::vector<SplitCounts> counts;
  std::vector<float> scores;
};

// A test to count and the record its counts go to.
struct CountedSplit {
  const Split* test = nullptr;
  SplitCounts* counts = nullptr;
};

// Counts a split over the listed cases when the branch of every case is
// already known: branches[i] is that of list case i. The counts are exactly
// those evaluate_split gives.
void count_split_with_branches(const NodeCases& cases, const NodeCaseList& list,
                               const std::vector<int32_t>& branches, const Split& split,
                               SplitCounts& counts);

// The score of a test with these counts, as evaluate_split gives it.
float score_counted_split(const NodeCases& cases, const SearchSettings& options, const SplitCounts& counts);

// Counts the node's examples (and, with do_sampling and min_sample > 0, samples
// up to min_sample cases in all) for every candidate and scores them. The
// caller leaves out the tests the node may not choose.
// On a node counted on threads the candidates are counted a run of them (or
// an attribute's thresholds) per thread, to the same counts.
CandidateEvaluation evaluate_splits(const NodeCases& cases, const SearchSettings& options, const SplitList& candidates);

// evaluate_splits counting every split case by case in counting order, as the
// sums are defined (evaluate_splits gives the same counts and scores faster).
CandidateEvaluation evaluate_splits_in_case_order(const NodeCases& cases, const SearchSettings& options,
                                                  const SplitList& candidates);

// evaluate_splits on a list holding `split` alone (under gain ratio the average
// is then the split's own gain): fills `counts` and returns the score.
float evaluate_split(const NodeCases& cases, const SearchSettings& options, const Split& split, SplitCounts& counts);

// The position of the best eligible candidate of the list (ties go to the one
// nearer the head), or none when nothing is eligible or the best scores
// exactly 0. `evaluation` holds the candidates' counts and scores.
std::optional<size_t> choose_best_split(const SearchSettings& options, const SplitList& candidates,
                                        const CandidateEvaluation& evaluation, const ExampleSet& examples,
                                        const std::vector<float>& weights,
                                        const std::vector<int32_t>* reached = nullptr);

// evaluate_splits, then choose_best_split: the list's own split with its
// counts and score, or none.
std::optional<ScoredSplit> best_ordinary_split(const NodeCases& cases, const SearchSettings& options,
                                               const SplitList& candidates);

// The counts as the criterion (split_criterion.h) reads them; valid while the
// record is alive and not reset.
BranchCounts split_counts(const SplitCounts& counts);

// True when at least two branches hold a weight that is >= min_objects and > 0.
bool split_has_min_objects(const SplitCounts& counts, double min_objects);

// True when the training examples alone (samples left out) put weight >=
// options.min_objects into at least two branches of the split; an example
// whose branch is undetermined is spread by the split's counted branch shares
// (`counts`). `reached`, when given, lists the examples of nonzero weight.
bool examples_reach_min_objects(const Split& split, const SplitCounts& counts, const ExampleSet& examples,
                                const std::vector<float>& weights, const SearchSettings& options,
                                const std::vector<int32_t>* reached = nullptr);

// examples_reach_min_objects over the training examples of the node's case
// list (those of weight 0 add nothing), where `training_count` is the size of
// the training set; `branches`, when given, holds the split's branch of every
// listed case.
bool listed_examples_reach_min_objects(const Split& split, const SplitCounts& counts, const NodeCaseList& list,
                                       const std::vector<int32_t>* branches, int32_t training_count,
                                       const SearchSettings& options);

// The answer of listed_examples_reach_min_objects for a split of two branches
// when every listed example weighs exactly 1 (counts_are_exact), read from
// how many of them go to branch 0, to branch 1 and to neither, when those
// counts settle it: the sums of the determined examples are then exact and
// the undetermined ones only add to them. None when only the scan can tell.
std::optional<bool> counted_examples_reach_min_objects(const SplitCounts& counts, int64_t branch0, int64_t branch1,
                                                       int64_t undetermined, int32_t training_count,
                                                       const SearchSettings& options);

// The same with the branch of listed case i given by branch_of(i), asked for
// in list order and only as far as the check needs.
template <typename BranchOf>
bool listed_cases_reach_min_objects(const SplitCounts& counts, const NodeCaseList& list, int32_t training_count,
                                    const SearchSettings& options, BranchOf branch_of) {
  // The sums only grow and the test is monotone in them, so checking them
  // before the first example and after each one of positive weight (in
  // training order) answers as the check after every training example does.
  if (training_count <= 0) return false;
  const double min_objects = options.min_objects;
  const double determined = static_cast<double>(counts.total_weight) - counts.undetermined_weight;
  const size_t branch_count = static_cast<size_t>(counts.branch_count > 0 ? counts.branch_count : 0);
  constexpr size_t kInline = 8;
  float inline_sums[kInline] = {};
  std::vector<float> more_sums;
  float* sums = inline_sums;
  if (branch_count > kInline) {
    more_sums.assign(branch_count, 0.0f);
    sums = more_sums.data();
  }
  auto enough = [&]() {
    int32_t reached = 0;
    for (size_t j = 0; j < branch_count; ++j) {
      if (sums[j] >= min_objects) ++reached;
    }
    return reached >= 2;
  };
  if (enough()) return true;
  for (size_t i = 0; i < list.example_count; ++i) {
    const float weight = static_cast<float>(list.weights[i]);
    const int32_t branch = branch_of(i);
    if (branch == kUndeterminedBranch) {
      if (determined != 0.0) {
        for (size_t j = 0; j < branch_count; ++j) {
          const double share = static_cast<double>(counts.branch_weight[j]) * weight / determined;
          sums[j] = static_cast<float>(sums[j] + share);
        }
      }
    } else if (branch >= 0 && branch < counts.branch_count) {
      sums[branch] = static_cast<float>(static_cast<double>(sums[branch]) + weight);
    }
    if (enough()) return true;
  }
  return false;
}

// Eligibility of a counted candidate for choice or for the beam: enough
// weight in two branches, and with do_sampling enough training weight too.
bool split_is_eligible(const Split& split, const SplitCounts& counts, const ExampleSet& examples,
                       const std::vector<float>& weights, const SearchSettings& options,
                       const std::vector<int32_t>* reached = nullptr);

// split_is_eligible with the training weight taken over the node's case list.
bool listed_split_is_eligible(const Split& split, const SplitCounts& counts, const NodeCaseList& list,
                              int32_t training_count, const SearchSettings& options);

}  // namespace silvix
