/*
 * Draws random examples that satisfy the tests on a tree path and has an oracle classify them. For
 * each attribute, the path's ordinary tests narrow a state (an interval or a list of value
 * weights), the m-of-n tests then narrow it further with random choices, and one value is drawn
 * from what is left. With perturbation on, the finished draw is moved towards a weighted source
 * example. draw_samples opens a NodeSamplingScope so that the random-free preparation is done once
 * per node, and check_sample confirms each result. Without an open scope, draw_sample rebuilds the
 * states in sampler.states for each sample, so both routes must settle tests and consume random
 * numbers in the same order.
 */
#include "sampling/sampler.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/error.h"
#include "core/thread_pool.h"
#include "sampling/mofn_constraints.h"
#include "sampling/sample_check.h"
#include "sampling/value_generation.h"
#include "tree/split.h"

namespace silvix {

namespace {

// Keeps a value generated under x > t strictly above t.
constexpr double kLowerMargin = 0.000001;

// A shared empty list, so that constraint_list can return a reference even for an attribute
// without a list.
const std::vector<PathConstraint> kNoConstraints;

// The table may hold fewer lists than there are attributes. A negative index becomes a huge size_t
// in the comparison and also yields the empty list.
const std::vector<PathConstraint>& constraint_list(const ConstraintTable& constraints, int32_t attribute) {
  return static_cast<size_t>(attribute) < constraints.lists.size() ? constraints.lists[attribute]
                                                                   : kNoConstraints;
}

// Exact comparison is enough: excluded values are set to 0.0f, not computed to be near it. An
// empty vector counts as all zero.
bool all_zero(const std::vector<float>& probabilities) {
  return std::all_of(probabilities.begin(), probabilities.end(), [](float p) { return p == 0.0f; });
}

void set_uniform(std::vector<float>& probabilities, int32_t k) {
  probabilities.assign(static_cast<size_t>(k), static_cast<float>(1.0 / k));
}

// The distribution's probabilities, or uniform ones when there is none.
void set_from_distribution(std::vector<float>& probabilities, const AttributeDistribution* distribution,
                           int32_t k) {
  // A distribution with fewer than k entries is treated like a missing one, because reading k
  // entries from it would run past its end. Extra entries beyond k are ignored.
  if (distribution == nullptr || distribution->entries.size() < static_cast<size_t>(k)) {
    set_uniform(probabilities, k);
    return;
  }
  probabilities.assign(distribution->entries.begin(), distribution->entries.begin() + k);
}

// A value outside the vector excludes nothing, so the weights stay as they are.
void zero_value(std::vector<float>& probabilities, int32_t value) {
  if (value >= 0 && static_cast<size_t>(value) < probabilities.size()) probabilities[value] = 0.0f;
}

// When value is not an index of the vector, every weight becomes zero. The remaining weights are
// not rescaled: keeping value 1 of {0.2, 0.3, 0.5} leaves {0, 0.3, 0}.
void keep_only_value(std::vector<float>& probabilities, int32_t value) {
  for (size_t v = 0; v < probabilities.size(); ++v) {
    if (static_cast<int32_t>(v) != value) probabilities[v] = 0.0f;
  }
}

// Stands in for a missing distribution, since generate_using_kernel is passed a reference and
// cannot be handed a null pointer.
const AttributeDistribution kNoValues;

// fill_sample_values; with `node`, a nominal or boolean attribute the sample
// left as the node has it is drawn from the node's running sums.
void fill_values(RandomState& random, Example& example, const AttributeSet& attributes,
                 const std::vector<SamplingState>& states, const DistributionTable* table,
                 const SamplingSettings& options, const NodeSampling* node);

// The lower bound of a real attribute's state before any test narrows it.
float range_floor(const Attribute& attribute) {
  // prepare_sampling_state stores this result and fill_values compares against it to tell whether
  // a test raised the bound. Both must use this one function, or the comparison of floats would no
  // longer be exact.
  return static_cast<float>(static_cast<double>(attribute.range.lower) - kLowerMargin);
}

}  // namespace

// A given table replaces the global distributions entirely: an attribute beyond its end gets null,
// not its global distribution. The pointer is borrowed from the table or the attribute set.
const AttributeDistribution* sampling_distribution(const AttributeSet& attributes, int32_t attribute,
                                                   const DistributionTable* table) {
  if (table != nullptr) {
    return static_cast<size_t>(attribute) < table->size() ? &(*table)[attribute] : nullptr;
  }
  if (attribute < 0 || attribute >= attributes.count) return nullptr;
  return attributes.attributes[attribute].distribution.get();
}

// Labels are added only after all samples are drawn and checked, which lets an oracle with a block
// form receive them together.
void generate_samples(Sampler& sampler, RandomState& random, const AttributeSet& attributes,
                      const ConstraintTable& constraints, const SamplingSettings& options, const OracleInForce& oracle,
                      int32_t count, const DistributionTable* table, const TreeNode& root, const TreeNode& node,
                      SamplingObserver& observer) {
  draw_samples(sampler, random, attributes, constraints, options, count, table, root, node, observer);
  label_with_oracle(sampler.samples, attributes, oracle);
}

void draw_samples(Sampler& sampler, RandomState& random, const AttributeSet& attributes,
                  const ConstraintTable& constraints, const SamplingSettings& options, int32_t count,
                  const DistributionTable* table, const TreeNode& root, const TreeNode& node,
                  SamplingObserver& observer) {
  count = std::max(count, 0);
  std::vector<Example>& records = sampler.samples.examples;
  // Records are added but never removed here, so their value vectors are reused for later nodes.
  // Growing may move the records, which invalidates pointers obtained earlier from next_sample.
  if (records.size() < static_cast<size_t>(count)) records.resize(static_cast<size_t>(count));
  const size_t width = static_cast<size_t>(attributes.count);
  // Must stay open for the whole loop: draw_sample uses the prepared states only while the scope
  // is active.
  const NodeSamplingScope scope(sampler, attributes, constraints, table, options);
  for (int32_t j = 0; j < count; ++j) {
    Example& sample = records[j];
    // Records made for another attribute set are resized once.
    if (sample.values.size() != width) sample.values.resize(width);
    draw_sample(sampler, random, attributes, sample, constraints, options, table);
    // Runs after any perturbation, so it covers the values that are actually kept.
    check_sample(observer, attributes, root, node, sample, constraints, j);
  }
  sampler.samples.count = count;
  sampler.read_position = 0;
}

// Prepares all that the node's samples have in common without drawing random numbers. The active
// flag is cleared first and set last, so draw_sample sees the data only when it is complete.
NodeSamplingScope::NodeSamplingScope(Sampler& sampler, const AttributeSet& attributes,
                                     const ConstraintTable& constraints, const DistributionTable* table,
                                     const SamplingSettings& options)
    : sampler_(sampler) {
  NodeSampling& node = sampler.node;
  node.active = false;
  // Drawing under the gaussian method ends the run before any state is made.
  if (options.estimation_method == ESTIMATION_GAUSSIAN) return;
  prepare_sampling_state(attributes, constraints, table, options, node.states);
  // Collects the m-of-n records by rising attribute and newest first, the order draw_sample
  // follows without a scope. A split found on several lists appears several times here;
  // draw_sample skips the repeats.
  node.mofn_records.clear();
  for (int32_t a = 0; a < attributes.count; ++a) {
    const std::vector<PathConstraint>& list = constraint_list(constraints, a);
    for (auto record = list.rbegin(); record != list.rend(); ++record) {
      if (record->split != nullptr && record->split->kind == SPLIT_M_OF_N) node.mofn_records.push_back(*record);
    }
  }
  // One slot per record, each starting as not ready. Results left from the previous node would
  // belong to other states and must not survive.
  node.first_rounds.assign(node.mofn_records.size(), MofNFirstRound{});
  node.touched.assign(node.states.size(), 0);
  // Makes the first sample copy all states; later ones restore only what changed.
  node.scratch_ready = false;
  node.sums.resize(node.states.size());
  for (int32_t a = 0; a < attributes.count; ++a) {
    DiscreteSums& sums = node.sums[static_cast<size_t>(a)];
    const AttributeType type = attributes.attributes[a].type;
    // The sums objects are reused between nodes, so the flag is cleared before the attributes that
    // need no sums are skipped. Otherwise an old flag could remain set.
    sums.usable = false;
    if (a == attributes.class_index || (type != ATTR_NOMINAL && type != ATTR_BOOLEAN)) continue;
    const std::vector<float>& probabilities = node.states[static_cast<size_t>(a)].probabilities;
    prepare_discrete_sums(probabilities, static_cast<int32_t>(probabilities.size()), sums);
  }
  node.active = true;
}

// Only the flag is cleared; the buffers keep their storage for the next node. Scopes on one
// sampler do not nest: a second one overwrites the first one's data, and its end switches off
// both.
NodeSamplingScope::~NodeSamplingScope() { sampler_.node.active = false; }

void reset_samples(Sampler& sampler) { sampler.read_position = 0; }

// The pointer refers to a record inside the sampler, so the caller does not own it and the next
// draw_samples overwrites it or may move it.
Example* next_sample(Sampler& sampler) {
  if (sampler.read_position >= sampler.samples.count) return nullptr;
  return &sampler.samples.examples[sampler.read_position++];
}

// Works in three steps whose order matters: settle the m-of-n tests, which narrows the states,
// then draw a value for each attribute from those states, then perturb the result if asked. Both
// branches below produce the same kind of states; they differ in how much is prepared in advance.
int32_t draw_sample(Sampler& sampler, RandomState& random, const AttributeSet& attributes, Example& example,
                    const ConstraintTable& constraints, const SamplingSettings& options,
                    const DistributionTable* table) {
  if (options.estimation_method == ESTIMATION_GAUSSIAN) fatal_error("cannot sample with gaussian method yet");
  // Later code writes values[a] for attributes up to attributes.count without checking the size
  // again.
  if (example.values.size() < static_cast<size_t>(attributes.count)) {
    fatal_error(kSystemErrorTitle, "example too short for the attributes in draw_sample");
  }
  // Cleared for each sample, because every sample makes its own random choices for the m-of-n
  // tests. Within one sample, settling a split twice would narrow the states twice.
  std::vector<const Split*>& settled = sampler.settled;
  settled.clear();
  const auto already_settled = [&](const Split* split) {
    return std::find(settled.begin(), settled.end(), split) != settled.end();
  };
  if (sampler.node.active) {
    NodeSampling& node = sampler.node;
    std::vector<SamplingState>& states = node.scratch;
    // The first sample under a scope copies every state and clears all change counts. From then
    // on, scratch differs from the node's states only where touched is nonzero.
    if (!node.scratch_ready) {
      states.resize(node.states.size());
      for (size_t a = 0; a < states.size(); ++a) states[a] = node.states[a];
      std::fill(node.touched.begin(), node.touched.end(), 0);
      node.scratch_ready = true;
    } else {
      // Only the states the previous sample changed differ from the node's.
      for (size_t a = 0; a < states.size(); ++a) {
        // Restoring and clearing the count belong together: a count cleared without the restore
        // would carry one sample's narrowing into the next. Any code that changes a scratch state
        // must therefore raise its count.
        if (node.touched[a] == 0) continue;
        states[a].lower = node.states[a].lower;
        states[a].upper = node.states[a].upper;
        states[a].probabilities.assign(node.states[a].probabilities.begin(), node.states[a].probabilities.end());
        node.touched[a] = 0;
      }
    }
    for (size_t r = 0; r < node.mofn_records.size(); ++r) {
      const Split* split = node.mofn_records[r].split;
      if (already_settled(split)) continue;
      // The first round holds while no earlier test of this sample narrowed
      // the states it reads.
      const bool untouched = std::all_of(split->conditions.begin(), split->conditions.end(), [&](const MofNCondition& c) {
        return c.attribute >= 0 && static_cast<size_t>(c.attribute) < node.touched.size() &&
               node.touched[static_cast<size_t>(c.attribute)] == 0;
      });
      // Branch 1 is the side on which the m-of-n test fails, so true asks for the negated form,
      // matching the choice between the two calls in the other route.
      settle_mofn_split(random, *split, node.mofn_records[r].branch == 1, states, attributes, table,
                        untouched ? &node.first_rounds[r] : nullptr, &node.touched, sampler.posteriors);
      settled.push_back(split);
    }
    fill_values(random, example, attributes, states, table, options, &node);
  } else {
    std::vector<SamplingState>& states = sampler.states;
    // Settling narrows these states, so without a scope they are rebuilt from the distributions
    // and tests for every sample.
    prepare_sampling_state(attributes, constraints, table, options, states);
    for (int32_t a = 0; a < attributes.count; ++a) {
      const std::vector<PathConstraint>& list = constraint_list(constraints, a);
      // Newest record first.
      for (auto record = list.rbegin(); record != list.rend(); ++record) {
        const Split* split = record->split;
        if (split == nullptr || split->kind != SPLIT_M_OF_N || already_settled(split)) continue;
        if (record->branch == 1) {
          negated_satisfy_mofn_split(random, *split, states, attributes, table, sampler.posteriors);
        } else {
          satisfy_mofn_split(random, *split, states, attributes, table, sampler.posteriors);
        }
        settled.push_back(split);
      }
    }
    fill_values(random, example, attributes, states, table, options, nullptr);
  }
  // The check on total is required: choose_source_example would loop forever on a total of 0. A
  // node that no weighted example reaches thus keeps its plain draws.
  if (options.perturbation && sampler.perturbation.total > 0.0) {
    perturb_sample(sampler, random, attributes, example, constraints, options);
  }
  return 1;
}

// Rebuilds sampler.states, applies the ordinary tests, and then asks about each distinct m-of-n
// split once. It does not touch the node data of an open scope.
bool path_can_be_sampled(Sampler& sampler, const AttributeSet& attributes, const ConstraintTable& constraints,
                         const DistributionTable* table, const SamplingSettings& options) {
  if (options.estimation_method == ESTIMATION_GAUSSIAN) return true;
  std::vector<SamplingState>& states = sampler.states;
  prepare_sampling_state(attributes, constraints, table, options, states);
  for (int32_t a = 0; a < attributes.count; ++a) {
    if (a == attributes.class_index) continue;
    const SamplingState& state = states[a];
    switch (attributes.attributes[a].type) {
      case ATTR_REAL:
        // The lower bound is exclusive, so equal bounds leave nothing: x > 5 together with x <= 5
        // gives lower = upper = 5 and the path is refused.
        if (!(state.lower < state.upper)) return false;
        break;
      case ATTR_NOMINAL:
      case ATTR_BOOLEAN:
        // prepare_sampling_state has already retried with uniform weights, so zeros here mean that
        // the tests themselves exclude every value, not that the distribution lacks them.
        if (all_zero(state.probabilities)) return false;
        break;
      default:
        break;
    }
  }
  std::vector<const Split*> checked;
  for (const std::vector<PathConstraint>& list : constraints.lists) {
    for (const PathConstraint& record : list) {
      const Split* split = record.split;
      if (split == nullptr || split->kind != SPLIT_M_OF_N) continue;
      if (std::find(checked.begin(), checked.end(), split) != checked.end()) continue;
      checked.push_back(split);
      if (!mofn_branch_possible(*split, record.branch, states, attributes, table)) return false;
    }
  }
  return true;
}

// Builds the cumulative weights that choose_source_example searches. Weights 2, 0, 3 give indices
// {0, 2}, running {2, 5} and total 5. The example set is borrowed and must outlive its use as a
// source.
void set_perturbation_source(Sampler& sampler, const ExampleSet& examples, const std::vector<float>& weights,
                             const std::vector<int32_t>* reached) {
  PerturbationSource& source = sampler.perturbation;
  const int32_t count =
      static_cast<int32_t>(std::min(static_cast<size_t>(std::max(examples.count, 0)), weights.size()));
  source.examples = &examples;
  source.indices.clear();
  source.running.clear();
  // An example of weight 0 (or less) leaves the running sum as it is, so the
  // first sum above a point is always one of an example of positive weight.
  double sum = 0.0;
  auto add = [&](int32_t i) {
    // Written as a negated comparison so that a NaN weight is skipped too. Since each added weight
    // is positive, the running sums are in rising order, as the binary search needs.
    if (!(weights[static_cast<size_t>(i)] > 0.0f)) return;
    sum += weights[static_cast<size_t>(i)];
    source.indices.push_back(i);
    source.running.push_back(sum);
  };
  if (reached != nullptr) {
    for (int32_t i : *reached) {
      // Indices outside both the example count and the weights are dropped, so the unchecked read
      // in add stays within bounds.
      if (i >= 0 && i < count) add(i);
    }
  } else {
    for (int32_t i = 0; i < count; ++i) add(i);
  }
  source.total = sum;
}

void clear_perturbation_source(Sampler& sampler) {
  sampler.perturbation.examples = nullptr;
  sampler.perturbation.indices.clear();
  sampler.perturbation.running.clear();
  // A total of 0 is what makes draw_sample skip perturbation.
  sampler.perturbation.total = 0.0;
}

namespace {

// The example whose share of the running weight holds r = u * total: the
// first whose running sum exceeds r.
const Example& choose_source_example(const PerturbationSource& source, RandomState& random) {
  // Needs a positive total. With running sums {2, 5}, a point r in [0, 2) picks the first entry
  // and one in [2, 5) the second. A point equal to the total is drawn again, because upper_bound
  // would then return the end and the lookup would read past the indices.
  double r = 0.0;
  do {
    r = random_uniform(random) * source.total;
  } while (r == source.total);
  const auto chosen = std::upper_bound(source.running.begin(), source.running.end(), r);
  return source.examples->examples[static_cast<size_t>(source.indices[static_cast<size_t>(chosen - source.running.begin())])];
}

// Any record counts, m-of-n ones included, so an attribute that is merely one of several
// conditions of a test is also treated as constrained.
bool constrained(const ConstraintTable& constraints, int32_t attribute) {
  return !constraint_list(constraints, attribute).empty();
}

// Whether the example passes every test recorded on the path.
bool passes_path(const ConstraintTable& constraints, const Example& example) {
  for (const std::vector<PathConstraint>& list : constraints.lists) {
    for (const PathConstraint& record : list) {
      // An m-of-n split on several lists is evaluated once per list, which repeats work but cannot
      // change the answer.
      if (record.split != nullptr && which_branch(*record.split, example) != record.branch) return false;
    }
  }
  return true;
}

}  // namespace

// Overwrites the example in place, keeping a copy of the plain draw to fall back on. The copy is
// needed because replacing constrained values one at a time can break a test that the draw
// satisfied as a whole.
void perturb_sample(Sampler& sampler, RandomState& random, const AttributeSet& attributes, Example& example,
                    const ConstraintTable& constraints, const SamplingSettings& options) {
  const Example& source = choose_source_example(sampler.perturbation, random);
  std::vector<AttributeValue>& drawn = sampler.drawn;
  drawn.assign(example.values.begin(), example.values.begin() + attributes.count);
  const double keep_drawn = options.perturb_probability;
  for (int32_t a = 0; a < attributes.count; ++a) {
    if (a == attributes.class_index) continue;
    const AttributeValue& known = source.values[a];
    if (constrained(constraints, a)) {
      // Constrained attributes take the known value without a random draw, so that the source's
      // values for the path tests stay together.
      if (known.missing == 0) example.values[a] = known;
    } else if (known.missing == 0) {
      // With perturb_probability 0.3, a uniform draw of 0.2 keeps the drawn value and one of 0.3
      // takes the source's. A random number is used only when the source's value is known, so
      // missing values shift the later random sequence.
      if (random_uniform(random) >= keep_drawn) example.values[a] = known;
    }
  }
  // On failure only the constrained attributes go back to the plain draw. The others have no
  // record on the path, so their perturbed values can stay.
  if (passes_path(constraints, example)) return;
  for (int32_t a = 0; a < attributes.count; ++a) {
    if (a != attributes.class_index && constrained(constraints, a)) example.values[a] = drawn[a];
  }
}

// Each state is first reset to its full range or starting weights and then narrowed, so nothing
// from an earlier path remains in the reused storage. Attributes of other types keep whatever
// state they had.
void prepare_sampling_state(const AttributeSet& attributes, const ConstraintTable& constraints,
                            const DistributionTable* table, const SamplingSettings& options,
                            std::vector<SamplingState>& states) {
  states.resize(static_cast<size_t>(attributes.count));
  const bool uniform = options.estimation_method == ESTIMATION_UNIFORM;
  for (int32_t a = 0; a < attributes.count; ++a) {
    const Attribute& attribute = attributes.attributes[a];
    SamplingState& state = states[a];
    const std::vector<PathConstraint>& list = constraint_list(constraints, a);
    switch (attribute.type) {
      case ATTR_REAL:
        // The floor lies the margin below the range, and fill_values adds the margin back, so
        // drawing starts at about range.lower itself although state.lower is an exclusive bound.
        state.lower = range_floor(attribute);
        state.upper = attribute.range.upper;
        apply_constraints(attribute, list, state);
        break;
      case ATTR_NOMINAL:
      case ATTR_BOOLEAN: {
        const int32_t k = attribute.type == ATTR_BOOLEAN ? 2 : attribute.value_count;
        if (uniform) {
          set_uniform(state.probabilities, k);
        } else {
          set_from_distribution(state.probabilities, sampling_distribution(attributes, a, table), k);
        }
        apply_constraints(attribute, list, state);
        // The distribution may give no weight to any value the tests allow. With {1, 0, 0} and a
        // test excluding value 0, all weights vanish; restarting from uniform and applying the
        // tests again gives {0, 1/3, 1/3}, so both allowed values are equally likely.
        if (all_zero(state.probabilities)) {
          set_uniform(state.probabilities, k);
          apply_constraints(attribute, list, state);
        }
        break;
      }
      default:
        break;
    }
  }
}

// Each record can only shrink the state, by max, min or zeroing, so the order of the records does
// not affect the result.
void apply_constraints(const Attribute& attribute, const std::vector<PathConstraint>& list,
                       SamplingState& state) {
  for (auto record = list.rbegin(); record != list.rend(); ++record) {
    const Split* split = record->split;
    if (split == nullptr) continue;
    const int32_t branch = record->branch;
    switch (attribute.type) {
      case ATTR_REAL:
        if (split->kind != SPLIT_REAL) break;
        if (branch == 1) {
          // Branch 1 means x > threshold and branch 0 means x <= threshold. Branch 1 at 2, branch
          // 1 at 4 and branch 0 at 9 leave the interval 4 < x <= 9.
          state.lower = std::max(state.lower, split->threshold);
        } else if (branch == 0) {
          state.upper = std::min(state.upper, split->threshold);
        }
        break;
      case ATTR_BOOLEAN:
        // The branch number is also the value it rules out: branch 0 leaves only value 1, and
        // branch 1 leaves only value 0.
        if (split->kind == SPLIT_VALUE) zero_value(state.probabilities, branch);
        break;
      case ATTR_NOMINAL:
        if (split->kind == SPLIT_VALUE) {
          // A value test has two branches: branch 0 is equality with split->value and branch 1 is
          // any other value.
          if (branch == 1) {
            zero_value(state.probabilities, split->value);
          } else if (branch == 0) {
            keep_only_value(state.probabilities, split->value);
          }
        } else if (split->kind == SPLIT_NOMINAL) {
          // A nominal split has one branch per value, so the branch number is itself the value to
          // keep.
          keep_only_value(state.probabilities, branch);
        }
        break;
      default:
        break;
    }
  }
}

// Passes no node data, so discrete values are drawn from the states' weights and not from prepared
// sums.
void fill_sample_values(RandomState& random, Example& example, const AttributeSet& attributes,
                        const std::vector<SamplingState>& states, const DistributionTable* table,
                        const SamplingSettings& options) {
  fill_values(random, example, attributes, states, table, options, nullptr);
}

namespace {

// Draws the attributes in rising order, which fixes how the random sequence is spread over them.
// The class attribute is skipped, and every other value is marked as known.
void fill_values(RandomState& random, Example& example, const AttributeSet& attributes,
                 const std::vector<SamplingState>& states, const DistributionTable* table,
                 const SamplingSettings& options, const NodeSampling* node) {
  const bool uniform = options.estimation_method == ESTIMATION_UNIFORM;
  for (int32_t a = 0; a < attributes.count; ++a) {
    if (a == attributes.class_index) continue;
    const Attribute& attribute = attributes.attributes[a];
    const SamplingState& state = states[a];
    AttributeValue& value = example.values[a];
    value.missing = 0;
    switch (attribute.type) {
      case ATTR_NOMINAL:
      case ATTR_BOOLEAN:
        // The sums were built from the node's own states, so they are valid only while this sample
        // has not changed the attribute. Otherwise the current weights in state are used.
        if (node != nullptr && node->touched[static_cast<size_t>(a)] == 0 && node->sums[static_cast<size_t>(a)].usable) {
          value.index = generate_discrete_from_sums(random, node->sums[static_cast<size_t>(a)]);
        } else {
          value.index = generate_discrete_attribute_value(random, state.probabilities,
                                                          static_cast<int32_t>(state.probabilities.size()));
        }
        break;
      case ATTR_REAL: {
        // Turns the exclusive lower bound into a start point just above it. The addition is done
        // in double because the margin can vanish in single precision.
        const double lower = static_cast<double>(state.lower) + kLowerMargin;
        const double upper = state.upper;
        if (uniform) {
          value.real = static_cast<float>(generate_uniform_value(random, lower, upper));
          // Where single-precision values lie further apart than the margin,
          // the rounding can land on a bound that a test x > t raised, and the
          // sample would leave its node: take the next value above the bound.
          if (value.real <= state.lower && state.lower > range_floor(attribute) && state.lower < state.upper) {
            // For a test x > 100, a draw of 100.000001 rounds to 100.0f, since neighbouring floats
            // there are about 0.0000076 apart. The next float, about 100.0000076, passes the test.
            // An untouched floor is left alone because no test excludes that value.
            value.real = std::nextafter(state.lower, std::numeric_limits<float>::infinity());
          }
          // Where the margin leaves no single-precision value at most an
          // upper bound that a test lowered, the value lands above it and the
          // sample would leave its node: take the bound itself.
          if (value.real > state.upper && state.upper < attribute.range.upper && state.lower < state.upper) {
            // With lower = 1 and upper about 1.00000024, adding the margin gives 1.000001, already
            // past the upper bound. The bound itself still satisfies lower < v <= upper.
            value.real = state.upper;
          }
        } else {
          const AttributeDistribution* distribution = sampling_distribution(attributes, a, table);
          value.real = generate_using_kernel(random, distribution != nullptr ? *distribution : kNoValues, lower,
                                             upper, kernel_width_function(options.kernel_width));
        }
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace

void label_with_oracle(ExampleSet& examples, const AttributeSet& attributes, const OracleInForce& oracle) {
  // Only the valid samples are labelled; stale records beyond examples.count are left alone, and
  // the limit also keeps the pointers within the vector.
  const int32_t count = std::min<int32_t>(examples.count, static_cast<int32_t>(examples.examples.size()));
  std::vector<Example*> block;
  block.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int32_t i = 0; i < count; ++i) block.push_back(&examples.examples[i]);
  label_examples(block, attributes, oracle);
}

// Prefers the block form, whose classes come back in the order of the examples, and otherwise
// calls the oracle once per example. Each labelled example also has its pending mark cleared.
void label_examples(const std::vector<Example*>& examples, const AttributeSet& attributes,
                    const OracleInForce& oracle) {
  if (attributes.class_index >= 0 && attributes.class_index < attributes.count &&
      attributes.attributes[attributes.class_index].type == ATTR_VECTOR) {
    fatal_error("Oracle stuff doesn't support class vectors yet");
  }
  if (!examples.empty() && oracle.block) {
    const std::vector<const Example*> block(examples.begin(), examples.end());
    const std::vector<int32_t> classes = label_block(oracle, block, attributes);
    for (size_t i = 0; i < examples.size(); ++i) {
      examples[i]->oracle_pending = 0;
      examples[i]->oracle_class = classes[i];
    }
    return;
  }
  // An empty request passes even when no oracle is installed.
  if (!examples.empty() && !oracle.label) fatal_error(kSystemErrorTitle, "no oracle installed in label_with_oracle");
  for (Example* example : examples) {
    example->oracle_pending = 0;
    example->oracle_class = oracle.label(*example, attributes);
  }
}

namespace {

// The oracle's classes for the examples, checked for their number: one call
// per part of the block, the parts on the extraction's threads when the block
// form may be shared and the block is large enough to be worth it. Each
// example's class is the same however the block is cut.
void label_parts(const OracleInForce& oracle, const std::vector<const Example*>& examples,
                 const AttributeSet& attributes, std::vector<int32_t>& classes) {
  // Parts are whole 64-lane blocks of the network's pass, at least two of them.
  constexpr size_t kLanes = 64;
  constexpr size_t kSmallestPart = 2 * kLanes;
  const size_t threads = static_cast<size_t>(pool_threads(oracle.pool));
  // Below 256 examples the block cannot be cut into two parts of the smallest size, so a single
  // call handles it. The same call serves an oracle whose block form must not be shared between
  // threads.
  if (!oracle.block_shared || threads <= 1 || examples.size() < 2 * kSmallestPart) {
    oracle.block(examples, attributes, classes);
    // label_block's callers index the classes by example position, so a wrong count must stop
    // here.
    if (classes.size() != examples.size()) {
      fatal_error(format_message("the oracle labelled %zu of a block of %zu examples", classes.size(),
                                 examples.size()));
    }
    return;
  }
  // A few parts per thread, so that uneven threads even out.
  const size_t wanted = (examples.size() + 4 * threads - 1) / (4 * threads);
  // Rounds up to whole groups of 64. For 1000 examples and 2 threads, wanted is 125 and the part
  // size 128; with 4 threads wanted is 63, which rounds to 64 and is raised to the minimum of 128.
  const size_t part = std::max(kSmallestPart, (wanted + kLanes - 1) / kLanes * kLanes);
  // Sized before the threads start: each part then writes only its own range of classes, so no
  // lock is needed and no thread can cause a reallocation.
  classes.assign(examples.size(), 0);
  parallel_for(oracle.pool, examples.size(), part, [&](size_t begin, size_t end) {
    const std::vector<const Example*> own(examples.begin() + static_cast<std::ptrdiff_t>(begin),
                                          examples.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<int32_t> own_classes;
    oracle.block(own, attributes, own_classes);
    // Checked before the copy, since a longer answer would overwrite a neighbouring part's
    // classes.
    if (own_classes.size() != own.size()) {
      fatal_error(format_message("the oracle labelled %zu of a block of %zu examples", own_classes.size(),
                                 own.size()));
    }
    std::copy(own_classes.begin(), own_classes.end(), classes.begin() + static_cast<std::ptrdiff_t>(begin));
  });
}

}  // namespace

std::vector<int32_t> label_block(const OracleInForce& oracle, const std::vector<const Example*>& examples,
                                 const AttributeSet& attributes) {
  std::vector<int32_t> classes;
  if (examples.empty()) return classes;
  label_parts(oracle, examples, attributes, classes);
  // Checked in one place after all parts are joined, so the single-call and the threaded route are
  // held to the same range.
  for (const int32_t klass : classes) {
    if (klass < 0 || klass >= attributes.class_count) {
      fatal_error(format_message("the oracle gave class %d, not one of the %d classes", klass,
                                 attributes.class_count));
    }
  }
  return classes;
}

// The search starts at the node itself, and a null node simply gives null. The returned table
// still belongs to the node that holds it.
const DistributionTable* nearest_local_distributions(const TreeNode* node) {
  for (; node != nullptr; node = node->parent) {
    if (node->local_distributions) return node->local_distributions.get();
  }
  return nullptr;
}

}  // namespace silvix
