// Node expansion: splitting one leaf taken from the node queue.
//
// expand_node adds the node's threshold tests to the fixed candidates, lets
// the m-of-n search (split_search 1) or the ordinary split selection choose a
// test, and, when one is chosen, makes the node internal with one child per
// branch. Each child gets its share of the training examples, its class
// counts, its local distributions and its samples (with sampling on), and is
// then either a final leaf or queued by priority.
//
// Preconditions: the extraction's constraint table describes the path to the
// node (growth pushes it), and the node is not offered the path's tests; when
// the node was sampled, the extraction's sample pool holds its samples. The
// fixed candidate list is the same before and after every expansion; a chosen
// threshold test survives through the node's reference.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "growth/extraction.h"
#include "growth/queue.h"
#include "search/split_evaluation.h"
#include "tree/model.h"
#include "tree/node.h"

namespace silvix {

// The distributions sampling uses for the node: its own or its nearest
// ancestor's with local distributions, none (the global ones) otherwise.
const DistributionTable* node_sampling_distributions(const Extraction& extraction, const TreeNode& node);

// The shortfall of the node's training weight below min_sample:
// min_sample - trunc(total_weight); 0 or less means no samples are needed.
int32_t sample_shortfall(const TreeNode& node, const InductionOptions& options);

// The number of samples the node is to get: its shortfall, or none when no
// sample can pass the tests on its path (path_can_be_sampled); such a node
// grows from the examples that reach it, like one that meets min_sample.
int32_t node_sample_request(Extraction& extraction, const TreeNode& node);

// Fills the sample pool with `count` samples for the node (nothing when
// count <= 0).
void draw_node_samples(Extraction& extraction, const TreeNode& node, int32_t count);

// Splits the leaf or leaves it a leaf; queues the children that may be split
// later, each with its share of the examples. `weights` is the node's example
// weight vector; `examples`, when given, is the node's share as the queue held
// it (its reached examples, their weights as in `weights`, their sorted
// columns): the node then reads the examples only through it, sorts nothing,
// and releases its sorted columns once it is split. Returns the chosen test's
// score, or none when no test was chosen. The node keeps the test alone; its
// counts give the branch fractions and are dropped.
std::optional<float> expand_node(Extraction& extraction, TreeNode& node, const std::vector<float>& weights,
                                 NodeQueue& queue, LeafExamples* examples = nullptr);

// Counts the `count` samples just drawn for the node into its sample counts
// and takes the majority class again over examples and samples.
void count_node_samples(Extraction& extraction, TreeNode& node, int32_t count);

// count_node_samples for samples held in another sampler.
void count_sampler_samples(const Extraction& extraction, TreeNode& node, Sampler& sampler, int32_t count);

// The draws the sampled purity test still needs at the node before it can
// call the node pure: -1 when the test is false without drawing (no oracle,
// or the node is not pure), 0 when it is true without drawing.
int64_t purity_draws_needed(const Extraction& extraction, const TreeNode& node);

// Counts one sample of the purity test, of class `klass`, into the node;
// false when the node is no longer pure. Fatal for a class outside the node's.
bool count_purity_sample(TreeNode& node, int32_t klass);

// The priority a new child is queued with, or 0 when it is a final leaf
// (too few cases to split, pure, or nothing to get wrong); the purity test
// is left to the caller.
double queue_priority(const TreeNode& child, const InductionOptions& options);

// The node's best test, or none: its threshold tests and the fixed ones,
// less those its path already makes, searched (beam or single attribute, as
// the settings say) on the examples `reached` with their `weights` (spread
// by example), their sorted columns when given, and the node's `samples`
// when given; `constraints` describe its path, `observer` hears the search.
std::optional<ScoredSplit> choose_node_test(const Extraction& extraction, const TreeNode& node,
                                            const std::vector<float>& weights, const std::vector<int32_t>& reached,
                                            SortedExamples* sorted, const ExampleSet* samples,
                                            const ConstraintTable& constraints, SearchObserver& observer);

// With local distributions, a child of at least min_estimation_count cases
// gets its own, estimated from its examples (`weights` spread by example,
// `reached`, their sorted columns) under its path's `constraints`, from the
// nearest ancestor's; any other child is left as it is.
void estimate_local_distributions(const Extraction& extraction, TreeNode& child, const std::vector<float>& weights,
                                  const ConstraintTable& constraints, const std::vector<int32_t>& reached,
                                  const SortedExamples& sorted);

// Each branch's share of the node's examples and their sorted columns.
struct ChildShares {
  std::vector<BranchShare> shares;
  std::vector<SortedExamples> sorted;
};

// Makes the leaf internal with the chosen test: its branch fractions from the
// test's counts and one empty child per branch (parent, branch, expansion
// order -1). Hands back each branch's share of the node's `reached` examples
// (`weights` spread by example) and, when `sorted` is given, their sorted
// columns filtered from it, which are then released.
ChildShares split_node(Extraction& extraction, TreeNode& node, const ScoredSplit& chosen,
                       const std::vector<float>& weights, const std::vector<int32_t>& reached,
                       SortedExamples* sorted);

// True when the node is to stay a leaf because samples keep confirming its
// single class: it already holds enough cases of one class, or further
// samples, drawn one at a time, reach that number without another class
// turning up. The samples it draws stay counted in the node. False, drawing
// nothing, when no sample can pass the tests on the node's path.
bool sampled_purity_test(Extraction& extraction, TreeNode& node);

// The number of cases of one class that make a node pure at confidence
// stop_z: trunc(stop_z^2 * (1 - stop_epsilon) / stop_epsilon), 532 with the
// defaults; at most kPurityCaseLimit.
int32_t purity_case_count(const InductionOptions& options);

// The most cases the purity test counts: a node's sample count is a 32-bit
// real, which counts single samples exactly only up to 2^24, so beyond it
// further draws would change nothing in the node.
inline constexpr int32_t kPurityCaseLimit = 1 << 24;

// True when stop_z and stop_epsilon ask for more cases than kPurityCaseLimit.
bool purity_case_count_capped(const InductionOptions& options);

}  // namespace silvix
