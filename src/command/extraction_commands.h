// The tree extraction commands and the tree report commands.
#pragma once

#include "command/run_context.h"

namespace silvix {

void command_silvix(RunContext& context, CommandInput& input);
void command_disjunctive_silvix(RunContext& context, CommandInput& input);
void command_conjunctive_silvix(RunContext& context, CommandInput& input);
void command_lo_mofn(RunContext& context, CommandInput& input);
void command_print_tree(RunContext& context, CommandInput& input);
void command_draw_tree(RunContext& context, CommandInput& input);
void command_test_correctness(RunContext& context, CommandInput& input);
void command_test_fidelity(RunContext& context, CommandInput& input);

}  // namespace silvix
