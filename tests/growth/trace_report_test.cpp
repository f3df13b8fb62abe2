// The text observer's line for a condition that backfitting deletes.
#include "growth/trace_report.h"

#include <gtest/gtest.h>

#include <string>

#include "support/captured_output.h"
#include "support/splits.h"

namespace silvix {
namespace {

using testing::CapturedOutput;
using testing::real_condition;
using testing::value_condition;

TEST(TraceReport, BackfitDeletionNamesTheAttributeAndTheThresholdOrValueIndex) {
  struct Case {
    MofNCondition deleted;
    std::string line;
  };
  // The two real conditions differ in their last argument too, which the line does not show. A
  // threshold prints with six decimals and a value index as a plain integer, even when it is 0.
  const Case cases[] = {
      {real_condition(0, 5.0f, false), "IMPROVED SPLIT IN BACKFIT by deleting attr=0, val=5.000000\n"},
      {real_condition(2, 0.25f, true), "IMPROVED SPLIT IN BACKFIT by deleting attr=2, val=0.250000\n"},
      {value_condition(1, 0), "IMPROVED SPLIT IN BACKFIT by deleting attr=1, val=0\n"},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps the text to that case's single line.
    CapturedOutput out;
    TextObserver text{out.file()};
    text.backfit_improvement(c.deleted);
    EXPECT_EQ(out.text(), c.line);
  }
}

}  // namespace
}  // namespace silvix
