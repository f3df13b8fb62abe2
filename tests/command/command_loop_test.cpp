// The command loop's handling of a report stream that cannot be written.
#include "command/command_loop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "command/menu.h"
#include "command/program.h"
#include "command/run_context.h"
#include "core/error.h"
#include "support/commands.h"
#include "support/fatal.h"

namespace silvix {
namespace {

using testing::fatal_message;
using testing::run_commands;

// Runs `script` with the reports going to `out`; returns the message of the
// fatal error that ends it, or "<no error>".
std::string run_into(std::FILE* out, const std::string& script) {
  auto context = std::make_unique<RunContext>();
  start_up(*context, "silvix");
  std::string message = fatal_message([&] { run_commands(*context, script, out); });
  return message.empty() ? "<no error>" : message;
}

TEST(CommandLoopOutput, AFailedWriteOfTheReportsEndsTheRun) {
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  // Buffered: the failure shows when "quit" flushes the reports.
  EXPECT_EQ(run_into(full, "echo hello\nquit\n"), "unable to write standard output");
  // Unbuffered: after the command that wrote, before the input runs out.
  std::clearerr(full);
  std::setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_EQ(run_into(full, "echo hello\necho again\n"), "unable to write standard output");
  std::fclose(full);

  std::FILE* null = std::fopen("/dev/null", "w");
  ASSERT_NE(null, nullptr);
  EXPECT_EQ(run_into(null, "echo hello\nquit\n"), "<no error>");
  EXPECT_EQ(run_into(null, "echo hello\n"), "unexpected end of file");
  std::fclose(null);
}

}  // namespace
}  // namespace silvix
