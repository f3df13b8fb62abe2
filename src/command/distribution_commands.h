// The attribute_distributions command.
#pragma once

#include "command/run_context.h"

namespace silvix {

void command_attribute_distributions(RunContext& context, CommandInput& input);

}  // namespace silvix
