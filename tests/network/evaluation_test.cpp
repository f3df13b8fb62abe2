/*
 * Runs small hand-built networks and compares activations, classes and error messages with values
 * worked out beforehand. An example is coded into the input units, a forward pass computes the
 * remaining units in index order, and a classification function turns the outputs into a class; an
 * oracle joins these steps for a network or an ensemble. The block variants must give the same
 * results for many examples at once. Units are numbered inputs first, then hidden units, then
 * outputs, and the tests address them by these numbers. Activations stay in the network between
 * passes, which some tests rely on.
 */
#include "network/evaluation.h"
#include "network/prediction_report.h"

#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "network/description_reader.h"
#include "network/loader.h"
#include "network/unit_functions.h"
#include "network_test_support.h"
#include "support/captured_output.h"
#include "support/fatal.h"

namespace silvix {
namespace {

using testing::boolean_attribute;
using testing::capture;
using testing::fatal_message;
using testing::index_value;
using testing::make_attributes;
using testing::make_example;
using testing::missing_value;
using testing::nominal_attribute;
using testing::real_attribute;
using testing::real_value;

Network make_network(int32_t nunits, int32_t ninputs, int32_t noutputs) {
  Network network;
  network.nunits = nunits;
  network.ninputs = ninputs;
  network.noutputs = noutputs;
  // Allocation follows the three counts, so they are set first. Units after the inputs start with
  // the logistic function, which tests replace where they need plain sums.
  allocate_units(network);
  network.classify = noutputs == 1 ? threshold_half_classification : one_of_n_classification;
  return network;
}

void connect(Network& network, int32_t unit, std::vector<std::pair<int32_t, float>> inputs) {
  for (const auto& [source, weight] : inputs) {
    // Connections are appended in the given order. The order matters for exact comparisons, as
    // partial sums are rounded to single precision one after the other.
    network.units[unit].connections.push_back(Connection{source, weight});
  }
}

std::vector<float> input_activations(const Network& network) {
  std::vector<float> inputs;
  for (int32_t u = 0; u < network.ninputs; ++u) inputs.push_back(network.units[u].activation);
  return inputs;
}

TEST(ActivationFunctions, ValuesAndClampBounds) {
  struct Case {
    ActivationFunction function;
    double input;
    float expected;
  };
  // The logistic function is computed up to and including 16 on both sides and takes a fixed value
  // beyond: 16.0 still follows the formula while 16.0001 gives the upper bound. The tanh rows show
  // that huge inputs end at exactly 1 and -1.
  const Case cases[] = {
      {logistic_activation, 0.0, 0.5f},
      {logistic_activation, 20.0, 0.99999988f},
      {logistic_activation, 16.0001, 0.99999988f},
      {logistic_activation, -20.0, 1.1e-07f},
      {logistic_activation, 16.0, static_cast<float>(1.0 / (1.0 + std::exp(-16.0)))},
      {logistic_activation, -16.0, static_cast<float>(1.0 / (1.0 + std::exp(16.0)))},
      {tanh_activation, 0.5, static_cast<float>(std::tanh(0.5))},
      {tanh_activation, -3.0, static_cast<float>(std::tanh(-3.0))},
      {tanh_activation, 1000.0, 1.0f},
      {tanh_activation, -1.0e30, -1.0f},
      {linear_activation, -2.75, -2.75f},
      {relu_activation, -2.75, 0.0f},
      {relu_activation, 0.0, 0.0f},
      {relu_activation, 2.75, 2.75f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<float>(c.function(c.input)), c.expected) << c.input;
  }
  // The clamped logistic values are exact single-precision numbers.
  EXPECT_EQ(logistic_activation(17.0), static_cast<double>(0.99999988f));
  EXPECT_EQ(logistic_activation(-17.0), static_cast<double>(1.1e-07f));
}

TEST(ClassificationFunctions, ThresholdsAndTies) {
  Network network = make_network(4, 1, 3);
  // Writes the three output units directly, with no forward pass, so the classification functions
  // are tested on exact activations.
  auto outputs = [&](float a, float b, float c) {
    network.units[1].activation = a;
    network.units[2].activation = b;
    network.units[3].activation = c;
  };
  // Exactly 0.5 counts as class 1. The two outputs of 0.9 tie, and the lower position, 1, wins.
  outputs(0.5f, 0.9f, 0.9f);
  EXPECT_EQ(threshold_half_classification(network), 1);
  EXPECT_EQ(one_of_n_classification(network), 1);
  // The largest float below 0.5 already gives class 0. The threshold functions look at the first
  // output alone, so 0.9 and 0.95 do not change that.
  outputs(std::nextafter(0.5f, 0.0f), 0.9f, 0.95f);
  EXPECT_EQ(threshold_half_classification(network), 0);
  EXPECT_EQ(one_of_n_classification(network), 2);
  // Zero is included in class 1 for the zero threshold, and the tie between the first and third
  // output goes to position 0. The next case shows that even -1e-30 falls below the threshold.
  outputs(0.0f, -1.0f, 0.0f);
  EXPECT_EQ(threshold_zero_classification(network), 1);
  EXPECT_EQ(one_of_n_classification(network), 0);
  outputs(-1.0e-30f, -1.0f, -1.0f);
  EXPECT_EQ(threshold_zero_classification(network), 0);
  EXPECT_EQ(one_of_n_classification(network), 0);
  Network single = make_network(2, 1, 1);
  // A single output wins whatever its sign, so the search for the highest output must not start
  // from an activation of 0.
  single.units[1].activation = -5.0f;
  EXPECT_EQ(one_of_n_classification(single), 0);
}

TEST(InputEncoding, EveryAttributeKind) {
  Attribute colour = nominal_attribute("colour", {"red", "green", "blue"});
  Attribute shape = nominal_attribute("shape", {"round", "square"});
  // Three inputs for each of two values: value 0 is coded as 0.5, -1, 2 and value 1 as 7, 8, 9.
  shape.map = AttributeMap{3, {{0.5f, -1.0f, 2.0f}, {7.0f, 8.0f, 9.0f}}};
  Attribute marked = real_attribute("marked");
  // On a real attribute even an empty map changes the coding to two inputs: the first is 1 when
  // the value is exactly 0, the second holds the value. So 0 becomes (1, 0) and 4 becomes (0, 4).
  marked.map = AttributeMap{};
  const AttributeSet attributes =
      make_attributes(std::move(colour), std::move(shape), std::move(marked), real_attribute("plain"), boolean_attribute("flag"),
                       nominal_attribute("class", {"a", "b"}));
  // The inputs needed are 3 + 3 + 2 + 1 + 1 = 10; the class, as the last attribute, is not coded.
  Network network = make_network(12, 10, 2);

  set_input_vector(network,
                   make_example({index_value(1), index_value(1), real_value(0.0f),
                                 real_value(-1.5f), index_value(1), index_value(0)}),
                   attributes);
  EXPECT_EQ(input_activations(network),
            (std::vector<float>{0, 1, 0, 7, 8, 9, 1, 0, -1.5f, 1}));

  set_input_vector(network,
                   make_example({missing_value(), missing_value(), real_value(-2.5f),
                                 real_value(3.0f), missing_value(), index_value(1)}),
                   attributes);
  // A missing nominal value is spread evenly over its inputs. For the mapped shape that is 1/3, by
  // its three inputs and not by its two values; a missing boolean becomes 0.5.
  const float third = 1.0f / 3.0f;
  EXPECT_EQ(input_activations(network),
            (std::vector<float>{third, third, third, third, third, third, 0, -2.5f, 3.0f, 0.5f}));
  EXPECT_EQ(third, 0.333333343f);

  set_input_vector(network,
                   make_example({index_value(2), index_value(0), real_value(4.0f),
                                 real_value(0.0f), index_value(0), index_value(1)}),
                   attributes);
  EXPECT_EQ(input_activations(network),
            (std::vector<float>{0, 0, 1, 0.5f, -1.0f, 2.0f, 0, 4.0f, 0.0f, 0.0f}));
}

TEST(InputEncoding, SizeMismatchesAndMissingReals) {
  const AttributeSet attributes = make_attributes(nominal_attribute("n", {"x", "y", "z"}),
                                                   real_attribute("r"), boolean_attribute("c"));
  const Example example = make_example({index_value(0), real_value(1.0f), index_value(0)});
  // The attributes need 3 + 1 = 4 inputs. With 5 one input is left unset, which is noticed at the
  // end; with 3 or 2 the real attribute finds no input left for it.
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {5, "system error: failed to correctly set input vector"},
      {3, "network has too few inputs"},
      {2, "network has too few inputs"},
  };
  for (const auto& [inputs, message] : cases) {
    Network network = make_network(inputs + 1, inputs, 1);
    EXPECT_EQ(fatal_message([&] { set_input_vector(network, example, attributes); }), message)
        << inputs;
  }
  // Too many inputs needed by the last attribute: nothing is written past the inputs.
  const AttributeSet wide = make_attributes(real_attribute("r"), nominal_attribute("n", {"x", "y", "z"}),
                                             boolean_attribute("c"));
  Network network = make_network(4, 2, 2);
  // Unit 2 is the first output, directly behind the two inputs. The real takes input 0 and the
  // nominal would need inputs 1 to 3, so a write past the inputs would change this 42.
  network.units[2].activation = 42.0f;
  EXPECT_EQ(fatal_message([&] {
              set_input_vector(network, make_example({real_value(1.0f), index_value(1), index_value(0)}),
                               wide);
            }),
            "system error: failed to correctly set input vector");
  EXPECT_EQ(network.units[2].activation, 42.0f);

