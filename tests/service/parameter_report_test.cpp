/*
 * Checks the settings report as exact text, and the step that turns a user's options into an
 * extraction's. Most tests fill an InductionOptions, print it through report() into a captured
 * stream and compare the whole string, so labels, padding and line order are all fixed here. Which
 * lines appear depends on the options: a line that belongs to one method is left out when another
 * is chosen. The last test prints nothing and compares the fields extraction_settings returns with
 * the user's.
 */
#include "service/parameter_report.h"

#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "service/extraction_service.h"
#include "support/captured_output.h"

namespace silvix {
namespace {

using testing::capture;

std::string report(const char* title, const InductionOptions& options) {
  return capture([&](std::FILE* out) { print_parameters(out, title, options); });
}

// The leading blank line comes from the newline in the title, while the printer adds the colon.
// Five fields are set here and the other values shown are defaults. Best first brings the size
// limit and patience lines, beam search the beam width and m-of-n lines, and sampling the lines
// from minimum sample to local significance level.
TEST(ParameterReportTest, ExtractionSettingsReport) {
  InductionOptions options;
  options.expansion_method = EXPANSION_BEST_FIRST;
  options.split_search = SEARCH_BEAM;
  options.do_sampling = true;
  options.use_oracle = true;
  options.stop_test = true;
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

// The line shows up only when the purity test is on and its sample size would exceed 16777216.
// Reaching that number exactly is not enough.
TEST(ParameterReportTest, ThePurityCapIsReportedOnlyWhenItBites) {
  InductionOptions options = extraction_settings(InductionOptions(), {SEARCH_BEAM, {}, "", ""});
  const std::string plain = report("T", options);
  EXPECT_EQ(plain.find("purity"), std::string::npos);
  // 4096 squared is 16777216, the same number the cap line prints.
  options.stop_z = 4096.0f;
  options.stop_epsilon = 0.5f;  // exactly 2^24 cases: the cap does not bite
  // Equality with the earlier report also shows that the changed stop_z and stop_epsilon print no
  // lines of their own.
  EXPECT_EQ(report("T", options), plain);
  options.stop_z = 1e30f;
  const std::string capped = report("T", options);
  const std::string line = "\tpurity test sample cap                  : 16777216\n";
  // The report ends with an empty line. Its last newline is cut off, the cap line goes in, and the
  // newline is put back, so the cap must be the last setting listed.
  EXPECT_EQ(capped, plain.substr(0, plain.size() - 1) + line + "\n");
  options.stop_test = false;  // no purity test, nothing to cap
  EXPECT_EQ(report("T", options), plain);
}

// Depth first reports a stop depth where best first reports a size limit. Greedy search has no
// beam lines, and without sampling a single line with a different label, "sampling used", replaces
// the sampling block.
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

// Values outside the enumerations print as "unknown" and do not end the run. An unknown expansion
// method brings neither a size limit nor a stop depth, and global distributions drop the
// estimation fraction and local significance lines.
TEST(ParameterReportTest, UnknownValuesAndGlobalDistributions) {
  InductionOptions options;
  options.expansion_method = static_cast<ExpansionMethod>(5);  // no such method
  options.split_search = SEARCH_LOOKAHEAD;
  options.split_evaluation = EVALUATE_ORT;
  options.do_sampling = true;
  options.estimation_method = static_cast<EstimationMethod>(3);
  options.distribution_type = DISTRIBUTIONS_GLOBAL;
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

TEST(ExtractionSettingsTest, TheVariantIsAppliedToACopyOfTheUserSettings) {
  InductionOptions user;
  user.beam_width = 4;
  user.min_objects = 5.0f;
  // Two operators, so that this list can be told from the second variant's list of one.
  user.mofn_operators = {MOFN_ADD_CONDITION_RAISE_M, MOFN_ADD_CONDITION_KEEP_M};
  const InductionOptions before = user;
  const ExtractionVariant variants[] = {
      {SEARCH_BEAM, {}, "", ""},
      {SEARCH_BEAM, {MOFN_ADD_CONDITION_KEEP_M}, "", ""},
      {SEARCH_GREEDY, {}, "", ""},
  };
  for (const ExtractionVariant& variant : variants) {
    const InductionOptions settings = extraction_settings(user, variant);
    EXPECT_EQ(settings.expansion_method, EXPANSION_BEST_FIRST);
    EXPECT_EQ(settings.split_search, variant.split_search);
    EXPECT_TRUE(settings.use_oracle && settings.do_sampling && settings.stop_test);
    // An empty operator list in the variant means that the user's list stays; a list with entries
    // replaces it. The first and third variants take the first path, the second variant the other.
    EXPECT_EQ(settings.mofn_operators, variant.operators.empty() ? before.mofn_operators : variant.operators);
    EXPECT_EQ(settings.beam_width, 4);
    EXPECT_EQ(settings.min_objects, 5.0f);
  }
  // The user's record is untouched.
  EXPECT_EQ(user.expansion_method, EXPANSION_DEPTH_FIRST);
  EXPECT_FALSE(user.use_oracle || user.do_sampling || user.stop_test);
  EXPECT_EQ(user.mofn_operators, before.mofn_operators);
}

}  // namespace
}  // namespace silvix
