/*
 * Copies an extraction's attributes and examples into a recoded form, grows the tree on the copy
 * and later measures it through the same recoding. The link between the two forms is
 * missing_index: view_examples writes its indices into examples on their way to the tree, and
 * MissingValueRestorer recognises them again on the way to the oracle. A tree must therefore be
 * measured with the view it was grown with. For a saved tree, view_of_saved_attributes works the
 * view out from the two attribute sets instead of from training examples.
 */
#include "growth/missing_values.h"

#include <utility>

#include "core/error.h"
#include "growth/driver.h"
#include "sampling/distributions.h"
#include "tree/classification.h"

namespace silvix {
namespace {

// The class is left out, which lets class_index and class_count pass into the view unchanged.
bool is_discrete_attribute(const AttributeSet& attributes, int32_t a) {
  const AttributeType type = attributes.attributes[static_cast<size_t>(a)].type;
  return a != attributes.class_index && (type == ATTR_NOMINAL || type == ATTR_BOOLEAN);
}

// Whether attribute `a` is missing in one of the examples.
bool missing_somewhere(const ExampleSet& examples, int32_t a) {
  for (int32_t i = 0; i < examples.count; ++i) {
    if (examples.examples[static_cast<size_t>(i)].values[static_cast<size_t>(a)].missing != 0) return true;
  }
  return false;
}

}  // namespace

bool has_missing_discrete_values(const AttributeSet& attributes, const ExampleSet& examples) {
  for (int32_t a = 0; a < attributes.count; ++a) {
    if (is_discrete_attribute(attributes, a) && missing_somewhere(examples, a)) return true;
  }
  return false;
}

MissingValueView make_missing_value_view(const AttributeSet& attributes, const ExampleSet& training_set) {
  MissingValueView view;
  view.attributes.count = attributes.count;
  view.attributes.class_index = attributes.class_index;
  view.attributes.class_count = attributes.class_count;
  view.missing_index.assign(static_cast<size_t>(attributes.count), -1);
  for (int32_t a = 0; a < attributes.count; ++a) {
    const Attribute& original = attributes.attributes[static_cast<size_t>(a)];
    Attribute copy = described_attribute(original);
    if (is_discrete_attribute(attributes, a) && missing_somewhere(training_set, a)) {
      if (original.type == ATTR_BOOLEAN) copy.value_names = {"false", "true"};
      copy.type = ATTR_NOMINAL;
      copy.value_names.push_back("?");
      // Taken before the count goes up: with the values red, green, blue (count 3), "?" gets index
      // 3 and the count becomes 4.
      view.missing_index[static_cast<size_t>(a)] = copy.value_count;
      copy.value_count += 1;
    }
    // Unrecoded attributes are copied too, so an attribute has the same position in the view, in
    // missing_index and in the examples' values.
    view.attributes.attributes.push_back(std::move(copy));
  }
  return view;
}

std::optional<MissingValueView> view_of_saved_attributes(const AttributeSet& saved, const AttributeSet& loaded) {
  if (saved.count != loaded.count || saved.class_index != loaded.class_index) return std::nullopt;
  // With no examples nothing is missing, so this starts as a plain copy with -1 throughout; the
  // loop then recodes the attributes for which the saved set calls for it.
  MissingValueView view = make_missing_value_view(loaded, ExampleSet{});
  bool recoded = false;
  for (int32_t a = 0; a < loaded.count; ++a) {
    const Attribute& in_tree = saved.attributes[static_cast<size_t>(a)];
    Attribute& here = view.attributes.attributes[static_cast<size_t>(a)];
    if (in_tree.name != here.name) return std::nullopt;
    if (in_tree.type == here.type && in_tree.value_names == here.value_names) continue;
    if (!is_discrete_attribute(loaded, a) || in_tree.type != ATTR_NOMINAL) return std::nullopt;
    std::vector<std::string> names = here.type == ATTR_BOOLEAN ? std::vector<std::string>{"false", "true"}
                                                               : here.value_names;
    names.push_back("?");
    // Order counts as well as the names, because examples carry value indices: for loaded values
    // red, green the saved list red, green, ? is accepted and green, red, ? is refused.
    if (in_tree.value_names != names) return std::nullopt;
    here.type = ATTR_NOMINAL;
    here.value_names = std::move(names);
    view.missing_index[static_cast<size_t>(a)] = here.value_count;
    here.value_count += 1;
    recoded = true;
  }
  // Identical attribute sets need no view, so none is returned for them as well as for a mismatch;
  // the result alone does not tell the two cases apart.
  if (!recoded) return std::nullopt;
  return view;
}

ExampleSet view_examples(const MissingValueView& view, const ExampleSet& examples) {
  ExampleSet recoded = examples;
  for (Example& example : recoded.examples) {
    // A shorter example would be indexed past its end below. A longer one passes, its extra values
    // copied as they are.
    if (example.values.size() < view.missing_index.size()) {
      fatal_error(kSystemErrorTitle, "example too short for the attributes in view_examples");
    }
    for (size_t a = 0; a < view.missing_index.size(); ++a) {
      AttributeValue& value = example.values[a];
      if (view.missing_index[a] >= 0 && value.missing != 0) {
        // The flag has to be cleared along with setting the index, since restore takes a value for
        // "?" when it is not missing and has this index.
        value.missing = 0;
        value.index = view.missing_index[a];
      }
    }
  }
  return recoded;
}

namespace {

// Turns the "?" values of a view example back into missing values.
struct MissingValueRestorer {
  // Gathers the recoded attributes once, so that restoring an example visits just these after the
  // copy.
  explicit MissingValueRestorer(const MissingValueView& view) {
    for (size_t a = 0; a < view.missing_index.size(); ++a) {
      if (view.missing_index[a] < 0) continue;
      recoded.push_back(a);
      missing_index.push_back(view.missing_index[a]);
    }
  }
  // `into` becomes the example as the network knows it (its values only).
  void restore(const Example& example, Example& into) const {
    into.values.assign(example.values.begin(), example.values.end());
    for (size_t i = 0; i < recoded.size(); ++i) {
      AttributeValue& value = into.values[recoded[i]];
      // The index stays at the "?" position, one past the attribute's own values, so a reader of
      // the restored example must look at the missing flag before the index.
      if (value.missing == 0 && value.index == missing_index[i]) value.missing = 1;
    }
  }
  std::vector<size_t> recoded;
  std::vector<int32_t> missing_index;
};

}  // namespace

Oracle view_oracle(const MissingValueView& view, const AttributeSet& attributes, const Oracle& oracle) {
  const AttributeSet* original = &attributes;
  // The oracle and the restorer are held by value, so the view need not outlive the result. Each
  // call overwrites scratch, hence mutable, and one copy must not be called from two threads at
  // once.
  return [original, oracle, restorer = MissingValueRestorer(view), scratch = Example()](
             const Example& example, const AttributeSet&) mutable {
    restorer.restore(example, scratch);
    return oracle(scratch, *original);
  };
}

BlockOracle view_block_oracle(const MissingValueView& view, const AttributeSet& attributes,
                              const BlockOracle& oracle) {
  const AttributeSet* original = &attributes;
  return [original, oracle, restorer = MissingValueRestorer(view)](
             const std::vector<const Example*>& examples, const AttributeSet&, std::vector<int32_t>& classes) {
    // Sized in full before any address is taken: growing it in the loop could move the examples
    // and leave the pointers in block dangling.
    std::vector<Example> restored(examples.size());
    std::vector<const Example*> block;
    block.reserve(examples.size());
    for (size_t i = 0; i < examples.size(); ++i) {
      restorer.restore(*examples[i], restored[i]);
      block.push_back(&restored[i]);
    }
    oracle(block, *original, classes);
  };
}

OracleInForce view_oracle_in_force(const MissingValueView& view, const AttributeSet& attributes,
                                   const OracleInForce& oracle) {
  OracleInForce seen = oracle;
  // An empty oracle must stay empty. Once wrapped it would test as present, and the call inside
  // would then fail.
  if (oracle.label) seen.label = view_oracle(view, attributes, oracle.label);
  if (oracle.block) seen.block = view_block_oracle(view, attributes, oracle.block);
  return seen;
}

namespace {

GrownTree grown_from(ExtractionResult result) {
  GrownTree grown;
  grown.tree = std::move(result.tree);
  grown.stop = result.stop;
  grown.sizes = result.sizes;
  grown.progress = std::move(result.progress);
  return grown;
}

}  // namespace

GrownTree extract_tree_with_missing_values(const ExtractionProblem& problem, const OracleInForce& oracle,
                                           const InductionOptions& options, RandomState& random,
                                           ExtractionObserver& observer) {
  if (options.missing_values == MISSING_FRACTIONAL) {
    return grown_from(extract_tree(problem, oracle, options, random, observer));
  }
  const AttributeSet& attributes = problem.attributes;
  ExampleSet& training_set = problem.training_set;
  // The training examples alone decide what is recoded: an attribute with missing values just in
  // the validation or test set keeps them missing.
  MissingValueView view = make_missing_value_view(attributes, training_set);
  ExampleSet training = view_examples(view, training_set);
  const ExampleSet validation = view_examples(view, problem.validation_set);
  const ExampleSet test = view_examples(view, problem.test_set);
  // Has to follow the recoding, so that "?" is counted as a value, and precede growth, which draws
  // its samples from these distributions.
  determine_attribute_distributions(view.attributes, training, problem.training_weights);
  GrownTree grown = grown_from(extract_tree({view.attributes, training, problem.training_weights, test, validation},
                                            view_oracle_in_force(view, attributes, oracle), options, random,
                                            observer));
  // The training examples keep the oracle's labels, as after a plain run.
  for (int32_t i = 0; i < training_set.count && i < training.count; ++i) {
    // Only the label fields go back, matched by position. The values are left alone, so the
    // caller's examples keep their missing flags rather than the view's "?" indices.
    Example& example = training_set.examples[static_cast<size_t>(i)];
    const Example& labelled = training.examples[static_cast<size_t>(i)];
    example.oracle_pending = labelled.oracle_pending;
    example.oracle_class = labelled.oracle_class;
  }
  // Moved last, because growth reads the view's attributes until it returns.
  grown.view = std::move(view);
  return grown;
}

void measure_grown_tree(const TreeNode& tree, const std::optional<MissingValueView>& view, const ExampleSet& examples,
                        const AttributeSet& attributes, const InductionOptions& options, const Oracle& oracle,
                        CountMatrix& matrix) {
  if (!view) {
    if (oracle) {
      tree_fidelity(tree, examples, attributes, oracle, &matrix);
    } else {
      classify_using_tree(tree, examples, attributes, options.use_oracle, matrix);
    }
    return;
  }
  const ExampleSet recoded = view_examples(*view, examples);
  if (oracle) {
    // Two attribute sets are in play: the tree reads the recoded examples with the view's, while
    // the wrapped oracle gets restored examples with the original ones.
    tree_fidelity(tree, recoded, view->attributes, view_oracle(*view, attributes, oracle), &matrix);
  } else {
    classify_using_tree(tree, recoded, view->attributes, options.use_oracle, matrix);
  }
}

}  // namespace silvix
