/*
 * Runs the commands that set parameters on short pieces of text and checks what was stored, what
 * was left unread and whether the run was stopped. The run helpers turn a fatal error into a
 * returned string, so one table of cases can hold accepted values, values refused silently and
 * values refused fatally. In the table tests of the commands each case starts from a new
 * RunContext, so a refused value shows up as the default still being in place. Settings are
 * reached by name through the settings table, and the seed through its own handler.
 */
#include "command/parameter_commands.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "command/variables.h"
#include "core/error.h"
#include "core/random.h"
#include "support/commands.h"

namespace silvix {
namespace {

using testing::StringInput;

// Runs a handler, or the set command of the setting of that name, on the
// given argument text; returns the fatal message, or "" when the command let
// the run go on.
std::string run(const std::function<void(RunContext&, CommandInput&)>& handler, RunContext& context,
                const std::string& text, std::string* rest = nullptr) {
  StringInput input(text);
  std::string message;
  try {
    handler(context, input.input);
  } catch (const FatalError& error) {
    message = error.message;
  }
  // Collects the words the command did not consume, each followed by a space, so "2.5" read as an
  // integer leaves ".5 ". This also runs after a fatal error.
  if (rest != nullptr) {
    rest->clear();
    std::string word;
    while (read_word(input.input, word)) *rest += word + " ";
  }
  return message;
}

// Looks the setting up by name and passes a small handler to the overload above. An unknown name
// is recorded as a failure and returns early, since the handler would dereference the null
// pointer.
std::string run(const char* setting_name, RunContext& context, const std::string& text,
                std::string* rest = nullptr) {
  const Setting* setting = find_setting(setting_name);
  EXPECT_NE(setting, nullptr) << setting_name;
  if (setting == nullptr) return "<no such setting>";
  return run([setting](RunContext& c, CommandInput& in) { set_setting(c, *setting, in); }, context, text, rest);
}

// The member pointer lets one loop check a different option in each case.
struct RealCase {
  const char* setting;
  float InductionOptions::*field;
  const char* text;
  float stored;  // the field afterwards; the default when refused
  const char* fatal;
};

TEST(ParameterCommandsTest, RealParametersStoreOnlyAcceptedValues) {
  // The settings refuse values in two ways. distribution_alpha and min_objects keep the default
  // and let the run go on, while min_estimation_fraction and stop_epsilon stop it with a message.
  // The text 0.49999999 is refused because the limit applies after rounding to float: floats just
  // below 0.5 are about 0.00000003 apart, so it becomes exactly 0.5.
  const RealCase cases[] = {
      {"distribution_alpha", &InductionOptions::distribution_alpha, "1", 1.0f, ""},
      {"distribution_alpha", &InductionOptions::distribution_alpha, "0", 0.0f, ""},
      {"distribution_alpha", &InductionOptions::distribution_alpha, "1.5", 0.1f, ""},
      {"distribution_alpha", &InductionOptions::distribution_alpha, "nan", 0.1f, ""},
      {"distribution_alpha", &InductionOptions::distribution_alpha, "\n\n0.3", 0.3f, ""},
      {"min_objects", &InductionOptions::min_objects, "0", 0.0f, ""},
      {"min_objects", &InductionOptions::min_objects, "5", 5.0f, ""},
      {"min_objects", &InductionOptions::min_objects, "-0.5", 2.0f, ""},
      {"min_objects", &InductionOptions::min_objects, "x", 2.0f, ""},
      {"min_estimation_fraction", &InductionOptions::min_estimation_fraction, "1.0",
       1.0f, ""},
      {"min_estimation_fraction", &InductionOptions::min_estimation_fraction, "-0.1",
       0.0f, "min_estimation_fraction must be between 0.0 and 1.0"},
      {"min_estimation_fraction", &InductionOptions::min_estimation_fraction, "",
       0.0f, "unable to read value for min_estimation_fraction"},
      {"stop_epsilon", &InductionOptions::stop_epsilon, "0.49", 0.49f, ""},
      {"stop_epsilon", &InductionOptions::stop_epsilon, "0.49999999", 0.01f,
       "stop_epsilon must be > 0.0 and < 0.5"},
      {"stop_epsilon", &InductionOptions::stop_epsilon, "0", 0.01f,
       "stop_epsilon must be > 0.0 and < 0.5"},
      {"stop_epsilon", &InductionOptions::stop_epsilon, "eps", 0.01f,
       "unable to read value for stop_epsilon"},
  };
  for (const RealCase& c : cases) {
    RunContext context;
    EXPECT_EQ(run(c.setting, context, c.text), c.fatal) << c.text;
    EXPECT_EQ(context.options.*c.field, c.stored) << c.text;
  }
}

TEST(ParameterCommandsTest, IntegerParametersStoreOnlyAcceptedValues) {
  struct Case {
    const char* setting;
    int32_t InductionOptions::*field;
    const char* text;
    int32_t stored;
    const char* rest;
  };
  // Values outside 32 bits must be refused, not wrapped. 4294967296 is 2 to the 32 and would wrap
  // to 0, which min_sample accepts, so the default 1000 shows the refusal. A number that is too
  // large is still consumed whole, leaving only "5 " unread, whereas "abc" is left in the input.
  const Case cases[] = {
      {"beam_width", &InductionOptions::beam_width, "4", 4, ""},
      {"beam_width", &InductionOptions::beam_width, "0", 2, ""},
      {"beam_width", &InductionOptions::beam_width, "2.5", 2, ".5 "},
      {"beam_width", &InductionOptions::beam_width, "abc", 2, "abc "},
      {"min_sample", &InductionOptions::min_sample, "0", 0, ""},
      {"min_sample", &InductionOptions::min_sample, "-1", 1000, ""},
      {"min_sample", &InductionOptions::min_sample, "4294967296", 1000, ""},
      {"beam_width", &InductionOptions::beam_width, "99999999999 5", 2, "5 "},
      {"worker_threads", &InductionOptions::worker_threads, "-4294967296", 0, ""},
      {"min_sample", &InductionOptions::min_sample, "\n250 quit", 250, "quit "},
      {"mofn_max_conditions", &InductionOptions::mofn_max_conditions, "3", 3, ""},
      {"mofn_max_conditions", &InductionOptions::mofn_max_conditions, "-2", 0, ""},
      {"max_leaf_nodes", &InductionOptions::max_leaf_nodes, "12", 12, ""},
      {"max_leaf_nodes", &InductionOptions::max_leaf_nodes, "-1", 0, ""},
  };
  for (const Case& c : cases) {
    RunContext context;
    std::string rest;
    // The expected message is empty in each case: these integer settings refuse a value without
    // stopping the run.
    EXPECT_EQ(run(c.setting, context, c.text, &rest), "") << c.text;
    EXPECT_EQ(context.options.*c.field, c.stored) << c.text;
    EXPECT_EQ(rest, c.rest) << c.text;
  }
}

TEST(VariableValueTest, OnlyFiniteRealsAndThirtyTwoBitIntegersAreRead) {
  struct Case {
    const char* name;
    std::string text;
    bool read;
    double stored;  // the variable afterwards; unchanged when refused
  };
  // 1e39 is beyond the largest float, about 3.4028e38, and is refused, while 3.4e38 just fits. A
  // value too small for a float is accepted and becomes zero, as with -1e-46. For patience_counter
  // the default is 1 and 4294967297 would also wrap to 1, so only the returned flag shows that it
  // was refused.
  const Case cases[] = {
      {"stop_z", "3", true, 3.0},
      {"stop_z", "-1e-46", true, -0.0},
      {"stop_z", "inf", false, 2.32f},
      {"stop_z", "-infinity", false, 2.32f},
      {"stop_z", "1e39", false, 2.32f},
      {"stop_z", std::string(100000, '9'), false, 2.32f},
      {"mofn_level", "nan", false, 0.05f},
      {"patience_threshold", "3.4e38", true, 3.4e38f},
      {"tree_size_limit", "-2147483648", true, -2147483648.0},
      {"tree_size_limit", "99999999999", false, 100},
      {"patience_counter", "4294967297", false, 1},
  };
  for (const Case& c : cases) {
    const Setting* variable = find_variable(c.name);
    ASSERT_NE(variable, nullptr) << c.name;
    InductionOptions options;
    StringInput input(c.text);
    EXPECT_EQ(read_variable_value(input.input, *variable, options), c.read) << c.name << " " << c.text.substr(0, 20);
    // A double holds any 32-bit integer and any float exactly, so both kinds can be compared
    // without rounding. The expected reals need the f suffix for this: 2.32 as a double differs
    // from 2.32f.
    const double stored = variable->kind == SETTING_INT ? static_cast<double>(options.*variable->int_field)
                                                      : static_cast<double>(options.*variable->real_field);
    EXPECT_EQ(stored, c.stored) << c.name << " " << c.text.substr(0, 20);
  }
}

TEST(ParameterCommandsTest, SeedTakesTheValueModuloTwoToThe32) {
  struct Case {
    const char* text;
    uint32_t state;
  };
  // 4294967397 is 2 to the 32 plus 101, so the state becomes 101. Here wrapping is the rule,
  // unlike for the integer parameters. Text that is not a number leaves the state at 100.
  const Case cases[] = {{"7", 7u}, {"-1", 0xFFFFFFFFu}, {"4294967397", 101u}, {"x", 100u}};
  for (const Case& c : cases) {
    RunContext context;
    EXPECT_EQ(run(command_set_seed, context, c.text), "") << c.text;
    EXPECT_EQ(context.random.state, c.state) << c.text;
  }
}

TEST(ParameterCommandsTest, KeywordParameters) {
  struct Case {
    const char* setting;
    const char* text;
    int32_t stored;
    const char* fatal;
  };
  // A leading newline is treated differently by setting: estimation_method reads on to the next
  // line and finds "uniform", while distribution_type and split_method take the end of the line as
  // a missing argument and stop the run. An empty text leaves estimation_method as it was. Both
  // "gain_r" and "r" give split method 1, so the stored code is not the position in a list of
  // keywords.
  const Case cases[] = {
      {"estimation_method", "G", 1, ""},
      {"estimation_method", "\nuniform", 2, ""},
      {"estimation_method", "normal", 0,
       "normal is not a valid estimation method"},
      {"estimation_method", "", 0, ""},
      {"distribution_type", "global x", 1, ""},
      {"distribution_type", "\nglobal", 0,
       "type not specified in set_distribution_type"},
      {"distribution_type", "gaussian", 0,
       "gaussian is not a valid distribution type"},
      {"split_method", "gain_r", 1, ""},
      {"split_method", "r", 1, ""},
      {"split_method", "o", 2, ""},
      {"split_method", " \t\r\ngain", 0,
       "method type not specified in set_split_method"},
      {"split_method", "entropy", 0,
       "entropy is not a valid split method"},
  };
  for (const Case& c : cases) {
    RunContext context;
    EXPECT_EQ(run(c.setting, context, c.text), c.fatal) << c.text;
    EXPECT_EQ(setting_code(*find_setting(c.setting), context.options), c.stored) << c.text;
  }
}

// One context serves all the calls, so each starts from the value the previous one stored. After
// "log" is accepted, the refused "squareroot" must leave the logarithmic function selected.
TEST(ParameterCommandsTest, KernelWidthSelectsTheFunction) {
  RunContext context;
  EXPECT_EQ(run("kernel_width", context, "l"), "");
  EXPECT_EQ(kernel_width_function(context.options.kernel_width), kernel_width_log);
  EXPECT_EQ(run("kernel_width", context, "SQ"), "");
  EXPECT_EQ(kernel_width_function(context.options.kernel_width), kernel_width_square_root);
  EXPECT_EQ(run("kernel_width", context, "log"), "");
  EXPECT_EQ(run("kernel_width", context, "squareroot"),
            "squareroot is not a valid kernel_width function");
  EXPECT_EQ(kernel_width_function(context.options.kernel_width), kernel_width_log);
}

}  // namespace
}  // namespace silvix
