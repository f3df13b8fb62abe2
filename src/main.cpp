// The silvix program: runs a command file (or standard input) through the
// command loop. A fatal error anywhere ends the run with one line
// "title: message" on standard error and exit status 1.
#include "command/console.h"
#include "command/menu.h"

int main(int argc, char** argv) { return silvix::run_console(argc, argv, silvix::build_command_menus); }
