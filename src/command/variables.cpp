#include "command/variables.h"

#include <cmath>
#include <cstddef>
#include <iterator>
#include <strings.h>

#include "core/error.h"

namespace silvix {

namespace {

constexpr RegisteredVariable kVariables[] = {
    {"patience_threshold", VALUE_REAL, nullptr, &InductionOptions::patience_threshold},
    {"patience_counter", VALUE_INT, &InductionOptions::patience_counter, nullptr},
    {"validation_stop", VALUE_INT, &InductionOptions::validation_stop, nullptr},
    {"tree_size_limit", VALUE_INT, &InductionOptions::tree_size_limit, nullptr},
    {"stop_depth", VALUE_INT, &InductionOptions::stop_depth, nullptr},
    {"stop_z", VALUE_REAL, nullptr, &InductionOptions::stop_z},
    {"print_distributions", VALUE_INT, &InductionOptions::print_distributions, nullptr},
    {"mofn_level", VALUE_REAL, nullptr, &InductionOptions::mofn_level},
};

}  // namespace

const RegisteredVariable* registered_variables_begin() { return std::begin(kVariables); }
const RegisteredVariable* registered_variables_end() { return std::end(kVariables); }

const RegisteredVariable* find_variable(const std::string& name) {
  const std::size_t count = std::size(kVariables);
  for (std::size_t i = count; i-- > 0;) {
    if (name == kVariables[i].name) return &kVariables[i];
  }
  for (std::size_t i = count; i-- > 0;) {
    const std::string candidate = kVariables[i].name;
    if (name.size() <= candidate.size() &&
        strncasecmp(candidate.c_str(), name.c_str(), name.size()) == 0) {
      return &kVariables[i];
    }
  }
  return nullptr;
}

bool read_variable_value(CommandInput& input, const RegisteredVariable& variable,
                         InductionOptions& options) {
  if (variable.type == VALUE_INT) return read_int(input, options.*variable.int_field);
  // No variable means anything at an infinite or undefined value (an infinite
  // stop_z would have the purity test sample without end).
  float value = 0.0f;
  if (!read_real(input, value) || !std::isfinite(value)) return false;
  options.*variable.real_field = value;
  return true;
}

void print_value(std::FILE* out, const RegisteredVariable& variable,
                 const InductionOptions& options) {
  if (variable.type == VALUE_INT) {
    std::fprintf(out, "%d", options.*variable.int_field);
  } else {
    std::fprintf(out, "%.6f", static_cast<double>(options.*variable.real_field));
  }
}

void print_variable(std::FILE* out, const RegisteredVariable& variable,
                    const InductionOptions& options) {
  std::fprintf(out, "%s = ", variable.name);
  print_value(out, variable, options);
  std::fprintf(out, "\n");
}

void command_echo(RunContext& context, CommandInput& input) {
  for (const std::string& token : split_tokens(read_line(input), true)) {
    if (token[0] == '$') {
      const std::string name = token.substr(1);
      const RegisteredVariable* variable = find_variable(name);
      if (variable != nullptr) {
        print_value(context.out, *variable, context.options);
      } else {
        warn(format_message("%s is not a registered variable", name.c_str()));
      }
      std::fprintf(context.out, " ");
    } else {
      std::fprintf(context.out, "%s ", token.c_str());
    }
  }
  std::fprintf(context.out, "\n");
}

}  // namespace silvix
