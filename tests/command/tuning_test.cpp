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

namespace silvix {
namespace {

// Runs a command script in the example folder `example` and returns what it
// printed.
std::string run_script(const std::string& example, const std::string& script) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(SILVIX_SOURCE_DIR) / "examples" / example);
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  std::FILE* in = fmemopen(const_cast<char*>(script.data()), script.size(), "r");
  {
    auto context = std::make_unique<RunContext>();
    start_up(*context, "silvix");
    context->out = out;
    const MenuTable menus = build_command_menus();
    CommandInput input{in};
    command_loop(*context, menus, input);
  }
  std::fclose(in);
  std::fclose(out);
  std::string printed(buffer, size);
  std::free(buffer);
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
    {"iris",
     "get attributes iris.attr\nget training_examples iris.train\nget validation_examples iris.valid\n"
     "get network iris\nset activation_function tanh hidden\nset activation_function linear output\n"
     "set classification_function one_of_N\nset tree_size_limit 8\nset min_sample 300\n"},
    // Growing without samples wins here.
    {"breast_cancer",
     "get attributes breast_cancer.attr\nget training_examples breast_cancer.train\n"
     "get validation_examples breast_cancer.valid\nget network breast_cancer\n"
     "set activation_function logistic hidden\nset activation_function linear output\n"
     "set classification_function threshold_zero\nset tree_size_limit 5\nset min_sample 200\n"},
};

// The settings of the kept candidate as commands, read off its table line.
std::string kept_settings(const std::string& tuned) {
  const size_t star = tuned.find(" *\n");
  EXPECT_NE(star, std::string::npos) << tuned;
  const size_t start = tuned.rfind("\tmin_sample ", star);
  int min_sample = 0;
  char distributions[16] = {0};
  char perturbation[8] = {0};
  EXPECT_EQ(std::sscanf(tuned.c_str() + start, "\tmin_sample %d, %15s distributions, perturbation %7[a-z]",
                        &min_sample, distributions, perturbation),
            3);
  return "set min_sample " + std::to_string(min_sample) + "\nset distribution_type " + distributions +
         "\nset perturbation " + perturbation + "\n";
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
  // The iris tree keeps its samples; the breast cancer tree is grown without.
  const std::string iris = run_script("iris", std::string(kExamples[0].setup) + "set tuning validation\nsilvix\nquit\n");
  const std::string cancer =
      run_script("breast_cancer", std::string(kExamples[1].setup) + "set tuning validation\nsilvix\nquit\n");
  EXPECT_NE(kept_settings(iris).find("set min_sample 300"), std::string::npos) << iris;
  EXPECT_NE(kept_settings(cancer).find("set min_sample 0"), std::string::npos) << cancer;
}

TEST(TuningTest, ThreadCountChangesNothing) {
  for (const Example& example : kExamples) {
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
