// The state of one tree extraction.
//
// An Extraction gathers everything that growing one tree touches: the borrowed
// problem (attributes, the three example sets, the training weights), its own
// copy of the options (the driver derives min_estimation_count in it), the
// oracle, the random state it draws from, the sampler with its sample pool,
// the constraint table of the node being worked on, the fixed candidate list,
// the root of the tree being grown and the observer told of its events. No
// state lives outside it: several trees can be grown at once on separate
// threads as long as each has its own Extraction, random state, oracle (an
// oracle writes into its network), training set (the driver relabels it) and
// observer; the attributes and the other example sets are only read.
//
// Lifetimes: the borrowed records (observer included) must outlive the Extraction; the training
// examples are relabelled by the oracle during the extraction and keep those
// labels. `root` points into the tree that growth owns and hands back.
#pragma once

#include <vector>

#include "core/options.h"
#include "core/oracle.h"
#include "core/random.h"
#include "data/model.h"
#include "growth/observer.h"
#include "sampling/sampler.h"
#include "tree/model.h"

namespace silvix {

struct Extraction {
  Extraction(const AttributeSet& attributes_in, ExampleSet& training_set_in,
             const std::vector<float>& training_weights_in, const ExampleSet& test_set_in,
             const ExampleSet& validation_set_in, const InductionOptions& options_in,
             const OracleInForce& oracle_in, RandomState& random_in, ExtractionObserver& observer_in)
      : attributes(attributes_in),
        training_set(training_set_in),
        training_weights(training_weights_in),
        test_set(test_set_in),
        validation_set(validation_set_in),
        options(options_in),
        sampling(sampling_settings(options_in)),
        search(search_settings(options_in)),
        oracle(oracle_in),
        random(random_in),
        observer(observer_in) {}

  // The problem, borrowed.
  const AttributeSet& attributes;
  ExampleSet& training_set;
  const std::vector<float>& training_weights;
  const ExampleSet& test_set;
  const ExampleSet& validation_set;
  // The settings of this extraction, and the parts of them the sampler and
  // the split search are handed (the driver sets only min_estimation_count,
  // which neither part holds).
  InductionOptions options;
  const SamplingSettings sampling;
  const SearchSettings search;
  // The oracle that labels the training examples and the samples.
  OracleInForce oracle;
  // The generator every sample is drawn from.
  RandomState& random;
  // With independent nodes: the seed every node's streams are derived from,
  // taken from `random` when growth starts.
  uint32_t stream_seed = 0;
  // Told of every event of the extraction as it happens.
  ExtractionObserver& observer;
  // The sample pool and sample counter.
  Sampler sampler;
  // The tests on the path to the node being worked on.
  ConstraintTable constraints;
  // The fixed candidate tests, made once per extraction.
  SplitList candidates;
  // The root of the tree being grown, or none before growth starts.
  TreeNode* root = nullptr;
  // A scratch example for the samples of the sampled purity test: one value
  // per attribute, its oracle label never stored.
  Example scratch;
  // One weight per training example, 0 but for the examples of the node being
  // expanded (node_weights) or of the child being made (child_weights): a
  // node's share spread out for the routines that read weights by example.
  std::vector<float> node_weights;
  std::vector<float> child_weights;
};

}  // namespace silvix
