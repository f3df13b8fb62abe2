// The tree extraction commands and the tree report commands.
#pragma once

#include <string>

#include "command/run_context.h"

namespace silvix {

// The four extraction commands.
enum class ExtractionKind { silvix, disjunctive, conjunctive, lo_mofn };

// What the extraction command of that kind does with `progress_path` on its
// line, for programs that fill the context themselves: the current tree is
// then the new tree and the options are as before.
void extract_current_tree(RunContext& context, ExtractionKind kind, const std::string& progress_path);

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
