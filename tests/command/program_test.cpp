#include "command/program.h"

#include <gtest/gtest.h>

namespace silvix {
namespace {

TEST(ProgramTest, NameIsThePathAfterItsLastSlash) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"/a/b/prog", "prog"}, {"prog", "prog"}, {"./silvix", "silvix"},
      {"dir\\prog", "dir\\prog"}, {"/a/b/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(program_name_from_path(c.path), c.name) << c.path;
}

TEST(ProgramTest, StartUpSeedsWithHundredAndResetsTheOptions) {
  RunContext context;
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
