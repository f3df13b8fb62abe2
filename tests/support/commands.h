// Command scripts run from strings, for the tests of the command language.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "command/command_loop.h"
#include "command/input.h"
#include "command/menu.h"
#include "command/run_context.h"
#include "support/captured_output.h"

namespace silvix::testing {

// A command input over a string, closed when the object goes.
struct StringInput {
  explicit StringInput(const std::string& text) : file(std::tmpfile(), &std::fclose) {
    std::fputs(text.c_str(), file.get());
    std::rewind(file.get());
    input.stream = file.get();
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file;
  CommandInput input;
};

// Runs `script` through the command loop on `context` with the reports going
// to `out`; afterwards, however the loop ends, the context reports to standard
// output again.
inline void run_commands(RunContext& context, const std::string& script, std::FILE* out) {
  StringInput text(script);
  struct ReportsBack {
    RunContext& context;
    ~ReportsBack() { context.out = stdout; }
  } reports_back{context};
  context.out = out;
  context.quit_requested = false;
  const MenuTable menus = build_command_menus();
  command_loop(context, menus, text.input);
}

// The same with the reports captured: returns what the script printed.
inline std::string run_commands(RunContext& context, const std::string& script) {
  CapturedOutput output;
  run_commands(context, script, output.file());
  return output.text();
}

}  // namespace silvix::testing
