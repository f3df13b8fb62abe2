// The run context: all process-wide state of one run of silvix.
//
// main() builds one RunContext and the command loop passes it by reference to
// every command handler. Code below command/ never sees the whole record: a
// handler hands each subsystem only the pieces it needs.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command/input.h"
#include "core/options.h"
#include "core/random.h"
#include "data/model.h"
#include "induction/missing_values.h"
#include "network/network.h"
#include "tree/model.h"

namespace silvix {

struct RunContext {
  // The program's name used as the title of user-level errors.
  std::string program_name = "silvix";
  // Standard output of the reports.
  std::FILE* out = stdout;
  // The user's settings; each extraction command builds its own from them.
  InductionOptions options;
  // Random generator and gaussian cache; start-up seeds with 100.
  RandomState random;
  // The loaded problem.
  AttributeSet attributes;
  ExampleSet training_set;
  ExampleSet validation_set;
  ExampleSet test_set;
  // One weight per training example, all 1.0.
  std::vector<float> training_weights;
  // The loaded network or ensemble.
  LoadedNetworks networks;
  // An oracle handed in by a program that embeds the extraction (a model of
  // its own), with its block form; when set it stands in for the loaded
  // network. It must be safe to call from several threads at once.
  Oracle embedded_oracle;
  BlockOracle embedded_block_oracle;
  // Set by a program that embeds the extraction and lets its user interrupt
  // it: asked before each expansion (from any thread), true ends the
  // extraction with "extraction interrupted".
  std::function<bool()> stop_requested;
  // The tree of the last extraction, or none.
  std::unique_ptr<TreeNode> current_tree;
  // When set (SILVIX_PASS_COUNTS in the environment), each extraction command
  // counts the oracle's forward passes and reports them on standard error.
  std::unique_ptr<PassCounts> pass_counts;
  // The view the current tree reads the examples through when it was grown
  // with missing values as values, else none.
  std::optional<MissingValueView> current_view;
  // Set by the "quit" command: the command loop ends after it.
  bool quit_requested = false;
};

using CommandHandler = void (*)(RunContext&, CommandInput&);

// The embedded oracle when there is one, else the oracle of `networks` (the
// context's own or a copy of them); ends the run when neither is there.
inline Oracle oracle_in_force(const RunContext& context, LoadedNetworks& networks) {
  return context.embedded_oracle ? context.embedded_oracle : install_oracle(networks);
}

}  // namespace silvix
