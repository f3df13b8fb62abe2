// The commands that load the network or ensemble, set its unit functions and
// query it directly.
#include "command/network_commands.h"

#include "command/evaluation_report.h"
#include "core/error.h"
#include "network/evaluation.h"
#include "network/prediction_report.h"
#include "network/loader.h"
#include "network/unit_functions.h"

namespace silvix {

namespace {

// Pairs one of the context's example sets with the label its accuracy line carries. The pointer
// refers to the set inside the context, so no examples are copied and the set can later be
// recognised by its address.
struct NamedSet {
  const ExampleSet* examples;
  const char* name;
};

}  // namespace

void command_get_network(RunContext& context, CommandInput& input) {
  std::string stem;
  if (!read_word(input, stem)) fatal_error("unexpected end of file");
  load_network(context.networks, stem);
}

void command_get_ensemble(RunContext& context, CommandInput& input) {
  std::string stem;
  if (!read_word(input, stem)) fatal_error("file stem for network files not specified");
  int32_t count = 0;
  if (!read_int(input, count)) fatal_error("number of networks in ensemble not specified");
  // Both ends are allowed: 2 and 100 pass, while 1 and 101 end the run. The test comes before
  // load_ensemble, so a refused count leaves the networks already in the context untouched.
  if (count < 2 || count > 100) {
    fatal_error("number of networks in ensemble must be between 2 and 100");
  }
  load_ensemble(context.networks, stem, count);
}

void command_set_activation_function(RunContext& context, CommandInput& input) {
  const std::vector<std::string> tokens = split_tokens(read_line(input), false);
  if (tokens.empty()) fatal_error("function type not specified in set_activation_function");
  // The second token is optional and goes along as a pointer, nullptr standing for its absence.
  // The pointer leads into the local token list, which lives only until this handler returns.
  // Tokens after the second are ignored.
  apply_activation_function(context.networks, tokens[0], tokens.size() > 1 ? &tokens[1] : nullptr);
}

void command_set_classification_function(RunContext& context, CommandInput& input) {
  const std::vector<std::string> tokens = split_tokens(read_line(input), false);
  if (tokens.empty()) fatal_error("function type not specified in set_classification_function");
  const ClassificationFunction function = find_classification_function(tokens[0]);
  if (!network_loaded(context.networks)) {
    // The next "network" command sets its own default, so the choice would be lost.
    warn("classification function not set: no single network is loaded");
    return;
  }
  context.networks.network.classify = function;
}

void command_classify_using_network(RunContext& context, CommandInput&) {
  const Oracle oracle = install_oracle(context.networks);
  // One square matrix, with a row and a column per class, serves all three sets in turn.
  CountMatrix counts = new_count_matrix(context.attributes.class_count);
  const NamedSet sets[] = {{&context.training_set, "Training"},
                           {&context.validation_set, "Validation"},
                           {&context.test_set, "Test"}};
  for (const NamedSet& set : sets) {
    // An empty set prints nothing at all, neither a matrix nor an accuracy line.
    if (set.examples->count == 0) continue;
    // The matrix still holds the previous set's counts here; without clearing, those of the
    // training set could leak into the validation figures.
    clear_count_matrix(counts);
    classify_using_network(oracle, *set.examples, context.attributes, counts);
    std::fprintf(context.out, "\n");
    print_confusion_matrix(context.out, counts, "Target", "Predicted");
    print_accuracy(context.out, counts, set.name, "Correctness");
    // Only the training report is followed by an extra blank line; the set is identified by
    // address, not by its label.
    if (set.examples == &context.training_set) std::fprintf(context.out, "\n");
  }
  std::fflush(context.out);
}

void command_predict_using_network(RunContext& context, CommandInput&) {
  // Ends the run when no network is loaded.
  install_oracle(context.networks);
  const ExampleSet* sets[] = {&context.training_set, &context.validation_set, &context.test_set};
  for (const ExampleSet* examples : sets) {
    if (examples->count == 0) continue;
    predict_using_network(context.out, context.networks, *examples, context.attributes);
    std::fprintf(context.out, "\n");
  }
  std::fflush(context.out);
}

}  // namespace silvix
