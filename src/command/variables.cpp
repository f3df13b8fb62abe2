/*
 * Connects names typed by the user to fields of the options record. A lookup yields a row of the
 * settings table, and that row's member pointer then selects the field to read or write, so no
 * code here knows a particular variable. Echoing joins the two halves: it looks up a token's name
 * and prints the value in place.
 */
#include "command/variables.h"

#include <cmath>
#include <cstddef>
#include <strings.h>

#include "core/error.h"

namespace silvix {

const Setting* find_variable(const std::string& name) {
  const std::vector<Setting>& table = settings_table();
  // Exact matches get a full pass of their own. Otherwise, with "gain" registered before
  // "gain_min", the reverse search would take "gain" as an abbreviation of "gain_min" and the
  // shorter name could not be reached.
  for (auto it = table.rbegin(); it != table.rend(); ++it) {
    if (it->access == SETTING_VARIABLE && name == it->name) return &*it;
  }
  for (auto it = table.rbegin(); it != table.rend(); ++it) {
    const std::string candidate = it->name;
    if (it->access == SETTING_VARIABLE && name.size() <= candidate.size() &&
        strncasecmp(candidate.c_str(), name.c_str(), name.size()) == 0) {
      return &*it;
    }
  }
  return nullptr;
}

bool read_variable_value(CommandInput& input, const Setting& variable,
                         InductionOptions& options) {
  if (variable.kind == SETTING_INT) return read_int(input, options.*variable.int_field);
  // No variable means anything at an infinite or undefined value (an infinite
  // stop_z would have the purity test sample without end).
  float value = 0.0f;
  // The number is read into a local first, so a refused value never reaches the options field.
  if (!read_real(input, value) || !std::isfinite(value)) return false;
  options.*variable.real_field = value;
  return true;
}

void print_value(std::FILE* out, const Setting& variable,
                 const InductionOptions& options) {
  if (variable.kind == SETTING_INT) {
    std::fprintf(out, "%d", options.*variable.int_field);
  } else {
    std::fprintf(out, "%.6f", static_cast<double>(options.*variable.real_field));
  }
}

void print_variable(std::FILE* out, const Setting& variable,
                    const InductionOptions& options) {
  std::fprintf(out, "%s = ", variable.name);
  print_value(out, variable, options);
  std::fprintf(out, "\n");
}

void command_echo(RunContext& context, CommandInput& input) {
  for (const std::string& token : split_tokens(read_line(input), true)) {
    // An empty token is harmless here: index 0 of an empty std::string yields the terminating null
    // character.
    if (token[0] == '$') {
      // A lone "$" leaves an empty name, which find_variable accepts as a prefix of the last
      // registered variable.
      const std::string name = token.substr(1);
      const Setting* variable = find_variable(name);
      if (variable != nullptr) {
        print_value(context.out, *variable, context.options);
      } else {
        warn(format_message("%s is not a registered variable", name.c_str()));
      }
      // This blank is also written for an unknown name, whose warning goes to standard error
      // instead.
      std::fprintf(context.out, " ");
    } else {
      std::fprintf(context.out, "%s ", token.c_str());
    }
  }
  std::fprintf(context.out, "\n");
}

}  // namespace silvix
