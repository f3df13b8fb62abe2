// Tuning on validation data: the kept tree is exactly the tree of a plain
// extraction with the kept candidate's settings, whatever the thread count.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "command/command_loop.h"
#include "command/menu.h"
#include "command/program.h"
#include "command/run_context.h"
#include "support/commands.h"

namespace silvix {
namespace {

using testing::run_commands;

// Runs a command script in the folder `folder` of the source tree and returns
// what it printed.
std::string run_script(const std::string& folder, const std::string& script) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(SILVIX_SOURCE_DIR) / folder);
  std::string printed;
  {
    auto context = std::make_unique<RunContext>();
    start_up(*context, "silvix");
    printed = run_commands(*context, script);
  }
  std::filesystem::current_path(previous);
  return printed;
}

struct Example {
  const char* folder;
  // Loads the data and the network and sets what the run needs.
  const char* setup;
};

const Example kExamples[] = {
    // Sampling wins here.
    {"examples/iris",
     "get attributes iris.attr\nget training_examples iris.train\nget validation_examples iris.valid\n"
     "get network iris\nset activation_function tanh hidden\nset activation_function linear output\n"
     "set classification_function one_of_N\nset tree_size_limit 8\nset min_sample 300\n"},
    // Growing without samples wins here.
    {"examples/breast_cancer",
     "get attributes breast_cancer.attr\nget training_examples breast_cancer.train\n"
     "get validation_examples breast_cancer.valid\nget network breast_cancer\n"
     "set activation_function logistic hidden\nset activation_function linear output\n"
     "set classification_function threshold_zero\nset tree_size_limit 5\nset min_sample 200\n"},
    // A perturbed tree cut back to its best validation size wins here.
    {"examples/breast_cancer",
     "get attributes breast_cancer.attr\nget training_examples breast_cancer.train\n"
     "get validation_examples breast_cancer.valid\nget network breast_cancer\n"
     "set activation_function logistic hidden\nset activation_function linear output\n"
     "set classification_function threshold_zero\nset tree_size_limit 10\n"},
    // Missing values as values win here: the class goes with a missing colour.
    {"tests/e2e/fixtures/miss",
     "get attributes miss.attr\nget training_examples miss.train\nget validation_examples miss.valid\n"
     "get network miss\nset activation_function tanh hidden\nset activation_function linear output\n"
     "set classification_function threshold_zero\nset tree_size_limit 4\nset min_sample 100\n"},
};

// The settings of the kept candidate as commands, read off its table line:
// the setting, and validation_stop with the smoothed curve when the kept run is
// the cut-back one.
std::string kept_settings(const std::string& tuned) {
  const size_t star = tuned.find(" *");
  EXPECT_NE(star, std::string::npos) << tuned;
  const size_t start = tuned.rfind("\tmin_sample ", star);
  const size_t end = tuned.find('\n', star);
  const std::string line = tuned.substr(start, end - start);
  int min_sample = 0;
  char distributions[16] = {0};
  char perturbation[8] = {0};
  EXPECT_EQ(std::sscanf(line.c_str(), "\tmin_sample %d, %15s distributions, perturbation %7[a-z]", &min_sample,
                        distributions, perturbation),
            3);
  std::string commands = "set min_sample " + std::to_string(min_sample) + "\nset distribution_type " +
                         distributions + "\nset perturbation " + perturbation + "\n";
  const std::string settings = line.substr(0, line.find(": "));
  if (settings.find(", missing values as values") != std::string::npos) commands += "set missing_values value\n";
  const std::string objects = ", min_objects ";
  const size_t at = settings.find(objects);
  if (at != std::string::npos) {
    const size_t from = at + objects.size();
    commands += "set min_objects " + settings.substr(from, settings.find(',', from) - from) + "\n";
  }
  const size_t probability = settings.find(", perturb_probability ");
  if (probability != std::string::npos) {
    commands += "set perturb_probability " + settings.substr(probability + 22) + "\n";
  }
  if (line.find(" *") > line.find("; best size ")) commands += "set validation_stop 1\nset validation_stop_curve smoothed\n";
  return commands;
}

TEST(TuningTest, TheKeptTreeIsThePlainTreeOfItsSettings) {
  for (const Example& example : kExamples) {
    const std::string report = "silvix\nprint_tree\ntest_fidelity\nquit\n";
    const std::string tuned = run_script(example.folder, std::string(example.setup) +
                                                             "set tuning validation\n" + report);
    ASSERT_EQ(tuned.rfind("Tuning on validation fidelity:\n", 0), 0u) << tuned;
    const std::string plain = run_script(example.folder, std::string(example.setup) + kept_settings(tuned) + report);
    // After the candidate table comes exactly what the plain run prints.
    const size_t table_end = tuned.find("\n\nParameter settings");
    ASSERT_NE(table_end, std::string::npos);
    EXPECT_EQ(tuned.substr(table_end + 1), plain) << example.folder;
  }
}

TEST(TuningTest, TheWinnerDiffersBetweenTheExamples) {
  std::string kept[4];
  for (size_t i = 0; i < 4; ++i) {
    kept[i] = kept_settings(run_script(kExamples[i].folder, std::string(kExamples[i].setup) +
                                                                "set tuning validation\nsilvix\nquit\n"));
  }
  EXPECT_EQ(kept[0], "set min_sample 300\nset distribution_type local\nset perturbation off\n");
  EXPECT_EQ(kept[1], "set min_sample 0\nset distribution_type local\nset perturbation off\nset validation_stop 1\n"
                     "set validation_stop_curve smoothed\n");
  EXPECT_EQ(kept[2], "set min_sample 1000\nset distribution_type local\nset perturbation on\nset min_objects 0\n");
  EXPECT_EQ(kept[3],
            "set min_sample 100\nset distribution_type local\nset perturbation off\nset missing_values value\n");
}

TEST(TuningTest, ThreadCountChangesNothing) {
  for (const Example& example : {kExamples[0], kExamples[3]}) {
    const std::string script = std::string(example.setup) + "set tuning validation\n";
    const std::string report = "silvix\nprint_tree\nquit\n";
    const std::string one = run_script(example.folder, script + "set worker_threads 1\n" + report);
    const std::string several = run_script(example.folder, script + "set worker_threads 3\n" + report);
    const std::string all_cores = run_script(example.folder, script + report);
    EXPECT_EQ(one, several) << example.folder;
    EXPECT_EQ(one, all_cores) << example.folder;
  }
}

}  // namespace
}  // namespace silvix
