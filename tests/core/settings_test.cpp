/*
 * Checks the table that describes the induction settings against the options record it reads and
 * writes. One test pins the defaults of a new record; another walks every row and demands the
 * pointers, messages and keywords that its kind and access call for. The rest look rows up by
 * name, then store and read choices through them or ask for the complaint about a number. A new
 * row is covered by the walk without further work, while a changed default has to be changed here
 * too.
 */
#include "core/settings.h"

#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace silvix {
namespace {

TEST(SettingsTest, ANewRecordHoldsEveryDefault) {
  const InductionOptions options;
  EXPECT_EQ(options.expansion_method, EXPANSION_DEPTH_FIRST);
  EXPECT_EQ(options.split_search, SEARCH_GREEDY);
  EXPECT_FALSE(options.use_oracle);
  EXPECT_FALSE(options.do_sampling);
  EXPECT_FALSE(options.stop_test);
  EXPECT_EQ(options.split_evaluation, EVALUATE_GAIN);
  EXPECT_EQ(options.stop_depth, 10000);
  EXPECT_EQ(options.tree_size_limit, 100);
  // The real defaults are compared with float literals. The comparison is exact, and a double such
  // as 0.1 would not equal the float 0.1f.
  EXPECT_EQ(options.min_objects, 2.0f);
  EXPECT_EQ(options.patience_threshold, 0.0f);
  EXPECT_EQ(options.patience_counter, 1);
  EXPECT_EQ(options.min_sample, 1000);
  EXPECT_EQ(options.distribution_type, DISTRIBUTIONS_LOCAL);
  EXPECT_EQ(options.min_estimation_fraction, 0.0f);
  EXPECT_EQ(options.distribution_alpha, 0.1f);
  EXPECT_EQ(options.min_estimation_count, 0);
  EXPECT_EQ(options.estimation_method, ESTIMATION_KERNEL);
  EXPECT_EQ(options.kernel_width, KERNEL_WIDTH_SQUARE_ROOT);
  EXPECT_EQ(options.print_distributions, 0);
  EXPECT_EQ(options.stop_z, 2.32f);
  EXPECT_EQ(options.stop_epsilon, 0.01f);
  EXPECT_EQ(options.validation_stop, 0);
  EXPECT_EQ(options.mofn_operators,
            (std::vector<MofNOperatorKind>{MOFN_ADD_CONDITION_KEEP_M, MOFN_ADD_CONDITION_RAISE_M}));
  EXPECT_EQ(options.mofn_level, 0.05f);
  EXPECT_EQ(options.beam_width, 2);
  EXPECT_FALSE(options.perturbation);
  EXPECT_EQ(options.perturb_probability, 0.3f);
  EXPECT_EQ(options.tuning, TUNING_NONE);
  EXPECT_EQ(options.worker_threads, 0);
}

// A row that lacks what its kind and access need would fail only when a user
// reaches it; every row is checked here instead.
TEST(SettingsTest, EveryRowHoldsWhatItsKindAndAccessNeed) {
  std::set<std::string> names;
  std::set<std::string> labels;
  for (const Setting& s : settings_table()) {
    SCOPED_TRACE(s.name);
    // insert reports false in second when the name is already in the set, which exposes a
    // duplicate.
    EXPECT_TRUE(names.insert(s.name).second) << "name twice";
    // The lookup must return this very row, not merely an equal one. With two rows of one name, at
    // least one of them would fail here.
    EXPECT_EQ(find_setting(s.name), &s);
    EXPECT_NE(std::strlen(s.help), 0u);
    switch (s.kind) {
      case SETTING_INT:
        EXPECT_NE(s.int_field, nullptr);
        break;
      case SETTING_REAL:
        EXPECT_NE(s.real_field, nullptr);
        break;
      case SETTING_CHOICE:
        EXPECT_NE(s.get_code, nullptr);
        EXPECT_NE(s.set_code, nullptr);
        break;
    }
    if (s.access == SETTING_COMMAND) {
      // These two end the test at once, because the searches below would read through a null
      // pointer.
      ASSERT_NE(s.unreadable, nullptr);
      ASSERT_NE(s.refused, nullptr);
      // A percent sign would be taken as a conversion if the message were used as a format, so
      // messages without an argument must not hold one.
      EXPECT_EQ(std::strchr(s.unreadable, '%'), nullptr);
      if (s.kind == SETTING_CHOICE) {
        // The refusal names the word: exactly one "%s".
        const std::string refused = s.refused;
        // The first "%s" has to be at the last percent sign, so there can be only one. A text
        // without any percent sign passes this line, as both searches give npos; the next line
        // catches it.
        EXPECT_EQ(refused.find("%s"), refused.rfind('%'));
        EXPECT_NE(refused.find("%s"), std::string::npos);
        EXPECT_FALSE(s.keywords.empty());
        // Without a word for the default code, the default could not be shown or typed as a
        // keyword.
        EXPECT_NE(setting_keyword(s, s.default_code), nullptr) << "default has no keyword";
      } else {
        EXPECT_EQ(std::strchr(s.refused, '%'), nullptr);
        EXPECT_NE(s.accepts, nullptr);
      }
    } else {
      EXPECT_TRUE(s.keywords.empty());
    }
    if (s.access == SETTING_VARIABLE) {
      EXPECT_NE(s.kind, SETTING_CHOICE) << "variables are numbers";
    }
    if (s.report_label != nullptr) {
      EXPECT_TRUE(labels.insert(s.report_label).second) << "label twice";
      if (s.kind == SETTING_CHOICE) {
        for (const SettingKeyword& keyword : s.keywords) {
          // Codes index value_names, so a code equal to the size is already out of range: three
          // names serve the codes 0 to 2.
          EXPECT_LT(keyword.code, static_cast<int32_t>(s.value_names.size())) << keyword.word;
        }
        EXPECT_LT(s.default_code, static_cast<int32_t>(s.value_names.size()));
      }
    }
  }
  EXPECT_EQ(find_setting("no_such_setting"), nullptr);
  EXPECT_EQ(find_setting("beam"), nullptr);  // exact names only
}

TEST(SettingsTest, ChoicesStoreAndReadTheirCodes) {
  InductionOptions options;
  const Setting* split_method = find_setting("split_method");
  const Setting* perturbation = find_setting("perturbation");
  ASSERT_NE(split_method, nullptr);
  ASSERT_NE(perturbation, nullptr);
  // Codes travel as integers whatever the field's type: the split method is an enumeration and the
  // perturbation a bool, yet both go through set_code and come back through setting_code.
  split_method->set_code(options, EVALUATE_ORT);
  perturbation->set_code(options, 1);
  EXPECT_EQ(options.split_evaluation, EVALUATE_ORT);
  EXPECT_TRUE(options.perturbation);
  EXPECT_EQ(setting_code(*split_method, options), EVALUATE_ORT);
  EXPECT_EQ(setting_code(*perturbation, options), 1);
  EXPECT_STREQ(setting_keyword(*split_method, EVALUATE_GAIN_RATIO), "gain_ratio");
  // A code that no keyword carries gives null instead of a neighbouring word.
  EXPECT_EQ(setting_keyword(*split_method, 9), nullptr);
}

TEST(SettingsTest, KernelWidthFunctions) {
  EXPECT_EQ(kernel_width_function(KERNEL_WIDTH_LOG), kernel_width_log);
  EXPECT_EQ(kernel_width_function(KERNEL_WIDTH_SQUARE_ROOT), kernel_width_square_root);
}

// Each number setting's complaint, by value: below its range, above its
// bound, or none.
TEST(SettingsTest, RefusalsNameTheRangeAValueLeaves) {
  const struct {
    const char* name;
    double value;
    const char* refusal;
  } cases[] = {
      {"beam_width", 0, "beam_width must be at least 1"},
      {"beam_width", -3, "beam_width must be at least 1"},
      {"beam_width", 1, nullptr},
      {"beam_width", kMostBeamWidth, nullptr},
      {"beam_width", kMostBeamWidth + 1, "beam_width must be at most 1000"},
      {"beam_width", 2147483647, "beam_width must be at most 1000"},
      {"min_sample", -1, "min_sample must be at least 0"},
      {"min_sample", 2147483647, nullptr},
      {"distribution_alpha", 1.5, "distribution_alpha must be in [0, 1]"},
  };
  for (const auto& c : cases) {
    const Setting* setting = find_setting(c.name);
    ASSERT_NE(setting, nullptr) << c.name;
    const char* refusal = setting_refusal(*setting, c.value);
    // EXPECT_STREQ takes two null pointers as equal, so a null refusal in the table means that the
    // value is accepted.
    EXPECT_STREQ(refusal, c.refusal) << c.name << " " << c.value;
  }
  // The message states the bound the check applies.
  EXPECT_NE(std::string(find_setting("beam_width")->beyond_bound).find(std::to_string(kMostBeamWidth)),
            std::string::npos);
  // The help text spells the bound out as well, so changing the constant means changing both
  // strings.
  EXPECT_NE(std::string(find_setting("beam_width")->help).find(std::to_string(kMostBeamWidth)), std::string::npos);
}

}  // namespace
}  // namespace silvix
