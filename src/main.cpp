// The silvix program: runs a command file (or standard input) through the
// command loop. A fatal error anywhere ends the run with one line
// "title: message" on standard error and exit status 1.
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "command/command_loop.h"
#include "core/error.h"
#include "command/menu.h"
#include "command/program.h"
#include "command/run_context.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Opens /dev/null on each of descriptors 0 to 2 that is closed, so that no
// file the run opens later takes the place of standard input, output or error
// (the reports would otherwise be written into the progress table).
void occupy_standard_descriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the one being filled.
    if (open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY) != descriptor) {
      silvix::fatal_error("unable to open file /dev/null");
    }
  }
}

int report_fatal(const std::string& program_name, const std::string& title,
                 const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", title.empty() ? program_name.c_str() : title.c_str(),
               message.c_str());
  std::fflush(stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program_name =
      silvix::program_name_from_path(argc > 0 && argv[0] != nullptr ? argv[0] : "silvix");
  try {
    occupy_standard_descriptors();
    if (argc > 2) {
      silvix::fatal_error(silvix::kUsageTitle,
                          silvix::format_message("%s [command-file]", program_name.c_str()));
    }
    std::unique_ptr<std::FILE, FileCloser> command_file;
    silvix::CommandInput input{stdin};
    if (argc == 2) {
      const std::string argument = argv[1];
      if (argument == "--help" || argument == "-h") {
        silvix::print_help(stdout, program_name);
        silvix::flush_standard_output(stdout);
        return 0;
      }
      if (argument == "--version") {
        silvix::print_version(stdout, program_name);
        silvix::flush_standard_output(stdout);
        return 0;
      }
      command_file.reset(silvix::open_or_exit(argument, "r"));
      input.stream = command_file.get();
    }
    auto context = std::make_unique<silvix::RunContext>();
    silvix::start_up(*context, program_name);
    // The extraction benchmark asks for the oracle's forward passes this way.
    const char* pass_counts = std::getenv("SILVIX_PASS_COUNTS");
    if (pass_counts != nullptr && pass_counts[0] != '\0') context->pass_counts = std::make_unique<silvix::PassCounts>();
    const silvix::MenuTable menus = silvix::build_command_menus();
    silvix::command_loop(*context, menus, input);
    return 0;
  } catch (const silvix::FatalError& error) {
    return report_fatal(program_name, error.title, error.message);
  } catch (const std::bad_alloc&) {
    return report_fatal(program_name, "", "malloc failed");
  } catch (const std::exception& error) {
    return report_fatal(program_name, silvix::kSystemErrorTitle, error.what());
  }
}
