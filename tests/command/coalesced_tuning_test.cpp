// A tuned extraction on a black box that takes one block at a time: the
// candidates' blocks go to it together, the same calls at any thread count,
// and the output is the loaded network's own.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command/breast_cancer_directory.h"
#include "command/command_loop.h"
#include "command/program.h"
#include "command/run_context.h"
#include "network/network.h"
#include "sampling/sampler.h"
#include "support/commands.h"

namespace silvix {
namespace {

using testing::run_commands;

const char* const kSetup =
    "get attributes breast_cancer.attr\nget training_examples breast_cancer.train\n"
    "get validation_examples breast_cancer.valid\nget network breast_cancer\n"
    "set activation_function logistic hidden\nset activation_function linear output\n"
    "set classification_function threshold_zero\nset tree_size_limit 6\nset min_sample 300\n";

// The network as a black box: the blocks it was handed and who called it.
struct BlackBox {
  LoadedNetworks networks;
  std::mutex lock;
  std::vector<size_t> blocks;
  std::vector<std::thread::id> callers;
};

// Runs `commands` after the setup on the black box; returns the output.
std::string run_on_black_box(const std::string& commands, BlackBox& box) {
  auto context = std::make_unique<RunContext>();
  start_up(*context, "silvix");
  run_commands(*context, std::string(kSetup) + "quit\n");
  box.networks = context->networks;
  const Oracle inner = install_oracle(box.networks);
  context->handed_oracle.label_shared = true;
  context->handed_oracle.label = [&box, inner](const Example& example, const AttributeSet& attributes) {
    std::lock_guard<std::mutex> hold(box.lock);
    return inner(example, attributes);
  };
  context->handed_oracle.block = [&box, inner](const std::vector<const Example*>& examples,
                                               const AttributeSet& attributes, std::vector<int32_t>& classes) {
    std::lock_guard<std::mutex> hold(box.lock);
    box.blocks.push_back(examples.size());
    box.callers.push_back(std::this_thread::get_id());
    classes.clear();
    for (const Example* example : examples) classes.push_back(inner(*example, attributes));
  };
  OracleInForce labelling;
  labelling.block = context->handed_oracle.block;
  label_with_oracle(context->validation_set, context->attributes, labelling);
  box.blocks.clear();
  box.callers.clear();
  return run_commands(*context, commands);
}

using CoalescedTuningTest = testing::BreastCancerDirectoryTest;

TEST_F(CoalescedTuningTest, TheCandidatesLabelTogetherAndGrowTheirOwnTrees) {
  const std::string report = "silvix\nprint_tree\nquit\n";
  auto plain = std::make_unique<RunContext>();
  start_up(*plain, "silvix");
  const std::string expected = run_commands(*plain, std::string(kSetup) + "set tuning validation\n" + report);

  BlackBox untuned;
  run_on_black_box(report, untuned);
  std::vector<size_t> first_blocks;
  for (const char* threads : {"1", "3"}) {
    BlackBox box;
    const std::string actual =
        run_on_black_box(std::string("set tuning validation\nset worker_threads ") + threads + "\n" + report, box);
    EXPECT_EQ(actual, expected) << threads;
    // One thread calls the model, in rounds that do not depend on the threads.
    for (const std::thread::id caller : box.callers) EXPECT_EQ(caller, box.callers.front());
    if (first_blocks.empty()) first_blocks = box.blocks;
    EXPECT_EQ(box.blocks, first_blocks) << threads;
    EXPECT_LE(box.blocks.size(), 2 * untuned.blocks.size()) << threads;
  }
}

}  // namespace
}  // namespace silvix
