// The command loop: reads command words, looks them up in the menus and runs
// what they select, until "quit" or a fatal error.
//
// Every command starts in the main menu; a menu link moves the lookup of the
// next word into another menu, and after each command, variable setting or
// variable display the main menu is current again.
#pragma once

#include "command/input.h"
#include "command/menu.h"
#include "command/run_context.h"

namespace silvix {

// Runs commands until "quit" (then flushes the reports and returns) or the end
// of the input (fatal "unexpected end of file"). A failed write of the reports
// ends the run with "unable to write standard output" after the command that
// wrote them.
void command_loop(RunContext& context, const MenuTable& menus, CommandInput& input);

// "quit": ends the run normally; reads no argument.
void command_quit(RunContext& context, CommandInput& input);

}  // namespace silvix
