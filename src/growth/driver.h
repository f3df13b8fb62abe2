// The induction driver: the one entry point of tree extraction.
//
// extract_tree checks that oracle and sampling agree, relabels the training
// examples with the oracle (they keep its labels afterwards), derives
// min_estimation_count, makes the fixed candidate tests and an empty
// constraint table, grows the tree best-first, reports its size before and
// after simplification and returns it with why growth stopped, its sizes and
// the progress rows. The settings are copied into the extraction: the
// caller's record is never changed. Random draws advance the given random
// state. Every event is told to the observer as it happens; nothing is
// printed here.
#pragma once

#include <vector>

#include "core/options.h"
#include "core/oracle.h"
#include "core/random.h"
#include "data/model.h"
#include "growth/growth.h"
#include "growth/observer.h"
#include "tree/model.h"

namespace silvix {

// The problem of an extraction, borrowed. The training set is relabelled by
// the oracle; the rest is read.
struct ExtractionProblem {
  const AttributeSet& attributes;
  ExampleSet& training_set;
  const std::vector<float>& training_weights;
  const ExampleSet& test_set;
  const ExampleSet& validation_set;
};

ExtractionResult extract_tree(const ExtractionProblem& problem, const OracleInForce& oracle,
                              const InductionOptions& settings, RandomState& random, ExtractionObserver& observer);

// Collapses, bottom-up, every internal node all of whose children are leaves
// of its own class.
void simplify_tree(TreeNode& node);

// min_estimation_count = trunc(number of training examples *
// min_estimation_fraction), held to the range of a 32-bit count.
void set_min_estimation_count(const ExampleSet& training_set, InductionOptions& options);

}  // namespace silvix
