/*
 * Runs one tree extraction from start to finish around a single Extraction object, which carries
 * the copied options, the candidate tests, the constraint table and a pointer to the root.
 * Relabelling comes before the candidates are made and the tree is grown, so both see the oracle's
 * labels. grow_best_first does the growing; simplify_tree then collapses the finished tree between
 * two counts, so the result holds both sizes.
 */
#include "growth/driver.h"

#include <cmath>
#include <limits>

#include "core/error.h"
#include "growth/extraction.h"
#include "growth/growth.h"
#include "sampling/sampler.h"
#include "search/candidates.h"
#include "tree/constraints.h"
#include "tree/node.h"
#include "tree/printing.h"
#include "tree/split.h"

namespace silvix {

void set_min_estimation_count(const ExampleSet& training_set, InductionOptions& options) {
  const double count =
      std::trunc(static_cast<double>(training_set.count) * static_cast<double>(options.min_estimation_fraction));
  // The range checks come before the cast, because converting a NaN or an out-of-range double to
  // int32_t is undefined. For 10 examples and a fraction of 0.25 the product 2.5 truncates to 2.
  if (std::isnan(count)) {
    options.min_estimation_count = 0;
  } else if (count <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    options.min_estimation_count = std::numeric_limits<int32_t>::min();
  } else if (count >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    options.min_estimation_count = std::numeric_limits<int32_t>::max();
  } else {
    options.min_estimation_count = static_cast<int32_t>(count);
  }
}

void simplify_tree(TreeNode& node) {
  if (node.is_leaf) return;
  bool collapse = true;
  for (auto& child : node.children) {
    if (!child) {
      collapse = false;
      continue;
    }
    // Children go first, so one that collapses here counts as a leaf in the next check, and a
    // whole subtree of one class folds up to its top. An empty child slot blocks the collapse.
    simplify_tree(*child);
    if (!child->is_leaf || child->majority_class != node.majority_class) collapse = false;
  }
  if (collapse) collapse_node(node);
}

ExtractionResult extract_tree(const ExtractionProblem& problem, const OracleInForce& oracle,
                              const InductionOptions& settings, RandomState& random, ExtractionObserver& observer) {
  const AttributeSet& attributes = problem.attributes;
  ExampleSet& training_set = problem.training_set;
  Extraction extraction(attributes, training_set, problem.training_weights, problem.test_set,
                        problem.validation_set, settings, oracle, random, observer);
  InductionOptions& own = extraction.options;
  if (own.do_sampling && !own.use_oracle) {
    fatal_error(kSystemErrorTitle, "do_sampling and use_oracle disagree");
  }
  if (own.use_oracle) {
    if (!oracle.label) fatal_error("tried to use oracle before one loaded");
    label_with_oracle(training_set, attributes, oracle);
    count_passes(oracle.pass_counts, PASS_TRAINING, training_set.count);
    if (own.do_sampling) set_min_estimation_count(training_set, own);
  }
  extraction.candidates = make_candidate_splits(attributes, extraction.search);
  extraction.constraints = new_constraint_table(attributes.count);

  ExtractionResult result = grow_best_first(extraction, own.tree_size_limit);

  result.sizes.before_simplification = count_tree(result.tree.get());
  observer.tree_size(false, result.sizes.before_simplification);
  simplify_tree(*result.tree);
  result.sizes.after_simplification = count_tree(result.tree.get());
  observer.tree_size(true, result.sizes.after_simplification);

  release_splits(extraction.candidates);
  extraction.root = nullptr;
  return result;
}

}  // namespace silvix
