/*
 * Compares the printed parameter report with its exact text, and checks that saved options can be
 * restored. The report tests fill an InductionOptions object and pass it through a helper that
 * prints to a temporary file and reads it back. Which lines appear depends on the other options,
 * so each test picks codes that switch a group of lines on or off. The last test changes options
 * around a save and a restore within a RunContext.
 */
#include "command/parameter_report.h"

#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "command/saved_options.h"

namespace silvix {
namespace {

std::string report(const char* title, const InductionOptions& options) {
  // The deleter closes the temporary file on return, and a file from tmpfile is removed when it is
  // closed.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
  print_parameters(file.get(), title, options);
  std::string text;
  // C requires a repositioning between writing to and reading from the same stream, and reading
  // has to start at the beginning.
  std::rewind(file.get());
  // c is an int so that EOF stays distinct from each possible byte.
  for (int c = std::getc(file.get()); c != EOF; c = std::getc(file.get())) {
    text.push_back(static_cast<char>(c));
  }
  return text;
}

TEST(ParameterReportTest, ExtractionSettingsReport) {
  InductionOptions options;
  // Best first brings in the size limit and patience lines, beam search the beam width and
  // significance lines, and sampling the lines from minimum sample on. The two lines before
  // minimum objects belong to local distributions and are absent when they are global.
  options.expansion_method = 1;
  options.split_search = 1;
  options.do_sampling = 1;
  options.use_oracle = 1;
  options.stop_test = 1;
  EXPECT_EQ(report("\nParameter settings for SILVIX", options),
            "\n"
            "Parameter settings for SILVIX:\n"
            "\texpansion method                        : best first\n"
            "\ttree size limit                         : 100\n"
            "\tpatience threshold                      : 0.000000\n"
            "\tpatience counter                        : 1\n"
            "\tsplit search method                     : beam\n"
            "\tbeam width                              : 2\n"
            "\tmofn significance level                 : 0.050000\n"
            "\tsplit evaluation method                 : gain\n"
            "\tuse oracle                              : yes\n"
            "\tuse sampling                            : yes\n"
            "\tminimum sample                          : 1000\n"
            "\tdensity estimation method               : kernel\n"
            "\testimated distributions                 : local\n"
            "\tminimum estimation fraction             : 0.000000\n"
            "\tlocal distribution significance level   : 0.100000\n"
            "\tminimum objects                         : 2.000000\n"
            "\n");
}

TEST(ParameterReportTest, ThePurityCapIsReportedOnlyWhenItBites) {
  InductionOptions options;
  options.expansion_method = 1;
  options.do_sampling = 1;
  options.use_oracle = 1;
  options.stop_test = 1;
  const std::string plain = report("T", options);
  EXPECT_EQ(plain.find("purity"), std::string::npos);
  // 4096 squared is 16777216, the cap itself, so the report stays unchanged at the limit. Only a
  // larger demand, as with 1e30 below, adds the line.
  options.stop_z = 4096.0f;
  options.stop_epsilon = 0.5f;  // exactly 2^24 cases: the cap does not bite
  EXPECT_EQ(report("T", options), plain);
  options.stop_z = 1e30f;
  const std::string capped = report("T", options);
  const std::string line = "\tpurity test sample cap                  : 16777216\n";
  // The cap line goes directly before the minimum objects line, and nothing else in the report may
  // change.
  EXPECT_EQ(capped, plain.substr(0, plain.find("\tminimum objects")) + line +
                        plain.substr(plain.find("\tminimum objects")));
  options.stop_test = 0;  // no purity test, nothing to cap
  EXPECT_EQ(report("T", options), plain);
}

// Depth first growth reports the stop depth in place of the size limit and patience lines, and
// greedy search has no beam width line.
TEST(ParameterReportTest, DefaultsWithoutSampling) {
  InductionOptions options;
  EXPECT_EQ(report("Defaults", options),
            "Defaults:\n"
            "\texpansion method                        : depth first\n"
            "\tstop depth                              : 10000\n"
            "\tsplit search method                     : greedy\n"
            "\tsplit evaluation method                 : gain\n"
            "\tuse oracle                              : no\n"
            "\tsampling used                           : no\n"
            "\tminimum objects                         : 2.000000\n"
            "\n");
}

TEST(ParameterReportTest, UnknownValuesAndGlobalDistributions) {
  InductionOptions options;
  // Code 5 stands for no known method. It is printed as unknown, and neither the stop depth nor
  // the best first lines follow it.
  options.expansion_method = 5;
  options.split_search = 2;
  options.split_evaluation = 2;
  options.do_sampling = 1;
  options.estimation_method = 3;
  options.distribution_type = 1;
  options.min_objects = 5.0f;
  EXPECT_EQ(report("T", options),
            "T:\n"
            "\texpansion method                        : unknown\n"
            "\tsplit search method                     : lookahead\n"
            "\tsplit evaluation method                 : ORT\n"
            "\tuse oracle                              : no\n"
            "\tuse sampling                            : yes\n"
            "\tminimum sample                          : 1000\n"
            "\tdensity estimation method               : unknown\n"
            "\testimated distributions                 : global\n"
            "\tminimum objects                         : 5.000000\n"
            "\n");
}

TEST(SavedOptionsTest, RestoreUndoesEveryOverride) {
  RunContext context;
  // Set before the save, so this value must survive the restore. The changes made after the save
  // must all go back to what they were, here the defaults.
  context.options.beam_width = 4;
  save_options(context);
  context.options.use_oracle = 1;
  context.options.mofn_operators = {MOFN_ADD_CONDITION_RAISE_M};
  context.options.oracle = [](const Example&, const AttributeSet&) { return 1; };
  context.options.min_estimation_count = 12;
  restore_options(context);
  EXPECT_EQ(context.options.beam_width, 4);
  EXPECT_EQ(context.options.use_oracle, 0);
  // The override left a single operator, so a size of 2 shows that the whole list came back.
  EXPECT_EQ(context.options.mofn_operators.size(), 2u);
  EXPECT_FALSE(context.options.oracle);
  EXPECT_EQ(context.options.min_estimation_count, 0);
}

}  // namespace
}  // namespace silvix
