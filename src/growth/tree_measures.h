// The fidelity and accuracy of a growing tree on one example set, measured
// again after every expansion at the cost of the examples that moved.
//
// A SetMeasures follows one example set through one extraction. The reference
// classes are taken once, the first time each measure is asked for: the
// oracle's for fidelity (an example still waiting for its label is labelled
// then, once, instead of at every measure), the examples' own for accuracy.
// The tree's class for an example is that of classify_using_tree. The leaf
// each example reaches is kept, and after an expansion only the examples at
// the expanded node are routed again, from that node down; an example whose
// branch cannot be determined somewhere on its path is classified through its
// whole class distribution at every measure, as before. The measures equal
// tree_fidelity and tree_accuracy to the bit, and end the run with the same
// errors.
//
// The tree must only grow by expansions reported through node_expanded
// between measures; the set, the attributes and the options are borrowed.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/options.h"
#include "core/oracle.h"
#include "data/model.h"
#include "tree/model.h"

namespace silvix {

struct SetMeasures {
  const ExampleSet* set = nullptr;
  // The reference classes, by example, once taken.
  std::vector<int32_t> oracle_classes;
  bool oracle_ready = false;
  std::vector<int32_t> own_classes;
  bool own_ready = false;
  // The leaf each example reaches; none where a branch is undetermined.
  std::vector<const TreeNode*> leaves;
  bool routed = false;
  // The tree's class by example at the current size.
  std::vector<int32_t> predicted;
  bool predicted_ready = false;
  // The measures at the current size.
  std::optional<double> fidelity;
  std::optional<double> accuracy;
};

SetMeasures new_set_measures(const ExampleSet& set);

// Forgets the measures and routes the examples that reached `node` again
// from it; `node` has just been expanded.
void node_expanded(SetMeasures& measures, const TreeNode& node);

// Forgets the measures of the current size (the leaves' counts changed).
void forget_measures(SetMeasures& measures);

// The share of the set's examples on which tree and oracle agree, and the
// share on which tree and the examples' own classes agree; 0 for an empty set.
double measured_fidelity(SetMeasures& measures, const TreeNode& root, const AttributeSet& attributes,
                         const InductionOptions& options, const OracleInForce& oracle);
double measured_accuracy(SetMeasures& measures, const TreeNode& root, const AttributeSet& attributes,
                         const InductionOptions& options);

}  // namespace silvix
