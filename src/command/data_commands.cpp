// Placeholder handlers, replaced by the real ones.
#include "command/data_commands.h"
#include "command/error.h"

namespace silvix {

void command_get_attributes(RunContext&, CommandInput&) { fatal_error("command_get_attributes is not available yet"); }
void command_get_training_examples(RunContext&, CommandInput&) { fatal_error("command_get_training_examples is not available yet"); }
void command_get_validation_examples(RunContext&, CommandInput&) { fatal_error("command_get_validation_examples is not available yet"); }
void command_get_test_examples(RunContext&, CommandInput&) { fatal_error("command_get_test_examples is not available yet"); }
void command_get_attribute_mappings(RunContext&, CommandInput&) { fatal_error("command_get_attribute_mappings is not available yet"); }

}  // namespace silvix
