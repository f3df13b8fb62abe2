#include "command/console.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "command/command_loop.h"
#include "command/program.h"
#include "command/run_context.h"
#include "core/error.h"
#include "data/text_reader.h"

namespace silvix {
namespace {

// Opens /dev/null on each of descriptors 0 to 2 that is closed, so that no
// file the run opens later takes the place of standard input, output or error
// (the reports would otherwise be written into the progress table).
void occupy_standard_descriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the one being filled.
    if (open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY) != descriptor) {
      fatal_error("unable to open file /dev/null");
    }
  }
}

int report_fatal(const std::string& program_name, const std::string& title, const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", title.empty() ? program_name.c_str() : title.c_str(), message.c_str());
  std::fflush(stderr);
  return 1;
}

}  // namespace

int run_console(int argc, char** argv, MenuTable (*build_menus)(), PassCounts* pass_counts) {
  const std::string program_name = program_name_from_path(argc > 0 && argv[0] != nullptr ? argv[0] : "silvix");
  try {
    occupy_standard_descriptors();
    if (argc > 2) fatal_error(kUsageTitle, format_message("%s [command-file]", program_name.c_str()));
    FileHandle command_file;
    CommandInput input{stdin};
    if (argc == 2) {
      const std::string argument = argv[1];
      if (argument == "--help" || argument == "-h") {
        print_help(stdout, program_name);
        flush_standard_output(stdout);
        return 0;
      }
      if (argument == "--version") {
        print_version(stdout, program_name);
        flush_standard_output(stdout);
        return 0;
      }
      command_file.reset(open_or_exit(argument, "r"));
      input.stream = command_file.get();
    }
    auto context = std::make_unique<RunContext>();
    start_up(*context, program_name);
    context->pass_counts = pass_counts;
    const MenuTable menus = build_menus();
    command_loop(*context, menus, input);
    return 0;
  } catch (const FatalError& error) {
    return report_fatal(program_name, error.title, error.message);
  } catch (const std::bad_alloc&) {
    return report_fatal(program_name, "", "malloc failed");
  } catch (const std::exception& error) {
    return report_fatal(program_name, kSystemErrorTitle, error.what());
  }
}

}  // namespace silvix
