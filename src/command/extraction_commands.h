// The tree extraction commands and the tree report commands.
#pragma once

#include <string>
#include <vector>

#include "command/run_context.h"
#include "service/extraction_service.h"

namespace silvix {

void command_silvix(RunContext& context, CommandInput& input);
void command_disjunctive_silvix(RunContext& context, CommandInput& input);
void command_conjunctive_silvix(RunContext& context, CommandInput& input);
void command_lo_mofn(RunContext& context, CommandInput& input);
void command_print_tree(RunContext& context, CommandInput& input);
void command_draw_tree(RunContext& context, CommandInput& input);
void command_test_correctness(RunContext& context, CommandInput& input);
void command_test_fidelity(RunContext& context, CommandInput& input);
// "save tree PATH" (the current tree as JSON), "save rules PATH" (as rules)
// and "get tree PATH" (a saved tree becomes the current tree; it must test
// the loaded attributes).
void command_save_tree(RunContext& context, CommandInput& input);
void command_save_rules(RunContext& context, CommandInput& input);
void command_get_tree(RunContext& context, CommandInput& input);

}  // namespace silvix
