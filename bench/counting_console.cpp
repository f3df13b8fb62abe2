// The benchmark's build of the silvix program: the console program whose four
// extraction commands also count the oracle's forward passes and, after each
// extraction, report on standard error
//
//   forward passes: training N, samples N, validation/test N, purity test N
//   tight batched loop: N passes in S s
//
// the second line timing as many forward passes of the loaded network in a
// tight loop, 64 examples at a time over the training examples' inputs: the
// irreducible oracle work of the extraction (none when the network cannot be
// run in blocks, or none is loaded). extraction_benchmark.py reads both.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "command/console.h"
#include "command/extraction_commands.h"
#include "command/menu.h"
#include "command/run_context.h"
#include "network/evaluation.h"
#include "network/network.h"

namespace {

using namespace silvix;

void print_pass_counts(std::FILE* out, const PassCounts& counts) {
  std::fprintf(out, "forward passes: training %lld, samples %lld, validation/test %lld, purity test %lld\n",
               static_cast<long long>(counts.by_kind[PASS_TRAINING].load()),
               static_cast<long long>(counts.by_kind[PASS_SAMPLES].load()),
               static_cast<long long>(counts.by_kind[PASS_SETS].load()),
               static_cast<long long>(counts.by_kind[PASS_PURITY].load()));
}

// The time of `passes` forward passes of the loaded network in a tight loop;
// negative when the network cannot be run in blocks (or none is loaded).
double time_tight_passes(LoadedNetworks& loaded, const ExampleSet& examples, const AttributeSet& attributes,
                         int64_t passes) {
  Network& network = loaded.network;
  if (!network_loaded(loaded) || !block_pass_possible(network) || examples.count <= 0) return -1.0;
  constexpr int32_t kLanes = 64;
  const int32_t block_count = std::max<int32_t>(1, std::min<int32_t>(examples.count / kLanes, 64));
  std::vector<PassBlock> blocks(static_cast<size_t>(block_count));
  int32_t next = 0;
  for (PassBlock& block : blocks) {
    shape_pass_block(network, kLanes, block);
    for (int32_t lane = 0; lane < kLanes; ++lane, next = (next + 1) % examples.count) {
      set_input_vector(network, examples.examples[static_cast<size_t>(next)], attributes);
      take_block_inputs(network, lane, block);
    }
  }
  const auto start = std::chrono::steady_clock::now();
  for (int64_t done = 0, b = 0; done < passes; done += kLanes, b = (b + 1) % block_count) {
    forward_pass_block(network, blocks[static_cast<size_t>(b)]);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The extraction command `handler`, counting its passes and timing their tight loop.
template <CommandHandler handler>
void counted(RunContext& context, CommandInput& input) {
  for (auto& count : context.pass_counts->by_kind) count = 0;
  handler(context, input);
  std::fflush(context.out);
  print_pass_counts(stderr, *context.pass_counts);
  int64_t passes = 0;
  for (const auto& count : context.pass_counts->by_kind) passes += count.load();
  const double seconds = time_tight_passes(context.networks, context.training_set, context.attributes, passes);
  if (seconds >= 0.0) {
    std::fprintf(stderr, "tight batched loop: %lld passes in %.6f s\n", static_cast<long long>(passes), seconds);
  }
}

MenuTable counting_menus() {
  MenuTable table = build_command_menus();
  for (Menu& menu : table.menus) {
    for (MenuEntry& entry : menu.entries) {
      if (entry.handler == command_silvix) entry.handler = counted<command_silvix>;
      if (entry.handler == command_disjunctive_silvix) entry.handler = counted<command_disjunctive_silvix>;
      if (entry.handler == command_conjunctive_silvix) entry.handler = counted<command_conjunctive_silvix>;
      if (entry.handler == command_lo_mofn) entry.handler = counted<command_lo_mofn>;
    }
  }
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  PassCounts counts;
  return run_console(argc, argv, counting_menus, &counts);
}
