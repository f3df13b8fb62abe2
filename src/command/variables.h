// The registered variables: eight fields of the options record that "set/"
// assigns, "show/" prints and "echo" writes into a line of text.
//
// A variable is a name bound to the type and the member of one InductionOptions
// field; the table of variables is constant and lives in variables.cpp. The
// variable machinery checks no range: it refuses only what is no number at all
// (an integer beyond 32 bits, a real that is not finite).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "command/input.h"
#include "core/options.h"
#include "command/run_context.h"

namespace silvix {

enum ValueType : int32_t {
  VALUE_INT = 1,
  VALUE_REAL = 2,
};

struct RegisteredVariable {
  const char* name;
  ValueType type;
  // The field: int_field for VALUE_INT, real_field for VALUE_REAL.
  int32_t InductionOptions::*int_field;
  float InductionOptions::*real_field;
};

// The eight variables in the order of registration.
const RegisteredVariable* registered_variables_begin();
const RegisteredVariable* registered_variables_end();

// The variable of that name, searched in reverse registration order: first an
// exact match (case counts), then the first whose name begins with `name`
// without regard to case. None (nullptr) when nothing fits; an empty name
// selects the most recently registered variable.
const RegisteredVariable* find_variable(const std::string& name);

// Reads a value of the variable's type ("%d" or "%f") into the options field.
// False when no value could be read, when an integer lies outside 32 bits or
// when a real is infinite or not a number; nothing is stored then.
bool read_variable_value(CommandInput& input, const RegisteredVariable& variable,
                         InductionOptions& options);

// "%d" or "%.6f" with the field's value.
void print_value(std::FILE* out, const RegisteredVariable& variable,
                 const InductionOptions& options);

// The display line of "show/": "name = value\n".
void print_variable(std::FILE* out, const RegisteredVariable& variable,
                    const InductionOptions& options);

// "echo": prints the rest of the line, tokens split at white space and double
// quotes, each followed by a blank; a token "$name" prints the variable's value.
void command_echo(RunContext& context, CommandInput& input);

}  // namespace silvix
