// The registered variables: the settings of the settings table that "set/"
// assigns, "show/" prints and "echo" writes into a line of text.
//
// A variable is a row of the settings table whose access is SETTING_VARIABLE,
// bound to one integer or real field of the options record. The variable
// machinery checks no range: it refuses only what is no number at all (an
// integer beyond 32 bits, a real that is not finite).
#pragma once

#include <cstdio>
#include <string>

#include "command/input.h"
#include "command/run_context.h"
#include "core/options.h"
#include "core/settings.h"

namespace silvix {

// The variable of that name, searched in reverse registration order (the
// variables' order in the settings table): first an exact match (case
// counts), then the first whose name begins with `name` without regard to
// case. None (nullptr) when nothing fits; an empty name selects the most
// recently registered variable.
const Setting* find_variable(const std::string& name);

// Reads a value of the variable's type ("%d" or "%f") into the options field.
// False when no value could be read, when an integer lies outside 32 bits or
// when a real is infinite or not a number; nothing is stored then.
bool read_variable_value(CommandInput& input, const Setting& variable, InductionOptions& options);

// "%d" or "%.6f" with the field's value.
void print_value(std::FILE* out, const Setting& variable, const InductionOptions& options);

// The display line of "show/": "name = value\n".
void print_variable(std::FILE* out, const Setting& variable, const InductionOptions& options);

// "echo": prints the rest of the line, tokens split at white space and double
// quotes, each followed by a blank; a token "$name" prints the variable's value.
void command_echo(RunContext& context, CommandInput& input);

}  // namespace silvix
