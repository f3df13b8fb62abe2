// The get/ commands that load the attributes, the three example sets and the
// attribute mappings into the run context.
#include "command/data_commands.h"

#include <string>
#include <vector>

#include "core/error.h"
#include "data/attribute_file.h"
#include "data/attribute_maps.h"
#include "data/examples_file.h"

namespace silvix {

namespace {

// A by-word argument; the input ending first ends the run.
std::string read_word_argument(CommandInput& input) {
  std::string word;
  if (!read_word(input, word)) fatal_error("unexpected end of file");
  return word;
}

// The shared body of the three examples commands: checks that attributes are
// loaded, releases the set (and its weights, when it has them), reads the
// paths from the rest of the command's line (split at blanks, tabs and double
// quotes) and loads them as one set.
void load_example_set(RunContext& context, CommandInput& input, ExampleSet& examples,
                      std::vector<float>* weights) {
  if (context.attributes.count == 0) {
    fatal_error("tried to read examples before attribute information loaded");
  }
  if (examples.count > 0) free_examples(examples);
  if (weights != nullptr) weights->clear();
  const std::vector<std::string> paths = split_tokens(read_line(input), true);
  if (paths.empty()) fatal_error("file name for examples not specified");
  load_examples(paths, context.attributes, examples);
}

}  // namespace

void command_get_attributes(RunContext& context, CommandInput& input) {
  const std::string path = read_word_argument(input);
  // The example sets and the tree were built against the attributes being
  // replaced, so they go first.
  if (context.training_set.count > 0) {
    warn("freeing loaded training examples");
    free_examples(context.training_set);
    context.training_weights.clear();
  }
  if (context.validation_set.count > 0) free_examples(context.validation_set);
  if (context.test_set.count > 0) {
    warn("freeing loaded test examples");
    free_examples(context.test_set);
  }
  context.current_tree.reset();
  context.current_view.reset();
  if (context.attributes.count > 0) free_attributes(context.attributes);
  load_attributes(path, context.attributes);
}

void command_get_training_examples(RunContext& context, CommandInput& input) {
  load_example_set(context, input, context.training_set, &context.training_weights);
  context.training_weights.assign(static_cast<size_t>(context.training_set.count), 1.0f);
}

void command_get_validation_examples(RunContext& context, CommandInput& input) {
  load_example_set(context, input, context.validation_set, nullptr);
}

void command_get_test_examples(RunContext& context, CommandInput& input) {
  load_example_set(context, input, context.test_set, nullptr);
}

void command_get_attribute_mappings(RunContext& context, CommandInput& input) {
  const std::string path = read_word_argument(input);
  if (context.attributes.count == 0) fatal_error("tried to set attribute maps before attributes loaded");
  load_attribute_maps(path, context.attributes);
}

}  // namespace silvix