  // Four inputs fit exactly, so the error comes from the value: a missing real has no even spread
  // to fall back on.
  Network fitting = make_network(5, 4, 1);
  EXPECT_EQ(fatal_message([&] {
              set_input_vector(fitting, make_example({index_value(0), missing_value(), index_value(0)}),
                               attributes);
            }),
            "missing value for real attribute");
}

TEST(InputEncoding, MissingValuesTakeTheNetworksOwnInputs) {
  const AttributeSet attributes =
      make_attributes(nominal_attribute("n", {"x", "y", "z"}), real_attribute("r"), boolean_attribute("c"),
                      real_attribute("s"), nominal_attribute("class", {"a", "b"}));
  const float nan = std::nanf("");
  const float third = 1.0f / 3.0f;
  struct Case {
    std::vector<float> missing_inputs;
    std::vector<float> expected;
  };
  // Every attribute missing but s (2.5); the network's values replace the
  // coding's, NaN and inputs beyond the vector keep it.
  const Case cases[] = {
      {{0.0f, 1.0f, 0.0f, 4.25f, 1.0f}, {0.0f, 1.0f, 0.0f, 4.25f, 1.0f, 2.5f}},
      {{nan, 0.5f, nan, -3.0f, nan, 9.0f}, {third, 0.5f, third, -3.0f, 0.5f, 2.5f}},
  };
  const Example example = make_example({missing_value(), missing_value(), missing_value(), real_value(2.5f),
                                        index_value(0)});
  for (const Case& c : cases) {
    Network network = make_network(7, 6, 1);
    network.missing_inputs = c.missing_inputs;
    // Replacement goes input by input: in the second case the middle input of n takes 0.5 while
    // its neighbours keep 1/3, so the three need not sum to 1. Input 5 keeps 2.5 although the
    // network offers 9, because s is not missing.
    set_input_vector(network, example, attributes);
    EXPECT_EQ(input_activations(network), c.expected);
  }
  // A missing real whose input has no value of the network's is still refused.
  Network partial = make_network(7, 6, 1);
  // Input 3 belongs to r and holds NaN here, so neither the network nor the coding has a value for
  // it.
  partial.missing_inputs = {nan, nan, nan, nan};
  EXPECT_EQ(fatal_message([&] { set_input_vector(partial, example, attributes); }),
            "missing value for real attribute");
}

// Units 0-2 inputs, unit 3 hidden (fed by the inputs), unit 4 output (fed by
// the inputs and the hidden unit).
Network layered_network() {
  Network network = make_network(5, 3, 1);
  connect(network, 3, {{0, 0.5f}, {1, -0.25f}, {2, 1.0f}});
  connect(network, 4, {{0, 0.3f}, {1, 0.2f}, {2, -0.1f}, {3, 0.8f}});
  network.units[3].bias = 0.1f;
  network.units[4].bias = -0.2f;
  return network;
}

TEST(ForwardPass, HiddenLayerInSinglePrecision) {
  Network network = layered_network();
  const AttributeSet attributes = make_attributes(
      real_attribute("a"), real_attribute("b"), boolean_attribute("c"), boolean_attribute("class"));
  const Example example =
      make_example({real_value(1.5f), real_value(-2.0f), index_value(1), index_value(0)});
  // The hidden unit sums 0.75 + 0.5 + 1 + 0.1 = 2.35, and its logistic is about 0.9129. The output
  // sums 0.45 - 0.4 - 0.1 + 0.7303 - 0.2 = 0.4803, giving about 0.6178, which is at least 0.5 and
  // so class 1.
  EXPECT_EQ(network_oracle(network, example, attributes), 1);
  // Each product and each partial sum rounded to single precision, the
  // logistic computed in double.
  EXPECT_EQ(network.units[3].activation, 0.9129342436790466f);
  EXPECT_EQ(network.units[4].activation, 0.6178299188613892f);
  EXPECT_EQ(network.units[4].net_input, 0.4803473949432373f);
}

TEST(ForwardPass, ConnectionsFromLaterUnitsReadThePreviousPass) {
  // Unit 1 reads the output unit 2; unit 2 reads unit 1 and itself.
  Network network = make_network(3, 1, 1);
  connect(network, 1, {{0, 1.0f}, {2, 10.0f}});
  connect(network, 2, {{1, 1.0f}, {2, 0.5f}});
  // A connection into an input unit must have no effect: the pass leaves input activations as they
  // were set, so unit 0 still holds 2 after the second pass.
  connect(network, 0, {{2, 100.0f}});
  network.units[1].activation_function = linear_activation;
  network.units[2].activation_function = linear_activation;
  network.units[0].activation = 1.0f;
  // Units 1 and 2 start at 0, so the backward connections add nothing yet: unit 1 is 1 and unit 2
  // is 1 + 0.5 x 0 = 1.
  forward_pass(network);
  EXPECT_EQ(network.units[1].activation, 1.0f);
  EXPECT_EQ(network.units[2].activation, 1.0f);
  network.units[0].activation = 2.0f;
  forward_pass(network);
  EXPECT_EQ(network.units[0].activation, 2.0f);
  // Unit 1 reads the old value of unit 2: 2 + 10 x 1 = 12. Unit 2 then reads the new unit 1 and
  // its own old value: 12 + 0.5 x 1 = 12.5. Another order of computing the units would change
  // both.
  EXPECT_EQ(network.units[1].activation, 12.0f);
  EXPECT_EQ(network.units[2].activation, 12.5f);
}

// A block pass gives every unit of every lane the bits of one pass per
// example, for each activation function, including a function it does not know.
TEST(ForwardPass, BlockPassIsBitIdenticalToOnePassPerExample) {
  const ActivationFunction functions[] = {logistic_activation, tanh_activation, linear_activation,
                                          relu_activation, [](double x) { return x * 0.5 - 0.25; }};
  uint32_t state = 7;
  auto uniform = [&]() {
    // Unsigned arithmetic wraps, so the sequence is the same on each run. The upper 24 bits fit a
    // float exactly, and the result lies from -4 up to but not including 4.
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f * 8.0f - 4.0f;
  };
  for (ActivationFunction hidden : functions) {
    // 5 inputs, 7 hidden units, 3 outputs; every hidden unit reads every input.
    Network network = make_network(15, 5, 3);
    for (int32_t u = 5; u < 15; ++u) {
      network.units[u].bias = uniform();
      network.units[u].activation_function = u < 12 ? hidden : linear_activation;
      // Units 5 to 11 read inputs 0 to 4, and units 12 to 14 read units 5 to 11. Sources thus come
      // before the unit that reads them, as the block pass demands.
      const int32_t first = u < 12 ? 0 : 5;
      const int32_t last = u < 12 ? 5 : 12;
      for (int32_t source = first; source < last; ++source) connect(network, u, {{source, uniform()}});
    }
    ASSERT_TRUE(block_pass_possible(network));
    // 37 is odd, so a pass that works on lanes in groups of 4, 8 or 16 also has a remainder to
    // handle.
    constexpr int32_t kLanes = 37;
    PassBlock block;
    // The block must have its shape before the loop below can store inputs in its lanes.
    shape_pass_block(network, kLanes, block);
    std::vector<std::vector<float>> expected;
    for (int32_t lane = 0; lane < kLanes; ++lane) {
      // Every third lane gets inputs up to 400 in size, which drives sums far beyond the bound of
      // 16 and so reaches the fixed logistic values too.
      for (int32_t k = 0; k < 5; ++k) network.units[k].activation = uniform() * (lane % 3 == 0 ? 100.0f : 1.0f);
      // Copies the current input activations into this lane before the next round overwrites them;
      // the single pass that follows supplies the expected values for the same inputs.
      take_block_inputs(network, lane, block);
      forward_pass(network);
      std::vector<float> activations;
      for (const NetworkUnit& unit : network.units) activations.push_back(unit.activation);
      expected.push_back(activations);
    }
    forward_pass_block(network, block);
    for (int32_t lane = 0; lane < kLanes; ++lane) {
      for (int32_t u = 0; u < 15; ++u) {
        // Values are stored unit by unit with the lanes side by side: unit 5 in lane 2 is at 5 x
        // 37 + 2 = 187. The comparison is exact, with no tolerance.
        ASSERT_EQ(block.values[static_cast<size_t>(u) * kLanes + lane], expected[lane][u]) << lane << " " << u;
      }
    }
  }
  // A connection from a later unit (or the unit itself) rules the block pass out.
  Network recurrent = make_network(3, 1, 1);
  connect(recurrent, 1, {{0, 1.0f}});
  connect(recurrent, 2, {{1, 1.0f}, {2, 0.5f}});
  recurrent.units[1].activation_function = linear_activation;
  recurrent.units[2].activation_function = linear_activation;
  EXPECT_FALSE(block_pass_possible(recurrent));
}

// The block oracle answers each example as the oracle does, across block
// boundaries and for every classification function it takes, and ends the
// run with the oracle's error; it refuses what the block pass cannot run.
TEST(BlockOracle, ClassesAndErrorsOfTheOracle) {
  const AttributeSet attributes = make_attributes(
      real_attribute("a"), real_attribute("b"), boolean_attribute("c"), boolean_attribute("class"));
  std::vector<Example> examples;
  // The remainders by 13, 7 and 2 repeat together only after 182 steps, so the 150 examples are
  // distinct.
  for (int i = 0; i < 150; ++i) {
    examples.push_back(make_example({real_value(static_cast<float>(i % 13) * 0.37f - 2.0f),
                                     real_value(static_cast<float>(i % 7) * -0.61f + 1.5f), index_value(i % 2),
                                     index_value(0)}));
  }
  std::vector<const Example*> block;
  for (const Example& example : examples) block.push_back(&example);
  for (const char* classification : {"threshold_half", "threshold_zero"}) {
    LoadedNetworks loaded;
    loaded.network = layered_network();
    // A logistic output is above 0 for any input, which would make threshold_zero answer 1
    // throughout. A linear output can fall on either side of both thresholds.
    loaded.network.units[4].activation_function = linear_activation;
    select_classification_function(loaded.network, classification);
    const BlockOracle block_oracle = install_block_oracle(loaded);
    ASSERT_TRUE(block_oracle);
    std::vector<int32_t> classes;
    block_oracle(block, attributes, classes);
    const Oracle oracle = install_oracle(loaded);
    ASSERT_EQ(classes.size(), examples.size());
    std::set<int32_t> seen;
    for (size_t i = 0; i < examples.size(); ++i) {
      EXPECT_EQ(classes[i], oracle(examples[i], attributes)) << classification << " " << i;
      seen.insert(classes[i]);
    }
    // Both classes must occur, or agreement with the oracle could come from a constant answer.
    EXPECT_EQ(seen.size(), 2u) << classification;
  }

  // Three outputs for a two-valued class: the oracle's error.
  LoadedNetworks wide;
  wide.network = make_network(6, 3, 3);
  // Input a is 1, so the outputs are the logistic of 3, 4 and 5. The third is highest, and that
  // position lies outside a class of two values.
  for (int32_t u = 3; u < 6; ++u) connect(wide.network, u, {{0, static_cast<float>(u)}});
  const Example high = make_example({real_value(1.0f), real_value(0.0f), index_value(0), index_value(0)});
  const std::vector<const Example*> one = {&high};
  std::vector<int32_t> classes;
  const BlockOracle wide_block = install_block_oracle(wide);
  ASSERT_TRUE(wide_block);
  EXPECT_EQ(fatal_message([&] { wide_block(one, attributes, classes); }),
            fatal_message([&] { install_oracle(wide)(high, attributes); }));
  // Two empty messages would also be equal, so this makes sure that an error did occur.
  EXPECT_NE(fatal_message([&] { wide_block(one, attributes, classes); }), "");

  LoadedNetworks recurrent;
  recurrent.network = make_network(3, 1, 1);
  connect(recurrent.network, 1, {{0, 1.0f}, {2, 1.0f}});
  connect(recurrent.network, 2, {{1, 1.0f}});
  // Unit 1 reads the later unit 2. An unsuitable network and an empty LoadedNetworks both give an
  // empty block oracle instead of ending the run, so callers must test it before use.
  EXPECT_FALSE(install_block_oracle(recurrent));
  EXPECT_FALSE(install_block_oracle(LoadedNetworks{}));
}

// A member whose single output is `output` whatever the input.
Network constant_member(float output) {
  Network member = make_network(2, 1, 1);
  // The output unit has no connections, so its net input is the bias alone, and the linear
  // function passes that on unchanged.
  member.units[1].bias = output;
  member.units[1].activation_function = linear_activation;
  return member;
}

TEST(EnsembleOracle, CombinesWithCoefficients) {
  const AttributeSet attributes = make_attributes(real_attribute("x"), boolean_attribute("class"));
  const Example example = make_example({real_value(0.0f), index_value(0)});
  struct Case {
    float first;
    float second;
    int32_t expected;
  };
  // The weighted mean of the first case is (0.2 + 3 x 0.7) / 4 = 0.575, class 1; a plain mean of
  // 0.45 would give class 0. The second case gives (0.1 + 0.9) / 4 = 0.25.
  for (const Case& c : {Case{0.2f, 0.7f, 1}, Case{0.1f, 0.3f, 0}}) {
    LoadedNetworks loaded;
    Ensemble& ensemble = loaded.ensemble;
    ensemble.count = 2;
    ensemble.members.push_back(constant_member(c.first));
    ensemble.members.push_back(constant_member(c.second));
    ensemble.coefficients = {1.0f, 3.0f};
    // The sum of the coefficients is stored apart from them and serves as the divisor, so the two
    // must agree. The combined outputs need one place for each output before the oracle runs.
    ensemble.coefficient_sum = 4.0f;
    ensemble.combined_outputs.assign(1, 0.0f);
    const Oracle oracle = install_oracle(loaded);
    EXPECT_EQ(oracle(example, attributes), c.expected);
    // The combined value remains in the ensemble after the call, so a later call on the same
    // ensemble overwrites it.
    EXPECT_EQ(ensemble.combined_outputs[0], (c.first + 3.0f * c.second) / 4.0f);
  }
  EXPECT_NEAR(0.575f, (0.2f + 3.0f * 0.7f) / 4.0f, 1e-7);
}

TEST(EnsembleOracle, SeveralOutputsTieToLowestPosition) {
  const AttributeSet attributes =
      make_attributes(real_attribute("x"), nominal_attribute("class", {"a", "b", "c"}));
  LoadedNetworks loaded;
  Ensemble& ensemble = loaded.ensemble;
  ensemble.count = 2;
  for (int32_t j = 0; j < 2; ++j) {
    Network member = make_network(4, 1, 3);
    for (int32_t u = 1; u < 4; ++u) member.units[u].activation_function = linear_activation;
    // Both members give 0, 0.5 and 0.5, and so does their mean. Positions 1 and 2 tie, and 1 is
    // expected.
    member.units[2].bias = 0.5f;
    member.units[3].bias = 0.5f;
    ensemble.members.push_back(std::move(member));
  }
  ensemble.coefficients = {1.0f, 1.0f};
  ensemble.coefficient_sum = 2.0f;
  ensemble.combined_outputs.assign(3, 0.0f);
  EXPECT_EQ(ensemble_oracle(ensemble, make_example({real_value(1.0f), index_value(0)}), attributes),
            1);
}

TEST(Oracle, InstallationAndClassRange) {
  LoadedNetworks loaded;
  EXPECT_EQ(fatal_message([&] { install_oracle(loaded); }),
            "tried to use an oracle when no network loaded");

  loaded.network = make_network(4, 1, 3);
  const Oracle oracle = install_oracle(loaded);
  // The biases change after installation and still count, so the oracle reads the loaded network
  // at the time of the call. Outputs 1 and 2 drop to about 0.0067 while the third stays at 0.5.
  loaded.network.units[1].bias = -5.0f;
  loaded.network.units[2].bias = -5.0f;
  const AttributeSet two_classes = make_attributes(real_attribute("x"), boolean_attribute("class"));
  const Example example = make_example({real_value(1.0f), index_value(0)});
  // The third output wins, but the class attribute has only two values.
  EXPECT_EQ(fatal_message([&] { oracle(example, two_classes); }),
            "network gives class 3 but the class attribute has 2 values");
  const AttributeSet three_classes =
      make_attributes(real_attribute("x"), nominal_attribute("class", {"a", "b", "c"}));
  EXPECT_EQ(oracle(example, three_classes), 2);

  // An oracle kept beyond its network's release ends the run instead of reading freed units.
  free_loaded_oracle(loaded);
  // The check for a loaded network is thus made at each call and not just at installation.
  EXPECT_EQ(fatal_message([&] { oracle(example, three_classes); }),
            "tried to use an oracle when no network loaded");
}

TEST(UnitFunctionSettings, RangesAndNames) {
  LoadedNetworks loaded;
  // Units 0 and 1 are inputs and have no activation function, 2 and 3 are hidden, 4 and 5 are
  // outputs.
  loaded.network = make_network(6, 2, 2);
  auto functions = [&] {
    std::vector<ActivationFunction> result;
    for (const NetworkUnit& unit : loaded.network.units) result.push_back(unit.activation_function);
    return result;
  };
  const ActivationFunction none = nullptr;
  const ActivationFunction lg = logistic_activation;
  const ActivationFunction th = tanh_activation;
  const ActivationFunction ln = linear_activation;
  const std::string hidden = "HID";
  const std::string output = "O";
  const std::string all = "all";
  // Function and range names may be shortened and written in either case: HID stands for the
  // hidden units.
  apply_activation_function(loaded, "t", &hidden);
  EXPECT_EQ(functions(), (std::vector<ActivationFunction>{none, none, th, th, lg, lg}));
  apply_activation_function(loaded, "li", &output);
  EXPECT_EQ(functions(), (std::vector<ActivationFunction>{none, none, th, th, ln, ln}));
  // The single letter fits both logistic and linear and gives logistic; linear needs at least li.
  // The range all leaves the inputs without a function.
  apply_activation_function(loaded, "l", &all);
  EXPECT_EQ(functions(), (std::vector<ActivationFunction>{none, none, lg, lg, lg, lg}));
  // A null range has the same effect as all.
  apply_activation_function(loaded, "Linear", nullptr);
  EXPECT_EQ(functions(), (std::vector<ActivationFunction>{none, none, ln, ln, ln, ln}));
  const ActivationFunction rl = relu_activation;
  apply_activation_function(loaded, "r", &hidden);
  EXPECT_EQ(functions(), (std::vector<ActivationFunction>{none, none, rl, rl, ln, ln}));
  apply_activation_function(loaded, "RELU", nullptr);
  EXPECT_EQ(functions(), (std::vector<ActivationFunction>{none, none, rl, rl, rl, rl}));

  const std::string everything = "everything";
  // Both names are invalid here, and the message is about the range, so the range is checked
  // first.
  EXPECT_EQ(fatal_message([&] { apply_activation_function(loaded, "bogus", &everything); }),
            "everything is not a valid range for activation_function");
  // A name may be cut short but not extended beyond its full length.
  EXPECT_EQ(fatal_message([&] { apply_activation_function(loaded, "linearly", nullptr); }),
            "linearly is not a valid activation function");

  // No hidden units: the hidden range is empty.
  LoadedNetworks flat;
  flat.network = make_network(3, 2, 1);
  apply_activation_function(flat, "tanh", &hidden);
  // The output keeps its logistic function, so an empty hidden range must not spill over into the
  // outputs.
  EXPECT_EQ(flat.network.units[2].activation_function, lg);

  LoadedNetworks ensemble;
  ensemble.ensemble.count = 2;
  EXPECT_EQ(fatal_message([&] { apply_activation_function(ensemble, "tanh", nullptr); }),
            "activation functions can be set only when oracle is a network");

  // A prefix that fits both thresholds gives threshold_half, so the zero threshold has to be
  // written at least as far as its z.
  const std::vector<std::pair<std::string, ClassificationFunction>> names = {
      {"threshold", threshold_half_classification},
      {"THRESHOLD_Z", threshold_zero_classification},
      {"o", one_of_n_classification},
      {"one_of_n", one_of_n_classification},
  };
  for (const auto& [name, function] : names) {
    EXPECT_EQ(find_classification_function(name), function) << name;
  }
  EXPECT_EQ(fatal_message([&] { find_classification_function("one_of_N_"); }),
            "one_of_N_ is not a valid classification function");
}

TEST(NetworkQueries, PredictionsAndCounts) {
  LoadedNetworks loaded;
  loaded.network = layered_network();
  const AttributeSet attributes = make_attributes(
      real_attribute("a"), real_attribute("b"), boolean_attribute("c"), boolean_attribute("class"));
  ExampleSet examples;
  examples.examples.push_back(
      make_example({real_value(1.5f), real_value(-2.0f), index_value(1), index_value(0)}));
  examples.examples.push_back(
      make_example({real_value(-30.0f), real_value(0.0f), index_value(0), index_value(0)}));
  examples.count = 2;
  // The first example repeats HiddenLayerInSinglePrecision. In the second the hidden unit is
  // almost 0 and the output sums -9 - 0.2 = -9.2, whose logistic is about 0.000101.
  EXPECT_EQ(capture([&](std::FILE* out) { predict_using_network(out, loaded, examples, attributes); }),
            "0.617830 \n0.000101 \n");

  CountMatrix counts = new_count_matrix(2);
  classify_using_network(install_oracle(loaded), examples, attributes, counts);
  // Rows stand for the predicted class and columns for the actual one. Both examples are of class
  // 0 and are predicted as 1 and 0, so the first column holds both counts.
  EXPECT_EQ(counts.counts, (std::vector<int32_t>{1, 0, 1, 0}));

  LoadedNetworks ensemble;
  // An ensemble alone does not count as a loaded network here: raw predictions are printed for a
  // single network.
  ensemble.ensemble.count = 2;
  EXPECT_EQ(fatal_message([&] { predict_using_network(stdout, ensemble, examples, attributes); }),
            "predict_using_network called when no network loaded");

  Attribute vector_class_attribute = nominal_attribute("class", {"a", "b"});
  // Changing the type of the class attribute is enough to be refused, since a class vector has no
  // single value to count.
  vector_class_attribute.type = ATTR_VECTOR;
  const AttributeSet vector_class = make_attributes(real_attribute("a"), real_attribute("b"),
                                                    boolean_attribute("c"),
                                                    std::move(vector_class_attribute));
  EXPECT_EQ(fatal_message([&] {
              classify_using_network(install_oracle(loaded), examples, vector_class, counts);
            }),
            "system error: tried to use classify_using_network for class vectors");
}

}  // namespace
}  // namespace silvix
