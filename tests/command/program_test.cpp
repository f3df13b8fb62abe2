/*
 * Checks what happens around the command loop: deriving the program name from a path, printing the
 * help text and bringing a context to its start state.
 */
#include "command/program.h"

#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "support/captured_output.h"

namespace silvix {
namespace {

using testing::capture;

TEST(ProgramTest, NameIsThePathAfterItsLastSlash) {
  struct Case {
    const char* path;
    const char* name;
  };
  // Only the forward slash separates, so a backslash stays in the name, and a path ending in a
  // slash gives an empty name.
  const Case cases[] = {
      {"/a/b/prog", "prog"}, {"prog", "prog"}, {"./silvix", "silvix"},
      {"dir\\prog", "dir\\prog"}, {"/a/b/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(program_name_from_path(c.path), c.name) << c.path;
}

TEST(ProgramTest, HelpListsEverySettingAndVariable) {
  const std::string text = capture([](std::FILE* out) { print_help(out, "prog"); });
  EXPECT_EQ(text.rfind("usage: prog [command-file]\n", 0), 0u);
  for (const Setting& setting : settings_table()) {
    // The line start before the name and the space after it make this a match of the whole name,
    // not of a part of a longer one.
    const bool listed = text.find("\n  " + std::string(setting.name) + " ") != std::string::npos;
    // Works both ways: extraction settings must be absent, all others present.
    EXPECT_EQ(listed, setting.access != SETTING_EXTRACTION) << setting.name;
  }
  for (const char* line : {"\n  split_method gain|gain_ratio|ratio|ORT (default gain)\n",
                           "\n  stop_z real (default 2.32)\n", "\n  min_sample integer (default 1000)\n",
                           "\n  seed integer (default 100)\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

TEST(ProgramTest, StartUpSeedsWithHundredAndResetsTheOptions) {
  RunContext context;
  // Values unlike the defaults, so that the checks below fail if start_up leaves one alone.
  context.random.state = 9;
  context.options.beam_width = 7;
  context.options.mofn_operators.clear();
  start_up(context, "prog");
  EXPECT_EQ(context.program_name, "prog");
  EXPECT_EQ(context.random.state, 100u);
  EXPECT_EQ(context.options.beam_width, 2);
  EXPECT_EQ(context.options.mofn_operators,
            (std::vector<MofNOperatorKind>{MOFN_ADD_CONDITION_KEEP_M, MOFN_ADD_CONDITION_RAISE_M}));
}

}  // namespace
}  // namespace silvix
