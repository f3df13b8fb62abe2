/*
 * Builds small network descriptions and number files in a scratch directory, loads them through
 * load_network or load_ensemble, and checks either the resulting LoadedNetworks or the exact text
 * of the fatal error. A stem names the files: the description comes from stem.net, the numbers
 * from stem.wgt or else stem.wts, and an ensemble adds numbered members and a .coeffs file. One
 * LoadedNetworks holds a network slot and an ensemble slot, and a successful load fills one and
 * empties the other. Files must be written before the load that reads them.
 */
#include "network/loader.h"

#include <gtest/gtest.h>

#include "network/unit_functions.h"
#include "network_test_support.h"
#include "support/fatal.h"

namespace silvix {
namespace {

using testing::ScratchDirectory;
using testing::fatal_message;

// Five units, three inputs, one output: seven weights, then five biases.
constexpr const char* kLayered =
    "definitions: nunits 5 ninputs 3 noutputs 1 end\n"
    "network: %r 3 1 0 3 %r 4 1 0 4 end\n";
// Three numbers for unit 3, four for unit 4, then one bias per unit. Weights are positive and
// biases negative, so a value that lands in the wrong group shows at once.
constexpr const char* kLayeredWeights = "1 2 3\n4 5 6 7\n-1 -2 -3 -4 -5\n";

// Two inputs, three outputs, no connections: five biases.
constexpr const char* kThreeOutputs = "definitions: nunits 5 ninputs 2 noutputs 3 end\n";

TEST(Weights, AssignedUnitByUnitThenBiases) {
  ScratchDirectory directory;
  directory.write("n.net", kLayered);
  // Trailing blank lines and spaces must not count as a thirteenth number, or the load would end
  // with too many weights.
  directory.write("n.wgt", std::string(kLayeredWeights) + "\n\n  \n");
  LoadedNetworks loaded;
  load_network(loaded, directory.stem("n"));
  const Network& network = loaded.network;
  ASSERT_TRUE(network_loaded(loaded));
  EXPECT_FALSE(ensemble_loaded(loaded));
  // Numbers are handed out in file order: unit 3 takes the first three, so its connection 2 gets
  // 3, and unit 4 starts with the fourth, so its connections 0 and 3 get 4 and 7. The biases
  // follow from unit 0 on.
  EXPECT_EQ(network.units[3].connections[2].weight, 3.0f);
  EXPECT_EQ(network.units[4].connections[0].weight, 4.0f);
  EXPECT_EQ(network.units[4].connections[3].weight, 7.0f);
  EXPECT_EQ(network.units[0].bias, -1.0f);
  EXPECT_EQ(network.units[4].bias, -5.0f);
  // The default classification depends on the output count: one output gives the half threshold,
  // while the three outputs of kThreeOutputs give one_of_n_classification.
  EXPECT_EQ(network.classify, threshold_half_classification);
}

// The two files differ only in their numbers, so the bias of unit 4 tells which one was read: 1
// from .wgt, 2 from .wts.
TEST(Weights, WgtPreferredOverWtsAndWtsAsFallback) {
  ScratchDirectory directory;
  directory.write("n.net", kThreeOutputs);
  directory.write("n.wgt", "1 1 1 1 1");
  directory.write("n.wts", "2 2 2 2 2");
  LoadedNetworks loaded;
  load_network(loaded, directory.stem("n"));
  EXPECT_EQ(loaded.network.units[4].bias, 1.0f);
  EXPECT_EQ(loaded.network.classify, one_of_n_classification);

  directory.write("m.net", kThreeOutputs);
  directory.write("m.wts", "2 2 2 2 2.5e0");
  load_network(loaded, directory.stem("m"));
  EXPECT_EQ(loaded.network.units[4].bias, 2.5f);

  // The description has to exist, or the load would stop at the .net file and never reach the
  // search for weights.
  directory.write("none.net", kThreeOutputs);
  const std::string stem = directory.stem("none");
  EXPECT_EQ(fatal_message([&] { load_network(loaded, stem); }),
            "unable to open either " + stem + ".wgt or " + stem + ".wts");
}

TEST(Weights, CountMustMatchExactly) {
  // kLayered needs exactly twelve numbers. Reading stops at the first text that is no number, so
  // an x in fifth place leaves only four and counts as too few. Once twelve are read, anything but
  // white space is too many: another number, the word end, or the x stuck to -5, where -5 itself
  // still reads as the twelfth.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1 2 3 4 5 6 7 -1 -2 -3 -4", "too few weights in weights file"},
      {"1 2 3 4 5 6", "too few weights in weights file"},
      {"1 2 3 4 x 6 7 -1 -2 -3 -4 -5", "too few weights in weights file"},
      {"1 2 3 4 5 6 7 -1 -2 -3 -4 -5 0", "too many weights in weights file"},
      {"1 2 3 4 5 6 7 -1 -2 -3 -4 -5\nend\n", "too many weights in weights file"},
      {"1 2 3 4 5 6 7 -1 -2 -3 -4 -5x", "too many weights in weights file"},
      {"", "too few weights in weights file"},
  };
  ScratchDirectory directory;
  directory.write("n.net", kLayered);
  for (const auto& [weights, message] : cases) {
    directory.write("n.wgt", weights);
    LoadedNetworks loaded;
    EXPECT_EQ(fatal_message([&] { load_network(loaded, directory.stem("n")); }), message)
        << weights;
  }
}

// C parsers such as strtof accept the words nan and inf and turn 1e39 or -3.5e38 into an infinity,
// as the largest float is about 3.4e38. The loader must treat these as text that is no number, so
// the count falls short although twelve words are present.
TEST(Weights, NonFiniteNumbersAreUnreadable) {
  // Either run: a connection weight and a bias.
  const std::vector<std::string> words = {"nan", "NAN", "-nan", "inf", "-Infinity", "1e39", "-3.5e38"};
  ScratchDirectory directory;
  directory.write("n.net", kLayered);
  for (const std::string& word : words) {
    for (const std::string& weights : {"1 2 " + word + " 4 5 6 7 -1 -2 -3 -4 -5",
                                       "1 2 3 4 5 6 7 -1 -2 -3 -4 " + word}) {
      directory.write("n.wgt", weights);
      LoadedNetworks loaded;
      EXPECT_EQ(fatal_message([&] { load_network(loaded, directory.stem("n")); }),
                "too few weights in weights file")
          << weights;
    }
  }
  // The largest floats and the smallest denormals are numbers.
  directory.write("n.wgt", "3.4e38 -3.4e38 1e-45 4 5 6 7 -1 -2 -3 -4 -5");
  LoadedNetworks loaded;
  load_network(loaded, directory.stem("n"));
  // 1e-45 rounds to the smallest positive float, about 1.4e-45. Flushing it to zero, or taking the
  // underflow for a failed read, would break this check.
  EXPECT_EQ(loaded.network.units[3].connections[2].weight, 1e-45f);
}

TEST(Weights, DirectoriesAreFilesThatCannotBeOpened) {
  ScratchDirectory directory;
  LoadedNetworks loaded;
  // A directory named like the weights file gives way to the .wts file.
  directory.write("n.net", kLayered);
  // On some platforms fopen opens a directory and only the reads fail, so a successful open does
  // not prove a readable file. Taking the directory for an empty weights file would give too few
  // weights instead of the fallback.
  std::filesystem::create_directory(directory.path / "n.wgt");
  directory.write("n.wts", kLayeredWeights);
  load_network(loaded, directory.stem("n"));
  EXPECT_EQ(loaded.network.units[4].bias, -5.0f);

  std::filesystem::create_directory(directory.path / "d.net");
  const std::string stem = directory.stem("d");
  EXPECT_EQ(fatal_message([&] { load_network(loaded, stem); }), "unable to open file " + stem + ".net");
  directory.write("w.net", kLayered);
  std::filesystem::create_directory(directory.path / "w.wgt");
  std::filesystem::create_directory(directory.path / "w.wts");
  const std::string weights_stem = directory.stem("w");
  EXPECT_EQ(fatal_message([&] { load_network(loaded, weights_stem); }),
            "unable to open either " + weights_stem + ".wgt or " + weights_stem + ".wts");
}

// With one bias per unit these networks need at least 50000000 numbers, and the file has twelve.
// The counts must be compared before memory is reserved for the units, which could run out before
// the intended message appears. 2147483647 is also the largest int32_t, so adding connections to
// it in 32 bits would overflow.
TEST(Weights, AHugeNetworkWithAShortWeightsFileIsRefusedBeforeItIsAllocated) {
  const std::vector<std::string> descriptions = {
      "definitions: nunits 50000000 ninputs 3 noutputs 1 end network: %r 3 1 0 3 end",
      "definitions: nunits 2147483647 ninputs 3 noutputs 1 end",
      "definitions: nunits 2147483647 ninputs 3 noutputs 1 end network: all end",
  };
  ScratchDirectory directory;
  directory.write("n.wgt", kLayeredWeights);
  for (const std::string& description : descriptions) {
    directory.write("n.net", description);
    LoadedNetworks loaded;
    EXPECT_EQ(fatal_message([&] { load_network(loaded, directory.stem("n")); }),
              "too few weights in weights file")
        << description;
    EXPECT_FALSE(network_loaded(loaded));
  }
}

// The second load reads the same unchanged files, so the logistic units and the half threshold can
// only come from load_network setting them again.
TEST(Weights, LoadResetsEarlierSettings) {
  ScratchDirectory directory;
  directory.write("n.net", kLayered);
  directory.write("n.wgt", kLayeredWeights);
  LoadedNetworks loaded;
  load_network(loaded, directory.stem("n"));
  apply_activation_function(loaded, "linear", nullptr);
  select_classification_function(loaded.network, "threshold_zero");
  load_network(loaded, directory.stem("n"));
  EXPECT_EQ(loaded.network.units[4].activation_function, logistic_activation);
  EXPECT_EQ(loaded.network.classify, threshold_half_classification);
}

// Writes ensemble member i with `inputs` inputs and `outputs` outputs and
// no connections.
void write_member(const ScratchDirectory& directory, int32_t i, int32_t inputs, int32_t outputs) {
  // No units lie between inputs and outputs, so the weights file holds just one bias per unit: two
  // inputs and two outputs give four times 0.5.
  const int32_t units = inputs + outputs;
  const std::string stem = "e." + std::to_string(i);
  directory.write(stem + ".net", "definitions: nunits " + std::to_string(units) + " ninputs " +
                                     std::to_string(inputs) + " noutputs " +
                                     std::to_string(outputs) + " end\n");
  std::string biases;
  for (int32_t u = 0; u < units; ++u) biases += "0.5 ";
  directory.write(stem + ".wts", biases);
}

TEST(Ensemble, LoadsMembersAndCoefficients) {
  ScratchDirectory directory;
  write_member(directory, 0, 2, 2);
  write_member(directory, 1, 2, 2);
  write_member(directory, 2, 2, 2);
  // Three members take the first three numbers, across the line break, and 7 8 9 are ignored;
  // unlike in a weights file, extra numbers are no error.
  directory.write("e.coeffs", "0.25 0.5\n1 7 8 9\n");
  LoadedNetworks loaded;
  load_ensemble(loaded, directory.stem("e"), 3);
  ASSERT_TRUE(ensemble_loaded(loaded));
  EXPECT_FALSE(network_loaded(loaded));
  EXPECT_EQ(loaded.ensemble.members.size(), 3u);
  EXPECT_EQ(loaded.ensemble.coefficients, (std::vector<float>{0.25f, 0.5f, 1.0f}));
  EXPECT_EQ(loaded.ensemble.coefficient_sum, 1.75f);
  EXPECT_EQ(loaded.ensemble.combined_outputs.size(), 2u);

  // Each load frees the other slot.
  directory.write("n.net", kThreeOutputs);
  directory.write("n.wgt", "1 1 1 1 1");
  load_network(loaded, directory.stem("n"));
  EXPECT_TRUE(network_loaded(loaded));
  EXPECT_FALSE(ensemble_loaded(loaded));
  load_ensemble(loaded, directory.stem("e"), 2);
  EXPECT_FALSE(network_loaded(loaded));
  EXPECT_EQ(loaded.ensemble.count, 2);
}

TEST(Ensemble, MemberChecksComeBeforeTheCoefficientsFile) {
  ScratchDirectory directory;
  const std::string stem = directory.stem("e");
  LoadedNetworks loaded;
  // No coefficients file exists: the member errors must come first.
  write_member(directory, 0, 2, 1);
  write_member(directory, 1, 2, 1);
  write_member(directory, 2, 3, 1);
  EXPECT_EQ(fatal_message([&] { load_ensemble(loaded, stem, 3); }),
            "all ensemble nets must have same number of inputs");
  // Member 2 now differs in both counts and the message names outputs, so outputs are compared
  // before inputs.
  write_member(directory, 2, 3, 2);
  EXPECT_EQ(fatal_message([&] { load_ensemble(loaded, stem, 3); }),
            "all ensemble nets must have same number of outputs");
  // The missing e.3.net wins over the mismatch of member 2, so the members are opened before their
  // sizes are compared.
  EXPECT_EQ(fatal_message([&] { load_ensemble(loaded, stem, 4); }),
            "unable to open file " + stem + ".3.net");
  EXPECT_EQ(fatal_message([&] { load_ensemble(loaded, stem, 2); }),
            "unable to open file " + stem + ".coeffs");
}

TEST(Ensemble, CoefficientErrors) {
  ScratchDirectory directory;
  write_member(directory, 0, 2, 1);
  write_member(directory, 1, 2, 1);
  const std::string stem = directory.stem("e");
  // Two members need two finite coefficients with a sum other than zero. In "0 0 5" only the two
  // zeros are summed, and the 5 does not rescue them.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1", "coefficients file for ensemble is not in correct format"},
      {"1 two", "coefficients file for ensemble is not in correct format"},
      {"1 -1", "coefficients in " + stem + ".coeffs sum to zero"},
      {"0 0 5", "coefficients in " + stem + ".coeffs sum to zero"},
      {"1 nan", "coefficients file for ensemble is not in correct format"},
      {"inf 1", "coefficients file for ensemble is not in correct format"},
      {"1 -INF", "coefficients file for ensemble is not in correct format"},
      {"1e39 1", "coefficients file for ensemble is not in correct format"},
  };
  for (const auto& [text, message] : cases) {
    directory.write("e.coeffs", text);
    LoadedNetworks loaded;
    EXPECT_EQ(fatal_message([&] { load_ensemble(loaded, stem, 2); }), message) << text;
  }
  // The regular file has to go before a directory can take its name.
  std::filesystem::remove(directory.path / "e.coeffs");
  std::filesystem::create_directory(directory.path / "e.coeffs");
  LoadedNetworks loaded;
  EXPECT_EQ(fatal_message([&] { load_ensemble(loaded, stem, 2); }), "unable to open file " + stem + ".coeffs");
}

}  // namespace
}  // namespace silvix
