// The four tree extraction commands and the tree report commands.
//
// An extraction command estimates the global distributions from the training
// examples, builds its own settings from the user's with its variant applied,
// installs the oracle, releases the previous tree, prints the parameter
// report, runs the induction driver and keeps the tree as the current tree.
// The user's settings are never changed by it. The report commands read the
// current tree and the example sets and change nothing.
#include "command/extraction_commands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "command/evaluation_report.h"
#include "core/atomic_file.h"
#include "core/error.h"
#include "core/thread_pool.h"
#include "command/parameter_report.h"
#include "induction/driver.h"
#include "induction/missing_values.h"
#include "induction/trace_report.h"
#include "induction/tuning.h"
#include "network/evaluation.h"
#include "network/network.h"
#include "sampling/distributions.h"
#include "tree/classification.h"
#include "tree/drawing.h"
#include "tree/printing.h"
#include "tree/rules.h"
#include "tree/tree_file.h"

namespace silvix {
namespace {

// The irreducible oracle work of an extraction, for the benchmark: the time of
// `passes` forward passes of the loaded network in a tight loop, 64 examples
// at a time over the inputs of the training examples. Negative when the
// network cannot be run in blocks (or none is loaded).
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

// The first token of the rest of the line, or empty.
std::string read_path_argument(CommandInput& input) {
  const std::vector<std::string> tokens = split_tokens(read_line(input), true);
  return tokens.empty() ? std::string() : tokens.front();
}

void run_extraction(RunContext& context, const ExtractionVariant& variant, const std::string& progress_path) {
  if (context.training_set.count == 0) fatal_error(variant.no_training_message);
  if (context.options.tuning == TUNING_VALIDATION && context.validation_set.count == 0) {
    fatal_error("tuning on validation needs validation examples");
  }

  determine_attribute_distributions(context.attributes, context.training_set, context.training_weights);
  // A tuned extraction writes its progress table itself, after the kept run's output.
  const bool tuned = context.options.tuning == TUNING_VALIDATION;
  TextObserver observer(context.out, tuned ? std::string() : progress_path, context.stop_requested);
  if (context.options.print_distributions != 0) {
    observer.attribute_distributions(context.attributes, context.options);
  }

  const InductionOptions settings = extraction_settings(context.options, variant);
  OracleInForce oracle;
  oracle.label = oracle_in_force(context, context.networks);
  oracle.block = context.embedded_block_oracle;
  // The network labels the training set, the samples and the purity test's
  // draws a block at a time, to the same classes; it only reads the network,
  // so the extraction's threads may share it.
  if (!oracle.block && !context.embedded_oracle) {
    oracle.block = install_block_oracle(context.networks);
    oracle.block_shared = static_cast<bool>(oracle.block);
  }
  ThreadPool pool(pool_threads_for(settings.worker_threads));
  oracle.pool = &pool;
  if (context.pass_counts) {
    for (auto& count : context.pass_counts->by_kind) count = 0;
    oracle.pass_counts = context.pass_counts.get();
  }

  context.current_tree.reset();
  context.current_view.reset();
  GrownTree grown;
  const ExtractionProblem problem{context.attributes, context.training_set, context.training_weights,
                                  context.test_set, context.validation_set};
  if (settings.tuning == TUNING_VALIDATION) {
    const char* title = variant.report_title;
    std::FILE* out = context.out;
    grown = extract_tuned_tree(
        problem, settings, oracle, context.networks, context.random,
        [title, out](const InductionOptions& candidate) { print_parameters(out, title, candidate); },
        progress_path, observer);
  } else {
    print_parameters(context.out, variant.report_title, settings);
    grown = extract_tree_with_missing_values(problem, oracle, settings, context.random, observer);
  }
  context.current_tree = std::move(grown.tree);
  context.current_view = std::move(grown.view);
  if (context.pass_counts) {
    std::fflush(context.out);
    print_pass_counts(stderr, *context.pass_counts);
    int64_t passes = 0;
    for (const auto& count : context.pass_counts->by_kind) passes += count.load();
    const double seconds = time_tight_passes(context.networks, context.training_set, context.attributes, passes);
    if (seconds >= 0.0) {
      std::fprintf(stderr, "tight batched loop: %lld passes in %.6f s\n", static_cast<long long>(passes), seconds);
    }
  }
}

// The loaded example sets in report order, with their names.
struct NamedSet {
  const ExampleSet* set;
  const char* name;
};
std::vector<NamedSet> loaded_sets(const RunContext& context) {
  std::vector<NamedSet> sets;
  if (context.training_set.count > 0) sets.push_back({&context.training_set, "Training"});
  if (context.validation_set.count > 0) sets.push_back({&context.validation_set, "Validation"});
  if (context.test_set.count > 0) sets.push_back({&context.test_set, "Test"});
  return sets;
}

// The attributes the current tree reads its examples with.
const AttributeSet& tree_attributes(const RunContext& context) {
  return context.current_view ? context.current_view->attributes : context.attributes;
}

void print_tree_listing(std::FILE* out, const TreeNode& root, const AttributeSet& attributes,
                        const TreeText& text) {
  std::fprintf(out, "\nInduced decision tree:");
  std::fprintf(out, "\n----------------------\n");
  print_listing(out, &root, attributes, text);
  std::fprintf(out, "\n\n");
}

const ExtractionVariant& variant_of(ExtractionKind kind) {
  static const ExtractionVariant silvix{SEARCH_BEAM, {}, "\nParameter settings for SILVIX",
                                        "SILVIX called before training examples loaded"};
  static const ExtractionVariant disjunctive{SEARCH_BEAM,
                                             {MOFN_ADD_CONDITION_KEEP_M},
                                             "\nParameter settings for disjunctive_silvix",
                                             "disjunctive_silvix called before training examples loaded"};
  static const ExtractionVariant conjunctive{SEARCH_BEAM,
                                             {MOFN_ADD_CONDITION_RAISE_M},
                                             "\nParameter settings for conjunctive_silvix",
                                             "conjunctive_silvix called before training examples loaded"};
  static const ExtractionVariant lo_mofn{SEARCH_GREEDY, {}, "\nParameter settings for lo_mofn",
                                         "lo_mofn called before training examples loaded"};
  switch (kind) {
    case ExtractionKind::disjunctive:
      return disjunctive;
    case ExtractionKind::conjunctive:
      return conjunctive;
    case ExtractionKind::lo_mofn:
      return lo_mofn;
    case ExtractionKind::silvix:
      break;
  }
  return silvix;
}

void run_extraction_command(RunContext& context, CommandInput& input, ExtractionKind kind) {
  const std::string progress_path = read_path_argument(input);
  run_extraction(context, variant_of(kind), progress_path);
}

}  // namespace

InductionOptions extraction_settings(const InductionOptions& user, const ExtractionVariant& variant) {
  InductionOptions settings = user;
  settings.expansion_method = EXPANSION_BEST_FIRST;
  settings.split_search = variant.split_search;
  settings.do_sampling = true;
  settings.use_oracle = true;
  settings.stop_test = true;
  if (!variant.operators.empty()) settings.mofn_operators = variant.operators;
  return settings;
}

void extract_current_tree(RunContext& context, ExtractionKind kind, const std::string& progress_path) {
  run_extraction(context, variant_of(kind), progress_path);
}

void command_silvix(RunContext& context, CommandInput& input) {
  run_extraction_command(context, input, ExtractionKind::silvix);
}

void command_disjunctive_silvix(RunContext& context, CommandInput& input) {
  run_extraction_command(context, input, ExtractionKind::disjunctive);
}

void command_conjunctive_silvix(RunContext& context, CommandInput& input) {
  run_extraction_command(context, input, ExtractionKind::conjunctive);
}

void command_lo_mofn(RunContext& context, CommandInput& input) {
  run_extraction_command(context, input, ExtractionKind::lo_mofn);
}

void command_print_tree(RunContext& context, CommandInput&) {
  if (!context.current_tree) fatal_error("print_tree called before tree learned");
  print_tree_listing(context.out, *context.current_tree, tree_attributes(context), tree_text_of(context.options));
}

void command_draw_tree(RunContext& context, CommandInput& input) {
  if (!context.current_tree) fatal_error("draw_tree called before tree learned");
  const std::string path = read_path_argument(input);
  if (path.empty()) fatal_error("unable to read file name in draw_tree");
  write_tree_graph(*context.current_tree, tree_attributes(context), path, tree_text_of(context.options));
}

namespace {

// Writes the text to the file named first on the rest of the line.
void save_text(CommandInput& input, const std::string& text, const char* command) {
  const std::string path = read_path_argument(input);
  if (path.empty()) fatal_error(format_message("unable to read file name in save %s", command));
  replace_file(path, text);
}

}  // namespace

void command_save_tree(RunContext& context, CommandInput& input) {
  if (!context.current_tree) fatal_error("save tree called before tree learned");
  save_text(input, tree_to_json(*context.current_tree, tree_attributes(context)), "tree");
}

void command_save_rules(RunContext& context, CommandInput& input) {
  if (!context.current_tree) fatal_error("save rules called before tree learned");
  save_text(input, tree_rules(*context.current_tree, tree_attributes(context), tree_text_of(context.options)),
            "rules");
}

void command_get_tree(RunContext& context, CommandInput& input) {
  const std::string path = read_path_argument(input);
  if (path.empty()) fatal_error("unable to read file name in get tree");
  if (context.attributes.count == 0) fatal_error("tried to read a tree before attribute information loaded");
  SavedTree saved = read_tree_file(path);
  // A tree grown with missing values as values reads the examples through
  // the view it was grown in.
  std::optional<MissingValueView> view = view_of_saved_attributes(saved.attributes, context.attributes);
  if (!view) {
    const std::string mismatch = attribute_mismatch(saved.attributes, context.attributes);
    if (!mismatch.empty()) fatal_error(path + ": the tree does not fit the loaded attributes: " + mismatch);
  }
  context.current_tree = std::move(saved.root);
  context.current_view = std::move(view);
}

void command_test_correctness(RunContext& context, CommandInput&) {
  if (!context.current_tree) fatal_error("test_correctness called before tree learned");
  // Every example counts under its own class.
  InductionOptions options = context.options;
  options.use_oracle = false;
  CountMatrix matrix = new_count_matrix(context.attributes.class_count);
  bool first = true;
  for (const NamedSet& named : loaded_sets(context)) {
    if (!first) clear_count_matrix(matrix);
    first = false;
    measure_grown_tree(*context.current_tree, context.current_view, *named.set, context.attributes, options, nullptr,
                       matrix);
    std::fprintf(context.out, "\n");
    print_confusion_matrix(context.out, matrix, "Target", "Predicted");
    print_accuracy(context.out, matrix, named.name, "Correctness");
    if (named.set == &context.training_set) std::fprintf(context.out, "\n");
  }
  std::fflush(context.out);
}

void command_test_fidelity(RunContext& context, CommandInput&) {
  if (!context.current_tree) fatal_error("test_fidelity called before tree learned");
  CountMatrix matrix = new_count_matrix(context.attributes.class_count);
  bool first = true;
  for (const NamedSet& named : loaded_sets(context)) {
    if (!first) clear_count_matrix(matrix);
    first = false;
    const Oracle oracle = oracle_in_force(context, context.networks);
    measure_grown_tree(*context.current_tree, context.current_view, *named.set, context.attributes, context.options,
                       oracle, matrix);
    std::fprintf(context.out, "\n");
    print_confusion_matrix(context.out, matrix, "Oracle", "Tree");
    print_accuracy(context.out, matrix, named.name, "Fidelity");
    std::fprintf(context.out, "\n");
  }
  std::fflush(context.out);
}

}  // namespace silvix
