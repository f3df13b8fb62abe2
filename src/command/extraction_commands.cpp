// The four tree extraction commands and the tree report commands.
//
// An extraction command releases the previous tree and hands the loaded
// problem, the user's settings, its kind and the oracle's sources to the
// extraction service, with the console's text observer and its parameter
// report; it keeps the tree the service returns as the current tree. The
// user's settings are never changed by it. The report commands read the
// current tree and the example sets and change nothing.
#include "command/extraction_commands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "command/evaluation_report.h"
#include "core/atomic_file.h"
#include "core/error.h"
#include "growth/missing_values.h"
#include "growth/trace_report.h"
#include "service/extraction_service.h"
#include "tree/classification.h"
#include "tree/drawing.h"
#include "tree/printing.h"
#include "tree/rules.h"
#include "tree/tree_file.h"

namespace silvix {
namespace {

// The first token of the rest of the line, or empty.
std::string read_path_argument(CommandInput& input) {
  const std::vector<std::string> tokens = split_tokens(read_line(input), true);
  return tokens.empty() ? std::string() : tokens.front();
}

void run_extraction(RunContext& context, ExtractionKind kind, const std::string& progress_path) {
  // A tuned extraction writes its progress table itself, after the kept run's output.
  const bool tuned = context.options.tuning == TUNING_VALIDATION;
  TextObserver observer(context.out, tuned ? std::string() : progress_path, context.stop_requested);
  context.current_tree.reset();
  context.current_view.reset();
  const ExtractionRequest request{context.attributes,     context.training_set,  context.training_weights,
                                  context.validation_set, context.test_set,      context.options,
                                  kind,                   context.handed_oracle, context.networks,
                                  context.random,         tuned ? progress_path : std::string(),
                                  context.pass_counts};
  ExtractionRecords records = extract(request, observer, parameter_report(context.out, kind));
  context.current_tree = std::move(records.grown.tree);
  context.current_view = std::move(records.grown.view);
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

void run_extraction_command(RunContext& context, CommandInput& input, ExtractionKind kind) {
  const std::string progress_path = read_path_argument(input);
  run_extraction(context, kind, progress_path);
}

}  // namespace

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
  print_tree_listing(context.out, *context.current_tree, tree_attributes(context), tree_text_of(context.options.tree_text));
}

void command_draw_tree(RunContext& context, CommandInput& input) {
  if (!context.current_tree) fatal_error("draw_tree called before tree learned");
  const std::string path = read_path_argument(input);
  if (path.empty()) fatal_error("unable to read file name in draw_tree");
  write_tree_graph(*context.current_tree, tree_attributes(context), path, tree_text_of(context.options.tree_text));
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
  save_text(input, tree_rules(*context.current_tree, tree_attributes(context), tree_text_of(context.options.tree_text)),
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
    const OracleInForce oracle = oracle_in_force(context);
    measure_grown_tree(*context.current_tree, context.current_view, *named.set, context.attributes, context.options,
                       oracle.label, matrix);
    std::fprintf(context.out, "\n");
    print_confusion_matrix(context.out, matrix, "Oracle", "Tree");
    print_accuracy(context.out, matrix, named.name, "Fidelity");
    std::fprintf(context.out, "\n");
  }
  std::fflush(context.out);
}

}  // namespace silvix
