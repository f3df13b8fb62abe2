// The oracle: the model whose classes the extracted tree is to agree with.
//
// An oracle maps one example of the loaded attribute set to a class index of
// that set. It is borrowed by the extraction for its duration and may be
// called from several threads when every caller holds its own copy. A block
// form that says it may be shared is called from several threads at once,
// each with a part of a block, when the extraction has threads to spare. Which
// model is the oracle of a run is chosen in one place, by the extraction
// service (service/oracle_choice.h).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "core/thread_pool.h"

namespace silvix {

struct Example;
struct AttributeSet;

// The class of an example according to the network or ensemble in force.
using Oracle = std::function<int32_t(const Example&, const AttributeSet&)>;

// Labels a block of examples in one call: classes[i] becomes the class of
// *examples[i] (the callee sizes `classes`). For oracles that are costly to
// call once per example, such as a model living in another runtime.
using BlockOracle = std::function<void(const std::vector<const Example*>& examples, const AttributeSet& attributes,
                                       std::vector<int32_t>& classes)>;

// The oracle's forward passes of one extraction command, by what they
// labelled: the training examples, the samples drawn at the nodes, the
// validation and test examples, and the samples of the sampled purity test.
// Counted only when the benchmark asks for them; the counters may be shared by
// extractions on several threads.
enum PassKind : int32_t { PASS_TRAINING = 0, PASS_SAMPLES = 1, PASS_SETS = 2, PASS_PURITY = 3 };
struct PassCounts {
  std::array<std::atomic<int64_t>, 4> by_kind{};
};

inline void count_passes(PassCounts* counts, PassKind kind, int64_t passes) {
  if (counts != nullptr) counts->by_kind[kind].fetch_add(passes, std::memory_order_relaxed);
}

// The oracle of one extraction or measurement and the threads it works on,
// handed to the induction beside its settings.
struct OracleInForce {
  // The class of one example; empty when no oracle is installed.
  Oracle label = {};
  // When set, the same oracle labelling many examples at once: the training
  // set, each node's samples and the draws of the sampled purity test are then
  // labelled a block per call (the draws and the tree stay the same).
  BlockOracle block = {};
  // Whether `block` may be called from several threads at once (it only reads
  // the model, keeping its scratch per call). A model that must be called from
  // one thread at a time (one living in another runtime) leaves it unset.
  bool block_shared = false;
  // The threads of the extraction: a shared block form labels a large block a
  // part per thread, and tuning grows its candidates on them. None: everything
  // runs on the calling thread.
  ThreadPool* pool = nullptr;
  // When set, the oracle's forward passes are counted here. Changes no output.
  PassCounts* pass_counts = nullptr;
  // Whether `label` may be called from several threads at once, so that runs
  // on several threads (tuning's candidates) may share this value. A model that
  // keeps state between calls (a network's units hold its last pass) may not:
  // a run on another thread labels with a fork of it.
  bool label_shared = false;
  // For an oracle whose label is not shared: the same model over its own copy
  // of the model's state as it stands (pool and pass counts left unset). None:
  // such an oracle serves one run at a time.
  std::function<OracleInForce()> fork = {};
  // Set on a fork: makes the state the fork has left the state of the model it
  // was forked from (a tuned extraction keeps its kept run's).
  std::function<void()> keep_state = {};
};

}  // namespace silvix
