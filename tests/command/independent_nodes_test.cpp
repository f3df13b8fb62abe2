// "set independent_nodes on" on the shipped breast cancer network: the whole
// output (parameter report, queue trace, tree, fidelity) is the same at any
// number of threads, plain and tuned, and an embedded block oracle standing
// for the network grows the same tree.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "command/breast_cancer_directory.h"
#include "command/program.h"
#include "network/network.h"
#include "sampling/sampler.h"
#include "support/commands.h"

namespace silvix {
namespace {

using testing::run_commands;

// Common head of the scripts in both tests. It sets neither worker_threads nor any extraction
// command, so each run can append its own.
const std::string kSetup = std::string(testing::kBreastCancerNetwork) +
                           "set tree_size_limit 8\nset min_sample 300\n"
                           "set independent_nodes on\n";
const char* const kReport = "print_tree\ntest_fidelity\nquit\n";

// Builds a new RunContext for each call, so settings such as perturbation or tuning cannot leak
// from one script into the next. The thread count is set before the commands because the
// extraction starts within them.
std::string run_with_threads(const std::string& commands, int threads) {
  auto context = std::make_unique<RunContext>();
  start_up(*context, "silvix");
  return run_commands(*context, std::string(kSetup) + "set worker_threads " + std::to_string(threads) + "\n" +
                                    commands + kReport);
}

using IndependentNodesCommandTest = testing::BreastCancerDirectoryTest;

TEST_F(IndependentNodesCommandTest, TheOutputIsTheSameAtAnyThreadCount) {
  for (const char* commands : {"silvix\n", "lo_mofn\n", "set perturbation on\nsilvix\n",
                               "set distribution_type local\nsilvix\n", "set tuning validation\nsilvix\n"}) {
    const std::string one = run_with_threads(commands, 1);
    // Without this check the comparisons below could pass with the setting having no visible
    // effect, since they only compare runs with each other.
    EXPECT_NE(one.find("independent nodes"), std::string::npos) << one;
    for (int threads : {2, 3, 8}) EXPECT_EQ(run_with_threads(commands, threads), one) << commands << threads;
  }
}

TEST_F(IndependentNodesCommandTest, ABlockOracleStandingForTheNetworkGrowsTheSameTree) {
  for (const char* command : {"silvix\n", "lo_mofn\n"}) {
    const std::string expected = run_with_threads(command, 1);
    for (int threads : {1, 4}) {
      auto context = std::make_unique<RunContext>();
      start_up(*context, "silvix");
      // This script quits before any extraction. It leaves the network loaded and the options set
      // in the context, so the oracle can be put in place before the second script runs.
      run_commands(*context, std::string(kSetup) + "set worker_threads " + std::to_string(threads) + "\nquit\n");
      LoadedNetworks networks = context->networks;
      const Oracle inner = install_oracle(networks);
      // Both callbacks use the same inner oracle and the counter, and with 4 worker threads they
      // may be called at the same time.
      std::mutex lock;
      int blocks = 0;
      context->handed_oracle.label = [&](const Example& example, const AttributeSet& attributes) {
        const std::lock_guard<std::mutex> hold(lock);
        return inner(example, attributes);
      };
      context->handed_oracle.block = [&](const std::vector<const Example*>& examples, const AttributeSet& attributes,
                                         std::vector<int32_t>& classes) {
        const std::lock_guard<std::mutex> hold(lock);
        ++blocks;
        // The caller's vector may hold old classes. After the loop classes[i] belongs to
        // examples[i].
        classes.clear();
        for (const Example* example : examples) classes.push_back(inner(*example, attributes));
      };
      EXPECT_EQ(run_commands(*context, std::string(command) + kReport), expected) << command << threads;
      // Equal output alone would not show that the block callback was used, as the label callback
      // gives the same classes.
      EXPECT_GT(blocks, 0);
    }
  }
}

}  // namespace
}  // namespace silvix
