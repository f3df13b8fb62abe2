// Command handlers that load and query the network or ensemble and set its unit functions.
#pragma once

#include "command/run_context.h"

namespace silvix {

void command_get_network(RunContext& context, CommandInput& input);
void command_get_ensemble(RunContext& context, CommandInput& input);
void command_set_activation_function(RunContext& context, CommandInput& input);
void command_set_classification_function(RunContext& context, CommandInput& input);
void command_classify_using_network(RunContext& context, CommandInput& input);
void command_predict_using_network(RunContext& context, CommandInput& input);

}  // namespace silvix
