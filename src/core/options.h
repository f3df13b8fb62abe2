// The induction options record: every setting that steers tree extraction.
//
// One instance lives in the run context, set to its defaults at start-up,
// changed by the setting commands and the registered variables, and partly
// overridden for the duration of each extraction command (which saves a copy
// first and restores it afterwards). The layers below the command language
// receive it by const reference.
#pragma once

#include <cstdint>
#include <vector>

#include "core/oracle.h"

namespace silvix {

// Kernel width as a function of the sample size.
using KernelWidthFunction = double (*)(double);
double kernel_width_square_root(double n);
double kernel_width_log(double n);

// The ways the m-of-n beam search may grow a test, in table order.
enum MofNOperatorKind : int32_t {
  MOFN_ADD_CONDITION_KEEP_M = 0,
  MOFN_ADD_CONDITION_RAISE_M = 1,
};

struct InductionOptions {
  // 0 depth first, 1 best first.
  int32_t expansion_method = 0;
  // 0 greedy, 1 beam, 2 lookahead.
  int32_t split_search = 0;
  // Class labels come from the oracle.
  int32_t use_oracle = 0;
  // Generate extra examples at the nodes.
  int32_t do_sampling = 0;
  // 0 gain, 1 gain ratio, 2 ORT.
  int32_t split_evaluation = 0;
  // Depth limit; shown and reported only.
  int32_t stop_depth = 10000;
  // Maximum number of internal nodes grown best-first.
  int32_t tree_size_limit = 100;
  // Minimum case weight for splitting.
  float min_objects = 2.0f;
  // Smallest gain in training fidelity that counts as progress; 0 turns patience off.
  float patience_threshold = 0.0f;
  // Consecutive expansions without progress that stop growth.
  int32_t patience_counter = 1;
  // Number of examples to have at a node, sampled ones included.
  int32_t min_sample = 1000;
  // The oracle in force, or empty.
  Oracle oracle;
  // When set, the same oracle labelling many examples at once: the training
  // set, each node's samples and the draws of the sampled purity test are
  // then labelled a block per call (the draws and the tree stay the same).
  BlockOracle block_oracle;
  // 0 local, 1 global distributions for sampling.
  int32_t distribution_type = 0;
  // Fraction of the training examples a node needs for local estimation.
  float min_estimation_fraction = 0.0f;
  // Local distribution significance level.
  float distribution_alpha = 0.1f;
  // Derived from min_estimation_fraction at the start of an extraction.
  int32_t min_estimation_count = 0;
  // Density estimation for real attributes: 0 kernel, 1 gaussian, 2 uniform.
  int32_t estimation_method = 0;
  // Kernel width as a function of the sample size.
  KernelWidthFunction kernel_width = kernel_width_square_root;
  // Print the attribute distributions before each extraction.
  int32_t print_distributions = 0;
  // z value of the sampled-class stopping test.
  float stop_z = 2.32f;
  // Epsilon of the sampled-class stopping test.
  float stop_epsilon = 0.01f;
  // Apply the sampled-class stopping test.
  int32_t stop_test = 0;
  // Cut the tree back to the size with the best validation fidelity.
  int32_t validation_stop = 0;
  // The m-of-n search operators (their count is the vector's size).
  std::vector<MofNOperatorKind> mofn_operators = {MOFN_ADD_CONDITION_KEEP_M,
                                                  MOFN_ADD_CONDITION_RAISE_M};
  // Significance level of the m-of-n search.
  float mofn_level = 0.05f;
  // Beam width of the m-of-n search.
  int32_t beam_width = 2;
  // Samples start from a training example that reaches the node and redraw
  // only some of its attributes (0 off, the default sampler; 1 on).
  int32_t perturbation = 0;
  // With perturbation on: the chance that an unconstrained attribute keeps the
  // drawn value instead of the example's.
  float perturb_probability = 0.3f;
  // 0 none; 1 grow one tree per sampling setting and keep the one with the
  // best validation fidelity.
  int32_t tuning = 0;
  // Threads that grow tuning candidates: 0 one per core, 1 in order on the
  // calling thread. Changes no output.
  int32_t worker_threads = 0;
  // When set, the oracle's forward passes are counted here. Changes no output.
  PassCounts* pass_counts = nullptr;
};

}  // namespace silvix
