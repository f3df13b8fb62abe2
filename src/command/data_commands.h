// Command handlers that load attributes, examples and attribute mappings.
#pragma once

#include "command/run_context.h"

namespace silvix {

void command_get_attributes(RunContext& context, CommandInput& input);
void command_get_training_examples(RunContext& context, CommandInput& input);
void command_get_validation_examples(RunContext& context, CommandInput& input);
void command_get_test_examples(RunContext& context, CommandInput& input);
void command_get_attribute_mappings(RunContext& context, CommandInput& input);

}  // namespace silvix
