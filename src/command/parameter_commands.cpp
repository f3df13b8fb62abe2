#include "command/parameter_commands.h"

#include <cstdint>

#include "command/menu.h"
#include "core/error.h"
#include "core/random.h"

namespace silvix {

namespace {

// A complaint under the program's name, or the end of the run.
void complain(const RunContext& context, const std::string& message, bool fatal) {
  if (fatal) fatal_error(message);
  report_error(context.program_name, message, false);
}

// The first token of the rest of the line, or empty when the line has none.
std::string first_token_of_line(CommandInput& input) {
  const std::vector<std::string> tokens = split_tokens(read_line(input), false);
  return tokens.empty() ? std::string() : tokens.front();
}

// Reads the number; false after complaining when it cannot be read or is
// refused. The range test sees the value as stored (a real in 32 bits).
bool read_number(const RunContext& context, const Setting& setting, CommandInput& input, double& value) {
  bool read = false;
  if (setting.kind == SETTING_INT) {
    int32_t number = 0;
    read = read_int(input, number);
    value = number;
  } else {
    float number = 0.0f;
    read = read_real(input, number);
    value = number;
  }
  if (!read) {
    complain(context, setting.unreadable, setting.unreadable_fatal);
    return false;
  }
  if (const char* refusal = setting_refusal(setting, value)) {
    complain(context, refusal, setting.refused_fatal);
    return false;
  }
  return true;
}

void set_choice(const RunContext& context, const Setting& setting, CommandInput& input,
                InductionOptions& options) {
  std::string word;
  const bool read =
      setting.style == ARGUMENT_BY_LINE ? !(word = first_token_of_line(input)).empty() : read_word(input, word);
  if (!read) {
    complain(context, setting.unreadable, setting.unreadable_fatal);
    return;
  }
  for (const SettingKeyword& keyword : setting.keywords) {
    if (is_prefix_ignoring_case(word, keyword.word)) {
      setting.set_code(options, keyword.code);
      return;
    }
  }
  complain(context, format_message(setting.refused, word.c_str()), setting.refused_fatal);
}

}  // namespace

int match_keyword(const std::string& word, std::initializer_list<const char*> keywords) {
  int position = 0;
  for (const char* keyword : keywords) {
    if (is_prefix_ignoring_case(word, keyword)) return position;
    ++position;
  }
  return -1;
}

void command_set_seed(RunContext& context, CommandInput& input) {
  int64_t value = 0;
  if (!read_long(input, value)) {
    complain(context, "unable to read value for random seed", false);
    return;
  }
  // The value modulo 2^32 becomes the generator state.
  seed_random(context.random, static_cast<uint32_t>(value));
}

void set_setting(RunContext& context, const Setting& setting, CommandInput& input) {
  InductionOptions& options = context.options;
  double value = 0.0;
  switch (setting.kind) {
    case SETTING_INT:
      if (read_number(context, setting, input, value)) options.*setting.int_field = static_cast<int32_t>(value);
      break;
    case SETTING_REAL:
      if (read_number(context, setting, input, value)) options.*setting.real_field = static_cast<float>(value);
      break;
    case SETTING_CHOICE:
      set_choice(context, setting, input, options);
      break;
  }
}

}  // namespace silvix
