// Placeholder handlers, replaced by the real ones.
#include "command/distribution_commands.h"
#include "command/error.h"

namespace silvix {

void command_attribute_distributions(RunContext&, CommandInput&) { fatal_error("command_attribute_distributions is not available yet"); }

}  // namespace silvix
