/*
 * Classifies examples with a loaded network or ensemble: an example is encoded into input
 * activations, a forward pass computes the remaining units, and the output units decide a class
 * index that is checked against the class attribute. The per-example path writes into the
 * network's own units, so one Network cannot serve two calls at once. The block path only reads
 * the network and keeps up to 64 examples side by side in a PassBlock. Both paths share the
 * encoder and add up net inputs in the same order. The installed oracles keep pointers into the
 * LoadedNetworks they were made from, which must outlive them.
 */
#include "network/evaluation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/error.h"
#include "network/unit_functions.h"

namespace silvix {

namespace {

// Any class index the network answers must name a value of the class attribute.
inline int32_t checked_class(int32_t class_index, const AttributeSet& attributes) {
  // Classes are counted from 0 here but from 1 in the message: index 3 with three class values is
  // reported as class 4.
  if (class_index < 0 || class_index >= attributes.class_count) {
    fatal_error(format_message("network gives class %d but the class attribute has %d values",
                               class_index + 1, attributes.class_count));
  }
  return class_index;
}

// Encodes the example into the network's inputs, store(position, value)
// taking each input value; a position at or beyond ninputs is never stored.
template <typename Store>
void encode_inputs(const Network& network, const Example& example, const AttributeSet& attributes, Store store) {
  auto store_input = [&](const Network& net, int64_t position, float value) {
    if (position < net.ninputs) store(position, value);
  };
  // The value of a missing attribute's input: the network's own when it has one.
  auto missing_input = [&](int64_t position, float coded) {
    // A NaN entry, or a position beyond the end of missing_inputs, means the network has no value
    // of its own, and the caller's coded value is used.
    if (position < static_cast<int64_t>(network.missing_inputs.size())) {
      const float own = network.missing_inputs[static_cast<size_t>(position)];
      if (!std::isnan(own)) return own;
    }
    return coded;
  };
  // Position of the next free input. It advances by an attribute's full width even where storing
  // stopped at ninputs, so the check at the end notices an overrun: 5 inputs, 4 filled and a
  // nominal of 3 values give 7, which ends the run.
  int64_t filled = 0;
  for (int32_t i = 0; i < attributes.count; ++i) {
    if (i == attributes.class_index) continue;
    if (filled >= network.ninputs) fatal_error("network has too few inputs");
    const Attribute& attribute = attributes.attributes[i];
    const AttributeValue& value = example.values[i];
    switch (attribute.type) {
      case ATTR_NOMINAL:
        if (attribute.map) {
          const AttributeMap& map = *attribute.map;
          const int32_t width = map.width;
          if (value.missing) {
            // A missing nominal spreads its weight evenly over its inputs, so a width of 4 gives
            // 0.25 each, unless the network has its own value for a position.
            const float share = 1.0f / static_cast<float>(width);
            for (int32_t k = 0; k < width && filled + k < network.ninputs; ++k) {
              store_input(network, filled + k, missing_input(filled + k, share));
            }
          } else {
            // The row is checked before it is read, because the loop below indexes it up to the
            // map's width.
            if (value.index < 0 || static_cast<size_t>(value.index) >= map.rows.size() ||
                map.rows[value.index].size() < static_cast<size_t>(width)) {
              fatal_error(kLowercaseSystemErrorTitle, "attribute map does not cover value");
            }
            const std::vector<float>& row = map.rows[value.index];
            for (int32_t k = 0; k < width && filled + k < network.ninputs; ++k) {
              store_input(network, filled + k, row[k]);
            }
          }
          filled += width;
        } else {
          const int32_t n = attribute.value_count;
          const float share = 1.0f / static_cast<float>(n);
          for (int32_t k = 0; k < n && filled + k < network.ninputs; ++k) {
            float input = 0.0f;
            if (value.missing) {
              input = missing_input(filled + k, share);
            } else if (k == value.index) {
              input = 1.0f;
            }
            store_input(network, filled + k, input);
          }
          filled += n;
        }
        break;
      case ATTR_REAL:
        if (value.missing) {
          // A real has no neutral coding for a missing value, so NaN is passed as the fallback and
          // a NaN result means that the network supplies none. A mapped real rejects a missing
          // value even when the network has one.
          const float nothing = std::numeric_limits<float>::quiet_NaN();
          const float fill = missing_input(filled, nothing);
          if (std::isnan(fill) || attribute.map) fatal_error("missing value for real attribute");
          store_input(network, filled, fill);
          filled += 1;
          break;
        }
        if (attribute.map) {
          // A mapped real takes two inputs, a flag for zero and the value itself: 0 becomes (1, 0)
          // and 3.5 becomes (0, 3.5).
          if (value.real == 0.0f) {
            store_input(network, filled, 1.0f);
            store_input(network, filled + 1, 0.0f);
          } else {
            store_input(network, filled, 0.0f);
            store_input(network, filled + 1, value.real);
          }
          filled += 2;
        } else {
          store_input(network, filled, value.real);
          filled += 1;
        }
        break;
      case ATTR_BOOLEAN:
        store_input(network, filled, value.missing ? missing_input(filled, 0.5f) : static_cast<float>(value.index));
        filled += 1;
        break;
      case ATTR_VECTOR:
        break;
    }
  }
  // The encoding must fill the inputs exactly; a shortfall would leave inputs holding values from
  // an earlier example.
  if (filled != network.ninputs) fatal_error(kLowercaseSystemErrorTitle, "failed to correctly set input vector");
}

}  // namespace

// Sets only the input units' activations; the other units keep those of the previous pass until
// forward_pass runs.
void set_input_vector(Network& network, const Example& example, const AttributeSet& attributes) {
  encode_inputs(network, example, attributes, [&](int64_t position, float value) {
    network.units[static_cast<size_t>(position)].activation = value;
  });
}

// Evaluates units in ascending index order, so a connection from a lower unit reads this pass's
// activation, while one from the same or a higher unit reads what the previous pass left. The sum
// starts at the bias and follows connection order; float addition depends on order, so changing it
// can change the last bits and with them a class close to a threshold.
void forward_pass(Network& network) {
  NetworkUnit* units = network.units.data();
  for (int32_t u = network.ninputs; u < network.nunits; ++u) {
    NetworkUnit& unit = units[u];
    float net_input = unit.bias;
    for (const Connection& connection : unit.connections) {
      const float product = units[connection.source].activation * connection.weight;
      net_input = net_input + product;
    }
    unit.net_input = net_input;
    unit.activation = static_cast<float>(unit.activation_function(static_cast<double>(net_input)));
  }
}

// Tells whether a block pass can stand in for forward_pass. A source at or above its own unit
// would need the activation left by the previous example, which a block does not carry, so each
// source must be lower than the unit it feeds. Input units are not checked, as no pass evaluates
// them.
bool block_pass_possible(const Network& network) {
  for (int32_t u = network.ninputs; u < network.nunits; ++u) {
    const NetworkUnit& unit = network.units[static_cast<size_t>(u)];
    if (unit.activation_function == nullptr) return false;
    for (const Connection& connection : unit.connections) {
      if (connection.source < 0 || connection.source >= u) return false;
    }
  }
  return true;
}

// Lays the values out unit by unit with the lanes adjacent: with 64 lanes, unit 3 in lane 5 is at
// 3 * 64 + 5 = 197. Everything is reset to 0, so shaping must come before the inputs are filled
// in.
void shape_pass_block(const Network& network, int32_t lanes, PassBlock& block) {
  block.lanes = lanes;
  block.values.assign(static_cast<size_t>(network.nunits) * static_cast<size_t>(lanes), 0.0f);
}

// Copies the input activations that set_input_vector left in the network into one lane; the block
// must already be shaped for this network.
void take_block_inputs(const Network& network, int32_t lane, PassBlock& block) {
  const size_t lanes = static_cast<size_t>(block.lanes);
  for (int32_t k = 0; k < network.ninputs; ++k) {
    block.values[static_cast<size_t>(k) * lanes + static_cast<size_t>(lane)] =
        network.units[static_cast<size_t>(k)].activation;
  }
}

namespace {

// The activation of every lane, the known functions called directly.
template <ActivationFunction function>
void activate_lanes(const float* net, float* out, size_t lanes) {
  for (size_t i = 0; i < lanes; ++i) out[i] = static_cast<float>(function(static_cast<double>(net[i])));
}

}  // namespace

// Does forward_pass's arithmetic for all lanes at once, writing only to the block. The input rows
// must be filled, and block_pass_possible must hold: a source's row has to be finished before it
// is read, and the activation function is called without a null check.
void forward_pass_block(const Network& network, PassBlock& block) {
  const size_t lanes = static_cast<size_t>(block.lanes);
  float* values = block.values.data();
  std::vector<float> net(lanes);
  for (int32_t u = network.ninputs; u < network.nunits; ++u) {
    const NetworkUnit& unit = network.units[static_cast<size_t>(u)];
    for (size_t i = 0; i < lanes; ++i) net[i] = unit.bias;
    for (const Connection& connection : unit.connections) {
      const float* source = values + static_cast<size_t>(connection.source) * lanes;
      const float weight = connection.weight;
      for (size_t i = 0; i < lanes; ++i) {
        const float product = source[i] * weight;
        net[i] = net[i] + product;
      }
    }
    float* out = values + static_cast<size_t>(u) * lanes;
    const ActivationFunction function = unit.activation_function;
    // Comparing the pointer once per unit selects a loop with the function fixed at compile time.
    // A function not listed here still works, called through its pointer for each lane.
    if (function == logistic_activation) {
      activate_lanes<logistic_activation>(net.data(), out, lanes);
    } else if (function == linear_activation) {
      activate_lanes<linear_activation>(net.data(), out, lanes);
    } else if (function == tanh_activation) {
      activate_lanes<tanh_activation>(net.data(), out, lanes);
    } else if (function == relu_activation) {
      activate_lanes<relu_activation>(net.data(), out, lanes);
    } else {
      for (size_t i = 0; i < lanes; ++i) out[i] = static_cast<float>(function(static_cast<double>(net[i])));
    }
  }
}

namespace {

// The class network.classify gives for lane `lane`'s outputs, for the
// classification functions the block oracle knows.
int32_t lane_class(const Network& network, const PassBlock& block, int32_t lane) {
  const size_t lanes = static_cast<size_t>(block.lanes);
  // The outputs are the last units: 10 units with 3 outputs start at unit 7.
  const int32_t first = network.nunits - network.noutputs;
  auto output = [&](int32_t k) {
    return block.values[static_cast<size_t>(first + k) * lanes + static_cast<size_t>(lane)];
  };
  if (network.classify == threshold_half_classification) return output(0) >= 0.5f ? 1 : 0;
  if (network.classify == threshold_zero_classification) return output(0) >= 0.0f ? 1 : 0;
  // Only one_of_n_classification should get here, since install_block_oracle turns other functions
  // away. The strict comparison lets the lowest index win a tie.
  int32_t best = 0;
  float best_activation = output(0);
  for (int32_t k = 1; k < network.noutputs; ++k) {
    if (output(k) > best_activation) {
      best = k;
      best_activation = output(k);
    }
  }
  return best;
}

// Classifies the examples in blocks of 64 with a shorter last one, so 130 examples run as 64, 64
// and 2. Inputs are encoded straight into the block and never pass through the network's units.
// Answers land in `classes` at the positions of their examples.
void network_block_oracle(const Network& network, const std::vector<const Example*>& examples,
                          const AttributeSet& attributes, std::vector<int32_t>& classes) {
  constexpr size_t kLanes = 64;
  classes.resize(examples.size());
  PassBlock block;
  for (size_t start = 0; start < examples.size(); start += kLanes) {
    const size_t lanes = std::min(kLanes, examples.size() - start);
    shape_pass_block(network, static_cast<int32_t>(lanes), block);
    for (size_t lane = 0; lane < lanes; ++lane) {
      encode_inputs(network, *examples[start + lane], attributes, [&](int64_t position, float value) {
        block.values[static_cast<size_t>(position) * lanes + lane] = value;
      });
    }
    forward_pass_block(network, block);
    for (size_t lane = 0; lane < lanes; ++lane) {
      classes[start + lane] = checked_class(lane_class(network, block, static_cast<int32_t>(lane)), attributes);
    }
  }
}

}  // namespace

// Returns an empty BlockOracle when no single network is loaded, when the units cannot be
// evaluated in blocks, or when lane_class does not know the classification function; a null one is
// turned away by the same comparison. These checks are made only here, while the returned function
// reads the network at each call, so later changes to its connections or functions are not checked
// again.
BlockOracle install_block_oracle(const LoadedNetworks& loaded) {
  if (!network_loaded(loaded)) return {};
  const Network* network = &loaded.network;
  const ClassificationFunction classify = network->classify;
  if (!block_pass_possible(*network) ||
      (classify != threshold_half_classification && classify != threshold_zero_classification &&
       classify != one_of_n_classification)) {
    return {};
  }
  return [network](const std::vector<const Example*>& examples, const AttributeSet& attributes,
                   std::vector<int32_t>& classes) { network_block_oracle(*network, examples, attributes, classes); };
}

int32_t network_oracle(Network& network, const Example& example, const AttributeSet& attributes) {
  if (network.nunits == 0 || network.classify == nullptr) {
    fatal_error("tried to use an oracle when no network loaded");
  }
  set_input_vector(network, example, attributes);
  forward_pass(network);
  return checked_class(network.classify(network), attributes);
}

// Averages the members' outputs, weighted by their coefficients, and decides on the average
// without consulting a member's own classify. With coefficients 1 and 3, a coefficient_sum of 4
// and single outputs 0.25 and 0.75, the average is 2.5 / 4 = 0.625, which gives class 1.
int32_t ensemble_oracle(Ensemble& ensemble, const Example& example,
                        const AttributeSet& attributes) {
  if (ensemble.count == 0 || ensemble.combined_outputs.empty()) {
    fatal_error("tried to use an oracle when no network loaded");
  }
  std::vector<float>& combined = ensemble.combined_outputs;
  const int32_t outputs = static_cast<int32_t>(combined.size());
  // The sums live in the ensemble and still hold the previous example's result, so they are
  // cleared first.
  for (float& output : combined) output = 0.0f;
  for (int32_t j = 0; j < ensemble.count; ++j) {
    Network& member = ensemble.members[j];
    set_input_vector(member, example, attributes);
    forward_pass(member);
    const float coefficient = ensemble.coefficients[j];
    // The size of combined_outputs sets how many trailing units are read from each member, so
    // every member needs at least that many units.
    const int32_t first_output = member.nunits - outputs;
    for (int32_t k = 0; k < outputs; ++k) {
      const float product = coefficient * member.units[first_output + k].activation;
      combined[k] = combined[k] + product;
    }
  }
  for (float& output : combined) output = output / ensemble.coefficient_sum;
  int32_t decision = 0;
  if (outputs == 1) {
    decision = combined[0] >= 0.5f ? 1 : 0;
  } else {
    for (int32_t k = 1; k < outputs; ++k) {
      if (combined[k] > combined[decision]) decision = k;
    }
  }
  return checked_class(decision, attributes);
}

// A single network takes precedence over an ensemble when both are loaded. The returned function
// changes activations in `loaded` at each call.
Oracle install_oracle(LoadedNetworks& loaded) {
  if (network_loaded(loaded)) {
    Network* network = &loaded.network;
    return [network](const Example& example, const AttributeSet& attributes) {
      return network_oracle(*network, example, attributes);
    };
  }
  if (ensemble_loaded(loaded)) {
    Ensemble* ensemble = &loaded.ensemble;
    return [ensemble](const Example& example, const AttributeSet& attributes) {
      return ensemble_oracle(*ensemble, example, attributes);
    };
  }
  fatal_error("tried to use an oracle when no network loaded");
}

// Adds one count per example at (predicted, target). The matrix is not cleared first, so counts
// from several example sets can accumulate.
void classify_using_network(const Oracle& oracle, const ExampleSet& examples,
                            const AttributeSet& attributes, CountMatrix& counts) {
  if (attributes.attributes[attributes.class_index].type == ATTR_VECTOR) {
    fatal_error(kLowercaseSystemErrorTitle, "tried to use classify_using_network for class vectors");
  }
  for (int32_t e = 0; e < examples.count; ++e) {
    const Example& example = examples.examples[e];
    const int32_t predicted = oracle(example, attributes);
    const int32_t target = example.values[attributes.class_index].index;
    counts.at(predicted, target) += 1;
  }
}

}  // namespace silvix
