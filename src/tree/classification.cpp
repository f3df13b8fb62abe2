/*
 * Turns a grown tree's view of examples into class distributions, and tallies the predictions
 * against reference classes. A recursive walk carries a weight down to the leaves and adds their
 * shares to one vector, which the public entry zeroes first. The measures repeat that walk for
 * each example, take the most probable class and count it in a matrix. Fidelity and accuracy
 * differ in where the reference class comes from; both then divide the matrix's diagonal by the
 * size of the set.
 */
#include "tree/classification.h"

#include <algorithm>

#include "core/error.h"
#include "tree/split.h"

namespace silvix {

namespace {

// The weight is the fraction of the example that arrives at this node, 1 at the root. Results are
// added to the distribution, so the caller must have sized and zeroed it.
void distribute_example(const TreeNode& node, const Example& example, double weight,
                        std::vector<double>& distribution) {
  if (!node.is_leaf) {
    if (node.split == nullptr) {
      fatal_error(kSystemErrorTitle, "internal node without a split in tree_class_distribution");
    }
    const int32_t branch = which_branch(*node.split, example);
    if (branch == kUndeterminedBranch) {
      // A weight of 0.5 with fractions 0.6 and 0.4 passes on about 0.3 and 0.2. The share of a
      // null child is dropped, not given to its siblings, so the total can fall below the incoming
      // weight.
      for (size_t i = 0; i < node.children.size() && i < node.branch_fraction.size(); ++i) {
        if (node.children[i] == nullptr) continue;
        distribute_example(*node.children[i], example,
                           weight * static_cast<double>(node.branch_fraction[i]), distribution);
      }
      return;
    }
    if (branch < 0 || static_cast<size_t>(branch) >= node.children.size() ||
        node.children[static_cast<size_t>(branch)] == nullptr) {
      fatal_error(kSystemErrorTitle,
                  format_message("branch %d out of range in tree_class_distribution", branch));
    }
    distribute_example(*node.children[static_cast<size_t>(branch)], example, weight, distribution);
    return;
  }
  // With class weights 3 and 1, samples 0 and 4, and n at 8, a weight of 1 adds 3/8 and 5/8. A
  // count vector shorter than the distribution reads as zero for the classes it lacks.
  const double n = static_cast<double>(node.total_weight) + static_cast<double>(node.sample_count);
  if (n > 0.0) {
    const size_t classes = distribution.size();
    for (size_t j = 0; j < classes; ++j) {
      const double samples = j < node.sample_class_count.size() ? node.sample_class_count[j] : 0.0;
      const double examples = j < node.class_weight.size() ? node.class_weight[j] : 0.0;
      distribution[j] += weight * (samples + examples) / n;
    }
    return;
  }
  // With n at zero there are no proportions to share out, so the whole weight goes to the majority
  // class, checked first because it serves as an index.
  if (node.majority_class < 0 || static_cast<size_t>(node.majority_class) >= distribution.size()) {
    fatal_error(kSystemErrorTitle, "leaf without a class in tree_class_distribution");
  }
  distribution[static_cast<size_t>(node.majority_class)] += weight;
}

// The result refers to one of the two arguments, so `own` must live in the caller as long as the
// matrix is used.
CountMatrix& matrix_or_own(CountMatrix* given, CountMatrix& own, int32_t class_count) {
  if (given != nullptr) return *given;
  own = new_count_matrix(class_count);
  return own;
}

double diagonal_share(const CountMatrix& matrix, const ExampleSet& examples) {
  if (examples.count <= 0) return 0.0;
  return static_cast<double>(matrix_correct(matrix)) / static_cast<double>(examples.count);
}

}  // namespace

void tree_class_distribution(const TreeNode& root, const Example& example,
                             const AttributeSet& attributes, std::vector<double>& distribution) {
  distribution.assign(static_cast<size_t>(attributes.class_count), 0.0);
  distribute_example(root, example, 1.0, distribution);
}

int32_t most_probable_class(const AttributeSet& attributes,
                            const std::vector<double>& distribution) {
  int32_t best = 0;
  const int32_t classes =
      std::min<int32_t>(attributes.class_count, static_cast<int32_t>(distribution.size()));
  for (int32_t j = 1; j < classes; ++j) {
    // The strict comparison keeps the lowest index on ties; an empty distribution yields class 0.
    if (distribution[j] > distribution[best]) best = j;
  }
  return best;
}

namespace {

// classify_using_tree with the oracle that answers for examples still waiting
// for their label (none: every example is labelled or counts its own class).
void classify_against(const TreeNode& root, const ExampleSet& examples, const AttributeSet& attributes,
                      bool use_oracle, const Oracle* oracle, CountMatrix& matrix) {
  if (attributes.attributes[attributes.class_index].type == ATTR_VECTOR) {
    fatal_error(kLowercaseSystemErrorTitle, "tried to use classify_using_tree for class vectors");
  }
  if (matrix.size < attributes.class_count) {
    fatal_error(kSystemErrorTitle, "count matrix too small in classify_using_tree");
  }
  std::vector<double> distribution;
  for (int32_t i = 0; i < examples.count; ++i) {
    const Example& example = examples.examples[static_cast<size_t>(i)];
    // A null oracle pointer selects the overload that takes none.
    const int32_t reference = oracle != nullptr ? example_class(example, attributes, use_oracle, *oracle)
                                                : example_class(example, attributes, use_oracle);
    if (reference < 0 || reference >= attributes.class_count) {
      fatal_error(kSystemErrorTitle,
                  format_message("class %d out of range in classify_using_tree", reference));
    }
    // One vector serves all examples, since this call zeroes it again.
    tree_class_distribution(root, example, attributes, distribution);
    const int32_t predicted = most_probable_class(attributes, distribution);
    ++matrix.at(predicted, reference);
  }
}

}  // namespace

void classify_using_tree(const TreeNode& root, const ExampleSet& examples,
                         const AttributeSet& attributes, bool use_oracle, CountMatrix& matrix) {
  classify_against(root, examples, attributes, use_oracle, nullptr, matrix);
}

double tree_fidelity(const TreeNode& root, const ExampleSet& examples,
                     const AttributeSet& attributes, const Oracle& oracle, CountMatrix* matrix) {
  if (!oracle) fatal_error(kSystemErrorTitle, "tree_fidelity called without an oracle");
  CountMatrix own;
  CountMatrix& counts = matrix_or_own(matrix, own, attributes.class_count);
  classify_against(root, examples, attributes, true, &oracle, counts);
  return diagonal_share(counts, examples);
}

double tree_accuracy(const TreeNode& root, const ExampleSet& examples,
                     const AttributeSet& attributes, CountMatrix* matrix) {
  CountMatrix own;
  CountMatrix& counts = matrix_or_own(matrix, own, attributes.class_count);
  classify_using_tree(root, examples, attributes, false, counts);
  return diagonal_share(counts, examples);
}

}  // namespace silvix
