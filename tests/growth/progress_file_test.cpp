// The text observer's progress table replaces the file named for it only
// when growth ends it; a run that ends on an error leaves the earlier file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "growth/trace_report.h"
#include "support/captured_output.h"
#include "support/scratch_directory.h"

namespace silvix {
namespace {

using testing::file_contents;
using testing::CapturedOutput;
using testing::ScratchDirectory;

size_t files_in(const ScratchDirectory& scratch) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(scratch.path)) ++count;
  return count;
}

TEST(ProgressFile, ReplacesTheEarlierFileOnlyWhenTheTableEnds) {
  for (const bool ended : {false, true}) {
    ScratchDirectory scratch;
    const std::string path = scratch.write("progress.tsv", "the earlier table\n");
    CapturedOutput out;
    {
      TextObserver observer(out.file(), path);
      observer.progress_header(false, false);
      ProgressRow row;
      observer.progress_row(row);
      EXPECT_EQ(file_contents(path), "the earlier table\n");
      if (ended) observer.progress_end();
    }
    EXPECT_EQ(file_contents(path), ended ? "nodes\ttrain fidelity\ttrain accuracy\tlast gain\tchanged\n\n"
                                      "0\t0.000000\t0.000000\n"
                                    : "the earlier table\n");
    EXPECT_EQ(files_in(scratch), 1u);
  }
}

}  // namespace
}  // namespace silvix
