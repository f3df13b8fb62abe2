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
#include "growth/missing_values.h"
#include "network/network.h"
#include "service/oracle_choice.h"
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
  // its own), with its block form and whether it may be shared across
  // threads; when it has a label it stands in for the loaded network (see
  // service/oracle_choice.h).
  OracleInForce handed_oracle;
  // Set by a program that embeds the extraction and lets its user interrupt
  // it: asked before each expansion (from any thread), true ends the
  // extraction with "extraction interrupted".
  std::function<bool()> stop_requested;
  // The tree of the last extraction, or none.
  std::unique_ptr<TreeNode> current_tree;
  // When set (by the benchmark's build of the program), each extraction
  // command counts the oracle's forward passes here.
  PassCounts* pass_counts = nullptr;
  // The view the current tree reads the examples through when it was grown
  // with missing values as values, else none.
  std::optional<MissingValueView> current_view;
  // Set by the "quit" command: the command loop ends after it.
  bool quit_requested = false;
};

using CommandHandler = void (*)(RunContext&, CommandInput&);

// The oracle in force, by the one rule of choose_oracle: the handed-over
// oracle, else the loaded network's; ends the run when neither is there.
inline OracleInForce oracle_in_force(RunContext& context) {
  return choose_oracle(context.handed_oracle, context.networks);
}

}  // namespace silvix
