/*
 * Supplies what the entry point needs around a run: the program's name, its help and version
 * texts, and a context's initial state. The setting parts of the help are generated from the
 * settings table, so names, argument forms and defaults follow the table. The entries outside
 * those loops are fixed text and have to be kept in step by hand.
 */
#include "command/program.h"

#include "core/error.h"
#include "core/random.h"
#include "core/settings.h"

namespace silvix {

// "/usr/bin/silvix" gives "silvix", and a path without a slash comes back unchanged. A path that
// ends in a slash gives an empty name.
std::string program_name_from_path(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return path;
  return path.substr(slash + 1);
}

namespace {

// What a setting's argument looks like: "integer", "real" or its keywords.
std::string argument_form(const Setting& setting) {
  switch (setting.kind) {
    case SETTING_INT:
      return "integer";
    case SETTING_REAL:
      return "real";
    case SETTING_CHOICE:
      break;
  }
  std::string form;
  // The separator is added only once something is in the string, so keywords "a" and "b" give
  // "a|b" with no leading bar.
  for (const SettingKeyword& keyword : setting.keywords) {
    if (!form.empty()) form += "|";
    form += keyword.word;
  }
  return form;
}

std::string default_text(const Setting& setting) {
  switch (setting.kind) {
    case SETTING_INT:
      return format_message("%d", setting.default_code);
    case SETTING_REAL:
      // %g drops trailing zeros, so a default of 1.0 is shown as "1" and 0.05 as "0.05".
      return format_message("%g", static_cast<double>(setting.default_real));
    case SETTING_CHOICE:
      break;
  }
  // Integer and choice settings share default_code; here it is a code to be turned back into its
  // keyword. A code without a keyword gives an empty text, because a null pointer must not become
  // a std::string.
  const char* keyword = setting_keyword(setting, setting.default_code);
  return keyword != nullptr ? keyword : "";
}

void print_setting_help(std::FILE* out, const Setting& setting) {
  // The temporary strings live until the whole fprintf call has ended, so their c_str pointers
  // stay valid while it prints.
  std::fprintf(out, "  %s %s (default %s)\n      %s\n", setting.name, argument_form(setting).c_str(),
               default_text(setting).c_str(), setting.help);
}

}  // namespace

void print_help(std::FILE* out, const std::string& program_name) {
  std::fprintf(out,
               "usage: %s [command-file]\n"
               "\n"
               "Extracts a decision tree from a trained neural network. Runs the commands\n"
               "of command-file, or of standard input when no file is named, up to \"quit\".\n"
               "\n"
               "options:\n"
               "  -h, --help    print this help and exit\n"
               "  --version     print the version and exit\n"
               "\n"
               "settings (\"set NAME VALUE\"):\n",
               program_name.c_str());
  for (const Setting& setting : settings_table()) {
    if (setting.access == SETTING_COMMAND) print_setting_help(out, setting);
  }
  // The seed default printed here is a literal and must match the value that start_up seeds with.
  std::fprintf(out,
               "  seed integer (default 100)\n"
               "      restarts the random generator\n"
               "  activation_function NAME [RANGE]\n"
               "      the unit function of the network's units, or of one range of them\n"
               "  classification_function NAME\n"
               "      how the network's outputs give a class\n"
               "\n"
               "variables (\"set NAME VALUE\", \"show NAME\", \"echo $NAME\"; no range applies):\n");
  for (const Setting& setting : settings_table()) {
    if (setting.access == SETTING_VARIABLE) print_setting_help(out, setting);
  }
}

void print_version(std::FILE* out, const std::string& program_name) {
  std::fprintf(out, "%s %s\n", program_name.c_str(), kVersion);
}

void start_up(RunContext& context, const std::string& program_name) {
  // Only the name, the generator and the options are set. Example sets, networks and tree are left
  // as they are, so the "nothing loaded" state depends on a freshly built context.
  context.program_name = program_name;
  seed_random(context.random, 100);
  context.options = InductionOptions{};
}

}  // namespace silvix
