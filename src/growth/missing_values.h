// Missing nominal and boolean values read as one more value.
//
// With `missing_values` set to value, the tree treats a missing value of a
// nominal or boolean attribute as a value of its own, named "?": tests may ask
// "attribute = ?", an example with the value missing follows that test's
// branch instead of being spread over every branch, and the distributions
// count it, so that samples are drawn with it. The network still receives the
// input it was trained with for a missing value.
//
// This is done by a view of the problem: every nominal or boolean attribute
// (the class excepted) that has a missing value among the training examples
// becomes a nominal attribute with the value "?" after its own values (a
// boolean one has the values false, true, ?), and the examples are recoded so
// that such a missing value is that value. The tree is grown, listed, drawn
// and measured in the view; the view's oracle turns "?" back into a missing
// value before it asks the network. Missing values of attributes that keep
// their type (reals, and attributes without missing training values) stay
// missing and are routed fractionally as ever.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/count_matrix.h"
#include "core/options.h"
#include "core/random.h"
#include "data/model.h"
#include "growth/driver.h"
#include "growth/observer.h"
#include "tree/model.h"

namespace silvix {

struct MissingValueView {
  // The attributes as the tree reads them; distributions none until estimated.
  AttributeSet attributes;
  // Per attribute: the value index that stands for a missing value, or -1.
  std::vector<int32_t> missing_index;
};

// True when a nominal or boolean attribute (not the class) has a missing value
// among the examples.
bool has_missing_discrete_values(const AttributeSet& attributes, const ExampleSet& examples);

// The view made from the attributes and the training examples.
MissingValueView make_missing_value_view(const AttributeSet& attributes, const ExampleSet& training_set);

// A copy of the examples with every missing value of a recoded attribute set
// to its "?" value; oracle labels are kept.
ExampleSet view_examples(const MissingValueView& view, const ExampleSet& examples);

// An oracle on view examples: it hands `oracle` the example with each "?" value
// missing again, read with the original `attributes` (which must outlive it).
// Each copy keeps its own scratch example, so copies may run on separate
// threads as the oracle they wrap allows.
Oracle view_oracle(const MissingValueView& view, const AttributeSet& attributes, const Oracle& oracle);

// The view under which `saved` (the attributes a saved tree was grown with)
// reads examples of `loaded`: every attribute the same, except discrete ones
// that the saved tree knows with "?" after the loaded values (a boolean one as
// false, true, ?). None when the saved attributes are not such a view.
std::optional<MissingValueView> view_of_saved_attributes(const AttributeSet& saved, const AttributeSet& loaded);

// The same for an oracle that labels a block of examples in one call.
BlockOracle view_block_oracle(const MissingValueView& view, const AttributeSet& attributes,
                              const BlockOracle& oracle);

// The oracle in force seen through the view: its label and block forms
// wrapped, its pass counts kept.
OracleInForce view_oracle_in_force(const MissingValueView& view, const AttributeSet& attributes,
                                   const OracleInForce& oracle);

// A tree and, when it was grown with missing values as values, the view it is
// read with.
struct GrownTree {
  std::unique_ptr<TreeNode> tree;
  std::optional<MissingValueView> view;
  // The rest of the driver's result: why growth stopped, the sizes and the
  // progress rows.
  StopReasons stop;
  SizeReport sizes;
  std::vector<ProgressRow> progress;
};

// Runs the induction driver with the options; with missing values as values it
// builds the view, estimates the view's global distributions from the recoded
// training examples and grows the tree there, and the training examples then
// carry the oracle labels as after a plain run. Arguments as extract_tree's.
GrownTree extract_tree_with_missing_values(const ExtractionProblem& problem, const OracleInForce& oracle,
                                           const InductionOptions& options, RandomState& random,
                                           ExtractionObserver& observer);

// Fidelity to `oracle` (or, without one, accuracy) of a grown tree on a set of
// examples read with `attributes`, counted into `matrix`; the examples and the
// oracle are seen through the tree's view when it has one.
void measure_grown_tree(const TreeNode& tree, const std::optional<MissingValueView>& view, const ExampleSet& examples,
                        const AttributeSet& attributes, const InductionOptions& options, const Oracle& oracle,
                        CountMatrix& matrix);

}  // namespace silvix
