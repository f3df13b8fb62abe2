// The console program as a function: the command line, the command loop and
// the one-line report of a fatal error.
//
// run_console reads the command file named on the command line (or standard
// input), or answers --help and --version, runs the commands of the menus
// that `build_menus` makes through the command loop and returns the exit
// status: 0 after "quit" or the end of the input, 1 after a fatal error,
// reported as "title: message" on standard error. The program's own main
// passes the command language as it stands; the benchmark's build of the
// program passes the same menus with its counting extraction commands and the
// counters they fill.
#pragma once

#include "command/menu.h"
#include "core/oracle.h"

namespace silvix {

int run_console(int argc, char** argv, MenuTable (*build_menus)(), PassCounts* pass_counts = nullptr);

}  // namespace silvix
