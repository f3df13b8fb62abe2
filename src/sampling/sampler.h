// Sample generation under the constraints on the path to a tree node.
//
// A Sampler holds everything sampling keeps between calls during one
// extraction: the SampleSet (an ExampleSet whose records are reused for every
// node; its slot count only grows), the read position of next_sample, and the
// scratch of the sample being drawn (the per-attribute sampling states, the
// m-of-n tests settled so far and the chances of their conditions), rebuilt
// for every sample in place so that drawing a sample allocates nothing once
// the Sampler has warmed up. The owner (the induction
// run) keeps one Sampler per extraction and passes it, with the random state,
// to every call.
//
// The SampleSet always holds the samples of the node sampled last: callers
// read them (reset_samples / next_sample) before sampling the next node.
//
// The constraint table borrows the splits on the path; sampling only reads
// them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/options.h"
#include "core/oracle.h"
#include "core/random.h"
#include "data/model.h"
#include "data/distribution_types.h"
#include "sampling/sampling_observer.h"
#include "sampling/value_generation.h"
#include "tree/model.h"

namespace silvix {

// What the constraints leave possible for one attribute of the sample being
// drawn. Real: lower < v <= upper. Nominal and boolean: relative weights of the
// values still allowed (need not sum to 1). The class attribute's state is
// never used.
struct SamplingState {
  float lower = 0.0f;
  float upper = 0.0f;
  std::vector<float> probabilities;
};

// With perturbation on, samples start from a training example that reaches the
// node being sampled: the examples of positive weight at that node and the
// running sums of their weights, set once per node by set_perturbation_source.
struct PerturbationSource {
  // The training examples, borrowed; none when no source is set.
  const ExampleSet* examples = nullptr;
  // The examples of positive weight in rising order; running[k] is the sum of
  // the weights of examples[indices[0]] .. examples[indices[k]].
  std::vector<int32_t> indices;
  std::vector<double> running;
  // The sum of all positive weights; 0 when no example reaches the node.
  double total = 0.0;
};

// The first round of settling one m-of-n constraint, which draws no random
// number: the posteriors it gives the conditions, how many conditions it
// found certain (satisfying) or open (negated), their mass, and the
// conditions whose state it narrowed, in order.
struct MofNFirstRound {
  bool ready = false;
  std::vector<float> posteriors;
  int32_t counted = 0;
  float mass = 0.0f;
  std::vector<int32_t> narrowed;
  // Each condition's probability as calculate_posterior gave it, and the
  // change count of its attribute's state it was computed at.
  std::vector<float> probabilities;
  std::vector<uint32_t> versions;
};

// What every sample of one node starts from, made once for the node's samples
// (see NodeSamplingScope): the states after the ordinary constraints, the
// m-of-n records of the path in the order a sample settles them, and the first
// round of each (recorded when first needed). `touched` counts, per attribute,
// the changes the sample being drawn has made to these states. The sample is
// drawn in `scratch`, which (once `scratch_ready`) differs from `states` only
// in the attributes counted in `touched`, so that the next sample restores
// just those. `sums` holds, per nominal or boolean attribute, the running
// sums of its probabilities in `states`, for the draws of attributes the
// sample left as they are.
struct NodeSampling {
  bool active = false;
  std::vector<SamplingState> states;
  std::vector<PathConstraint> mofn_records;
  std::vector<MofNFirstRound> first_rounds;
  std::vector<uint32_t> touched;
  std::vector<SamplingState> scratch;
  bool scratch_ready = false;
  std::vector<DiscreteSums> sums;
};

struct Sampler {
  // The samples of the last request: samples.count valid records; the records
  // beyond it (up to samples.examples.size()) are stale.
  ExampleSet samples;
  // Index of the next sample next_sample returns.
  int32_t read_position = 0;
  // Scratch states of the sample being drawn, one per attribute.
  std::vector<SamplingState> states;
  // The m-of-n splits the sample being drawn has settled: a split on several
  // attributes' lists is settled once per sample.
  std::vector<const Split*> settled;
  // The chances of the conditions of the m-of-n split being settled.
  std::vector<float> posteriors;
  // The examples that perturbed samples start from.
  PerturbationSource perturbation;
  // The plain draw of the sample being perturbed, one value per attribute.
  std::vector<AttributeValue> drawn;
  // The node being sampled, while a NodeSamplingScope is open.
  NodeSampling node;
};

// While it lives, draw_sample draws every sample from states prepared once
// (and m-of-n first rounds settled once) for the path, table and options
// given here, which must stay as they are; the samples, the random draws and
// every scratch value are those of drawing without it. Opened for a node's
// samples and for its purity test.
class NodeSamplingScope {
 public:
  NodeSamplingScope(Sampler& sampler, const AttributeSet& attributes, const ConstraintTable& constraints,
                    const DistributionTable* table, const SamplingSettings& options);
  ~NodeSamplingScope();
  NodeSamplingScope(const NodeSamplingScope&) = delete;
  NodeSamplingScope& operator=(const NodeSamplingScope&) = delete;

