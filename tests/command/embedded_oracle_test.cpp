// An oracle handed in by an embedding program, labelling a block per call,
// grows exactly the tree the loaded network grows, with one call per block;
// handed in beside a loaded network, it is the oracle of plain and tuned runs
// alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>

#include "command/breast_cancer_directory.h"
#include "command/command_loop.h"
#include "command/extraction_commands.h"
#include "command/menu.h"
#include "command/program.h"
#include "core/error.h"
#include "network/network.h"
#include "sampling/sampler.h"
#include "support/commands.h"

namespace silvix {
namespace {

using testing::run_commands;

// Compares printed output between contexts that are set up by command scripts and then given
// labelling callbacks. The usual path is to run a setup script ending in quit, fill the context's
// handed_oracle, then run the extraction and report commands on that same context. One test checks
// a wrapped copy of the network against an ordinary run, another feeds in bad block answers and
// expects a fatal error, and the last sets a simple rule against the loaded network. Callbacks
// that count share a box guarded by its mutex.
const std::string kSetup = std::string(testing::kBreastCancerNetwork) +
                           "set tree_size_limit 6\nset min_sample 300\n";

// A black box standing for the network: its own copy of it, behind a lock.
struct CountingOracle {
  LoadedNetworks networks;
  // Held for a whole callback, so the counters and the calls to the inner oracle are serialised
  // when several worker threads label.
  std::mutex lock;
  int blocks = 0;
  int singles = 0;
  size_t largest_block = 0;
};

// Needs a context whose network is already loaded, since the networks are copied here. The
// callbacks keep a reference to the box, so it must outlive every run on the context.
void embed(RunContext& context, CountingOracle& box) {
  box.networks = context.networks;
  const Oracle inner = install_oracle(box.networks);
  context.handed_oracle.label_shared = true;
  context.handed_oracle.label = [&box, inner](const Example& example, const AttributeSet& attributes) {
    std::lock_guard<std::mutex> hold(box.lock);
    ++box.singles;
    return inner(example, attributes);
  };
  context.handed_oracle.block = [&box, inner](const std::vector<const Example*>& examples,
                                                const AttributeSet& attributes, std::vector<int32_t>& classes) {
    std::lock_guard<std::mutex> hold(box.lock);
    ++box.blocks;
    box.largest_block = std::max(box.largest_block, examples.size());
    classes.clear();
    // Calls inner directly, not the label callback: that would count each example as a single and
    // lock the same non-recursive mutex twice. Answers go in the order of the examples.
    for (const Example* example : examples) classes.push_back(inner(*example, attributes));
  };
}

using EmbeddedOracleTest = testing::BreastCancerDirectoryTest;

TEST_F(EmbeddedOracleTest, BlockLabellingGrowsTheNetworksTree) {
  const std::string report = "print_tree\ntest_fidelity\nquit\n";
  // Plain sampling, the perturbing sampler and a tuned run (several threads).
  for (const char* settings : {"", "set perturbation on\n", "set tuning validation\nset worker_threads 3\n"}) {
    // Three settings by two commands give six comparisons, each on fresh contexts so that no state
    // carries over.
    for (const char* command : {"silvix\n", "lo_mofn\n"}) {
      auto plain = std::make_unique<RunContext>();
      start_up(*plain, "silvix");
      const std::string expected = run_commands(*plain, std::string(kSetup) + settings + command + report);

      auto embedded = std::make_unique<RunContext>();
      start_up(*embedded, "silvix");
      run_commands(*embedded, std::string(kSetup) + settings + "quit\n");
      CountingOracle box;
      embed(*embedded, box);
      // What fidelity measurement asks one at a time is labelled in advance.
      OracleInForce labelling;
      labelling.block = embedded->handed_oracle.block;
      label_with_oracle(embedded->validation_set, embedded->attributes, labelling);
      label_with_oracle(embedded->test_set, embedded->attributes, labelling);
      // Drops the calls made by the labelling in advance, so the later check on blocks counts only
      // the run itself. The count of singles is not reset, so its zero covers both stages.
      box.blocks = 0;
      const std::string actual = run_commands(*embedded, std::string(settings) + command + report);
      EXPECT_EQ(actual, expected) << settings << command;
      EXPECT_EQ(box.singles, 0) << settings << command;
      EXPECT_GT(box.blocks, 0);
      EXPECT_GT(box.largest_block, 300u);
    }
  }
}

TEST_F(EmbeddedOracleTest, ABlockAnsweredWronglyEndsTheRun) {
  struct Case {
    std::function<void(size_t, std::vector<int32_t>&)> answer;
    const char* message;
  };
  // With a block of 341, the first case returns 340 labels, one short. The second returns the
  // right number, but class 2 is out of range when the two classes are 0 and 1. The sizes in the
  // first message depend on the data and setup, so a change to either may alter them.
  const Case cases[] = {
      {[](size_t n, std::vector<int32_t>& classes) { classes.assign(n - 1, 0); },
       "the oracle labelled 340 of a block of 341 examples"},
      {[](size_t n, std::vector<int32_t>& classes) { classes.assign(n, 2); },
       "the oracle gave class 2, not one of the 2 classes"},
  };
  for (const Case& c : cases) {
    auto context = std::make_unique<RunContext>();
    start_up(*context, "silvix");
    run_commands(*context, std::string(kSetup) + "quit\n");
    // Single examples get a valid class, which leaves the block callback as the only source of a
    // bad answer.
    context->handed_oracle.label = [](const Example&, const AttributeSet&) { return 0; };
    context->handed_oracle.block = [&c](const std::vector<const Example*>& examples, const AttributeSet&,
                                          std::vector<int32_t>& classes) { c.answer(examples.size(), classes); };
    try {
      run_commands(*context, "silvix\nquit\n");
      // Reached only if the run returns normally; without it a missing error would pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.message, c.message);
    }
  }
}

// A rule of its own, unlike the network: malignant exactly when the mean
// radius is above 14.
int32_t radius_rule(const Example& example, const AttributeSet&) {
  // The comparison is strict, so exactly 14 gives class 0. It reads the first attribute by
  // position, and the held value equals the user's number only while that attribute's real_offset
  // is 0.
  return example.values[0].real > 14.0f ? 1 : 0;
}

void hand_over_rule(RunContext& context) {
  context.handed_oracle.label_shared = true;
  context.handed_oracle.label = radius_rule;
  // Uses the same rule as the single callback, so an example gets the same class by either route.
  // Nothing is captured or modified, hence no lock.
  context.handed_oracle.block = [](const std::vector<const Example*>& examples, const AttributeSet& attributes,
                                   std::vector<int32_t>& classes) {
    classes.clear();
    for (const Example* example : examples) classes.push_back(radius_rule(*example, attributes));
  };
}

// The validation fidelity that test_fidelity printed.
double validation_fidelity(const std::string& printed) {
  const size_t at = printed.find("Validation Set Fidelity: ");
  EXPECT_NE(at, std::string::npos) << printed;
  int agreed = 0;
  int total = 0;
  // Parses from the heading onwards, so "Validation Set Fidelity: 96/100" yields 0.96. A total of
  // zero yields 0.0 rather than a division by zero.
  EXPECT_EQ(std::sscanf(printed.c_str() + at, "Validation Set Fidelity: %d/%d", &agreed, &total), 2);
  return total > 0 ? static_cast<double>(agreed) / total : 0.0;
}

TEST_F(EmbeddedOracleTest, AHandedOverOracleWinsOverTheLoadedNetworkInPlainAndTunedRuns) {
  const std::string data =
      "get attributes breast_cancer.attr\nget training_examples breast_cancer.train\n"
      "get validation_examples breast_cancer.valid\nget test_examples breast_cancer.test\n"
      "set tree_size_limit 6\nset min_sample 300\n";
  const std::string report = "silvix\nprint_tree\ntest_fidelity\nquit\n";
  for (const char* settings : {"", "set tuning validation\n", "set tuning validation\nset worker_threads 3\n"}) {
    // Beside the loaded network.
    auto beside = std::make_unique<RunContext>();
    start_up(*beside, "silvix");
    run_commands(*beside, std::string(kSetup) + "quit\n");
    hand_over_rule(*beside);
    const std::string with_network = run_commands(*beside, std::string(settings) + report);
    // Alone: any use of a network would end this run.
    auto alone = std::make_unique<RunContext>();
    start_up(*alone, "silvix");
    // This setup has no "get network" line, unlike kSetup.
    run_commands(*alone, data + "quit\n");
    hand_over_rule(*alone);
    const std::string without_network = run_commands(*alone, std::string(settings) + report);
    EXPECT_EQ(with_network, without_network) << settings;
    // Equal outputs alone would not show that the trees follow the rule; high fidelity does. The
    // bound is strict, so 95 of 100 would fail.
    EXPECT_GT(validation_fidelity(with_network), 0.95) << settings << with_network;
  }
}

}  // namespace
}  // namespace silvix
