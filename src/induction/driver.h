// The induction driver: the one entry point of tree extraction.
//
// extract_tree checks that oracle and sampling agree, relabels the training
// examples with the oracle (they keep its labels afterwards), derives
// min_estimation_count, makes the fixed candidate tests and an empty
// constraint table, grows the tree best-first, prints its size before and
// after simplification and returns it. The options are copied into the
// extraction: the caller's record is never changed. Random draws advance the
// given random state. Reports go to `out`.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/oracle.h"
#include "core/random.h"
#include "data/model.h"
#include "tree/model.h"

namespace silvix {

// The progress table goes to `progress_stream` when it is given, else to the
// file `progress_path` (empty: no table).
std::unique_ptr<TreeNode> extract_tree(const AttributeSet& attributes, ExampleSet& training_set,
                                       const std::vector<float>& training_weights, const ExampleSet& test_set,
                                       const ExampleSet& validation_set, const InductionOptions& options,
                                       const OracleInForce& oracle, RandomState& random,
                                       const std::string& progress_path, std::FILE* out,
                                       std::FILE* progress_stream = nullptr);

// Collapses, bottom-up, every internal node all of whose children are leaves
// of its own class.
void simplify_tree(TreeNode& node);

// min_estimation_count = trunc(number of training examples *
// min_estimation_fraction), held to the range of a 32-bit count.
void set_min_estimation_count(const ExampleSet& training_set, InductionOptions& options);

// "\nBEFORE SIMPLIFICATION:\n" and "AFTER SIMPLIFICATION:\n".
void print_simplification_heading(std::FILE* out, bool after);

}  // namespace silvix