 private:
  Sampler& sampler_;
};

// Makes the examples reaching a node, with their weights there, the starting
// points of perturbed samples (used only while options.perturbation is on).
// The running sums are computed here once per node. `reached`, when given,
// lists in rising order the examples of nonzero weight; only those are read.
void set_perturbation_source(Sampler& sampler, const ExampleSet& examples, const std::vector<float>& weights,
                             const std::vector<int32_t>* reached = nullptr);

// Forgets the perturbation source: samples are plain draws again.
void clear_perturbation_source(Sampler& sampler);

// Fills the SampleSet with `count` samples for `node` (0 or less: none), each
// checked against the path from `root` and labelled by `oracle`. The
// distributions are `table`, or the attributes' global ones when it is none.
// A sample that strays is reported to the observer and ends the run.
void generate_samples(Sampler& sampler, RandomState& random, const AttributeSet& attributes,
                      const ConstraintTable& constraints, const SamplingSettings& options, const OracleInForce& oracle,
                      int32_t count, const DistributionTable* table, const TreeNode& root, const TreeNode& node,
                      SamplingObserver& observer);

// generate_samples without the labels: the samples are drawn and checked,
// their oracle fields left as they were.
void draw_samples(Sampler& sampler, RandomState& random, const AttributeSet& attributes,
                  const ConstraintTable& constraints, const SamplingSettings& options, int32_t count,
                  const DistributionTable* table, const TreeNode& root, const TreeNode& node,
                  SamplingObserver& observer);

// Read position = 0.
void reset_samples(Sampler& sampler);

// The sample at the read position (then advanced), or none after the last.
Example* next_sample(Sampler& sampler);

// Overwrites the example's non-class values (values.size() must be the
// attribute count) with a fresh sample for the path. Leaves the class value
// and the oracle fields alone. With options.perturbation on and a source that
// reaches the node, the plain draw is then perturbed towards a chosen example
// (see perturb_sample). Returns 1.
int32_t draw_sample(Sampler& sampler, RandomState& random, const AttributeSet& attributes, Example& example,
                    const ConstraintTable& constraints, const SamplingSettings& options,
                    const DistributionTable* table);

// Whether a sample for the path can be drawn at all, found out without drawing
// random numbers: false when the ordinary tests leave some attribute no value
// (an empty interval, or no value of positive probability), or when some
// m-of-n test on the path cannot come out on its branch under the states
// (mofn_branch_possible). draw_sample would end the run on such a path.
// Prepares the sampler's scratch states. Under the gaussian estimation method
// it is true: draw_sample reports that method.
bool path_can_be_sampled(Sampler& sampler, const AttributeSet& attributes, const ConstraintTable& constraints,
                         const DistributionTable* table, const SamplingSettings& options);

// Moves a plain draw (every path test satisfied) towards one example of the
// source, chosen with probability proportional to its weight: an attribute
// that a path test constrains takes the example's value unless it is missing;
// any other attribute takes the example's known value unless a uniform draw
// falls below perturb_probability. When the result no longer passes the path
// tests (only the example's missing values can cause that), the constrained
// attributes take their drawn values again.
void perturb_sample(Sampler& sampler, RandomState& random, const AttributeSet& attributes, Example& example,
                    const ConstraintTable& constraints, const SamplingSettings& options);

// Builds the state of every attribute from its distribution (or uniform) and
// its ordinary constraints, reusing the storage in `states`.
void prepare_sampling_state(const AttributeSet& attributes, const ConstraintTable& constraints,
                            const DistributionTable* table, const SamplingSettings& options,
                            std::vector<SamplingState>& states);

// Narrows one attribute's state by the single-attribute splits of its list;
// m-of-n records are left alone.
void apply_constraints(const Attribute& attribute, const std::vector<PathConstraint>& list,
                       SamplingState& state);

// Generates every non-class value of the example within its state.
void fill_sample_values(RandomState& random, Example& example, const AttributeSet& attributes,
                        const std::vector<SamplingState>& states, const DistributionTable* table,
                        const SamplingSettings& options);

// Stores the oracle's class in the first examples.count examples: in one
// block when the oracle has a block form, else one oracle call each.
void label_with_oracle(ExampleSet& examples, const AttributeSet& attributes, const OracleInForce& oracle);

// Stores the oracle's class in each of the examples, in their order: in one
// block when the oracle has a block form, else one oracle call each.
void label_examples(const std::vector<Example*>& examples, const AttributeSet& attributes,
                    const OracleInForce& oracle);

// The classes the oracle's block form gives the examples, in their order (none
// for no examples). A block form that may be shared labels a large block a
// part per thread of the oracle's pool, to the same classes. Ends the run when
// it answers for another number of examples or with a class outside
// 0 .. class_count - 1.
std::vector<int32_t> label_block(const OracleInForce& oracle, const std::vector<const Example*>& examples,
                                 const AttributeSet& attributes);

// The table of the node or of its nearest ancestor that has one, or none.
const DistributionTable* nearest_local_distributions(const TreeNode* node);

// The distribution sampling uses for attribute i: entry i of the table, else
// the attribute's global distribution; none when neither exists.
const AttributeDistribution* sampling_distribution(const AttributeSet& attributes, int32_t attribute,
                                                   const DistributionTable* table);

}  // namespace silvix
