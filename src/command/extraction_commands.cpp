// Placeholder handlers, replaced by the real ones.
#include "command/extraction_commands.h"
#include "command/error.h"

namespace silvix {

void command_silvix(RunContext&, CommandInput&) { fatal_error("command_silvix is not available yet"); }
void command_disjunctive_silvix(RunContext&, CommandInput&) { fatal_error("command_disjunctive_silvix is not available yet"); }
void command_conjunctive_silvix(RunContext&, CommandInput&) { fatal_error("command_conjunctive_silvix is not available yet"); }
void command_lo_mofn(RunContext&, CommandInput&) { fatal_error("command_lo_mofn is not available yet"); }
void command_print_tree(RunContext&, CommandInput&) { fatal_error("command_print_tree is not available yet"); }
void command_draw_tree(RunContext&, CommandInput&) { fatal_error("command_draw_tree is not available yet"); }
void command_test_correctness(RunContext&, CommandInput&) { fatal_error("command_test_correctness is not available yet"); }
void command_test_fidelity(RunContext&, CommandInput&) { fatal_error("command_test_fidelity is not available yet"); }

}  // namespace silvix
