// Placeholder handlers, replaced by the real ones.
#include "command/network_commands.h"
#include "command/error.h"

namespace silvix {

void command_get_network(RunContext&, CommandInput&) { fatal_error("command_get_network is not available yet"); }
void command_get_ensemble(RunContext&, CommandInput&) { fatal_error("command_get_ensemble is not available yet"); }
void command_set_activation_function(RunContext&, CommandInput&) { fatal_error("command_set_activation_function is not available yet"); }
void command_set_classification_function(RunContext&, CommandInput&) { fatal_error("command_set_classification_function is not available yet"); }
void command_classify_using_network(RunContext&, CommandInput&) { fatal_error("command_classify_using_network is not available yet"); }
void command_predict_using_network(RunContext&, CommandInput&) { fatal_error("command_predict_using_network is not available yet"); }

}  // namespace silvix
