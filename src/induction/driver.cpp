/*
 * Runs one extraction from the training set to the simplified tree. The training examples are
 * relabelled before their classes are counted, and the extraction's own options, candidate tests
 * and constraint table are filled in before grow_best_first uses them. The finished tree is
 * counted, simplified in place and counted again, and then passes to the caller.
 */
#include "induction/driver.h"

#include <cmath>
#include <limits>

#include "core/error.h"
#include "induction/candidates.h"
#include "induction/extraction.h"
#include "induction/growth.h"
#include "sampling/sampler.h"
#include "tree/constraints.h"
#include "tree/node.h"
#include "tree/printing.h"
#include "tree/split.h"

namespace silvix {

// The product is clamped while it is still a double, because converting NaN or an out-of-range
// double to int32_t is undefined. For example, 250 examples at a fraction of 0.25 give 62.5, which
// becomes 62.
void set_min_estimation_count(const ExampleSet& training_set, InductionOptions& options) {
  const double count =
      std::trunc(static_cast<double>(training_set.count) * static_cast<double>(options.min_estimation_fraction));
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

// Children are simplified first, so a child that has just collapsed counts as a leaf here and a
// collapse can travel up to the root.
void simplify_tree(TreeNode& node) {
  if (node.is_leaf) return;
  bool collapse = true;
  for (auto& child : node.children) {
    if (!child) {
      // A missing child rules out collapsing this node, but the loop goes on so that the remaining
      // subtrees are still simplified.
      collapse = false;
      continue;
    }
    simplify_tree(*child);
    if (!child->is_leaf || child->majority_class != node.majority_class) collapse = false;
  }
  if (collapse) collapse_node(node);
}

void print_simplification_heading(std::FILE* out, bool after) {
  std::fprintf(out, after ? "AFTER SIMPLIFICATION:\n" : "\nBEFORE SIMPLIFICATION:\n");
}

std::unique_ptr<TreeNode> extract_tree(const AttributeSet& attributes, ExampleSet& training_set,
                                       const std::vector<float>& training_weights, const ExampleSet& test_set,
                                       const ExampleSet& validation_set, const InductionOptions& options,
                                       const OracleInForce& oracle, RandomState& random,
                                       const std::string& progress_path, std::FILE* out,
                                       std::FILE* progress_stream) {
  Extraction extraction(attributes, training_set, training_weights, test_set, validation_set, options, oracle,
                        random, out);
  extraction.progress_stream = progress_stream;
  InductionOptions& own = extraction.options;
  if (own.do_sampling && !own.use_oracle) {
    fatal_error(kSystemErrorTitle, "do_sampling and use_oracle disagree");
  }
  if (own.use_oracle) {
    if (!oracle.label) fatal_error("tried to use oracle before one loaded");
    label_with_oracle(training_set, attributes, oracle);
    count_passes(oracle.pass_counts, PASS_TRAINING, training_set.count);
    // This must come before growth, which compares the root's weight with the count to decide on
    // local distributions.
    if (own.do_sampling) set_min_estimation_count(training_set, own);
  }
  extraction.candidates = make_candidate_splits(attributes, own);
  extraction.constraints = new_constraint_table(attributes.count);

  std::unique_ptr<TreeNode> root = grow_best_first(extraction, own.tree_size_limit, progress_path);

  print_simplification_heading(out, false);
  print_tree_counts(out, root.get(), attributes);
  simplify_tree(*root);
  print_simplification_heading(out, true);
  print_tree_counts(out, root.get(), attributes);

  release_splits(extraction.candidates);
  // The extraction holds a plain pointer to the root, while the owning pointer goes to the caller.
  extraction.root = nullptr;
  return root;
}

}  // namespace silvix
