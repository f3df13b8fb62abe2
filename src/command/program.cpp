#include "command/program.h"

#include "core/random.h"

namespace silvix {

std::string program_name_from_path(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return path;
  return path.substr(slash + 1);
}

void print_help(std::FILE* out, const std::string& program_name) {
  std::fprintf(out,
               "usage: %s [command-file]\n"
               "\n"
               "Extracts a decision tree from a trained neural network. Runs the commands\n"
               "of command-file, or of standard input when no file is named, up to \"quit\".\n"
               "\n"
               "options:\n"
               "  -h, --help    print this help and exit\n"
               "  --version     print the version and exit\n",
               program_name.c_str());
}

void print_version(std::FILE* out, const std::string& program_name) {
  std::fprintf(out, "%s %s\n", program_name.c_str(), kVersion);
}

void start_up(RunContext& context, const std::string& program_name) {
  context.program_name = program_name;
  seed_random(context.random, 100);
  context.options = InductionOptions{};
  context.saved_options = InductionOptions{};
}

}  // namespace silvix
