/*
 * Supplies the activation functions of the units and the classification functions that turn
 * outputs into a class index, and installs them in a network by name. A name may be shortened and
 * is compared without regard to case; the tables are searched from the top and the first match
 * wins. Activations are stored per unit, the classification once per network. The block pass
 * recognises these functions by address.
 */
#include "network/unit_functions.h"

#include <cctype>
#include <cmath>

#include "core/error.h"

namespace silvix {

double logistic_activation(double net_input) {
  // The clamped values are single-precision numbers: 1 - 2^-23 and the float nearest 1.1e-07.
  if (net_input > 16.0) return 1.0 - 0x1p-23;
  // At -16 the formula gives about 1.125e-07, so the clamp joins it with only a tiny step and the
  // result stays above 0.
  if (net_input < -16.0) return static_cast<double>(1.1e-07f);
  return 1.0 / (1.0 + std::exp(-net_input));
}

double tanh_activation(double net_input) {
  // Beyond |x| = 20 the quotient is exactly +-1 in double precision until
  // e^x overflows, where it would turn into inf / inf; answer +-1 there too.
  if (net_input > 20.0) return 1.0;
  if (net_input < -20.0) return -1.0;
  const double up = std::exp(net_input);
  const double down = std::exp(-net_input);
  return (up - down) / (up + down);
}

double linear_activation(double net_input) { return net_input; }

double relu_activation(double net_input) { return net_input > 0.0 ? net_input : 0.0; }

int32_t threshold_half_classification(const Network& network) {
  const NetworkUnit& first_output = network.units[network.nunits - network.noutputs];
  // Only the first output unit is looked at; an activation of exactly 0.5 gives class 1.
  return first_output.activation >= 0.5f ? 1 : 0;
}

int32_t threshold_zero_classification(const Network& network) {
  const NetworkUnit& first_output = network.units[network.nunits - network.noutputs];
  return first_output.activation >= 0.0f ? 1 : 0;
}

int32_t one_of_n_classification(const Network& network) {
  const int32_t first = network.nunits - network.noutputs;
  int32_t best = 0;
  float best_activation = network.units[first].activation;
  for (int32_t k = 1; k < network.noutputs; ++k) {
    const float activation = network.units[first + k].activation;
    // Strictly greater, so of equal activations the lowest index wins: 0.2, 0.7, 0.7 gives 1.
    if (activation > best_activation) {
      best = k;
      best_activation = activation;
    }
  }
  return best;
}

// The word must be a beginning of the keyword: "tan" matches "tanh", "tanhs" does not. An empty
// word matches every keyword.
bool keyword_prefix_match(const std::string& word, const char* keyword) {
  size_t i = 0;
  for (; i < word.size(); ++i) {
    if (keyword[i] == '\0') return false;
    // tolower is undefined for negative values other than EOF, hence the casts from char.
    if (std::tolower(static_cast<unsigned char>(word[i])) !=
        std::tolower(static_cast<unsigned char>(keyword[i]))) {
      return false;
    }
  }
  return true;
}

namespace {

struct NamedActivation {
  const char* keyword;
  ActivationFunction function;
};

struct NamedClassification {
  const char* keyword;
  ClassificationFunction function;
};

// Order settles shared beginnings: "l" means logistic, and linear needs at least "li".
constexpr NamedActivation kActivations[] = {
    {"logistic", logistic_activation},
    {"tanh", tanh_activation},
    {"linear", linear_activation},
    // Tried last, so that every earlier keyword and prefix keeps its meaning.
    {"relu", relu_activation},
};

// "threshold" alone selects threshold_half; threshold_zero needs at least "threshold_z".
constexpr NamedClassification kClassifications[] = {
    {"threshold_half", threshold_half_classification},
    {"threshold_zero", threshold_zero_classification},
    {"one_of_N", one_of_n_classification},
};

}  // namespace

// Range and function are both resolved before any unit is changed. Without a range name every
// non-input unit is set. With 8 units, 3 inputs and 2 outputs, "hidden" covers units 3 to 5 and
// "output" 6 and 7.
void apply_activation_function(LoadedNetworks& loaded, const std::string& function_name,
                               const std::string* range_name) {
  if (!network_loaded(loaded)) {
    fatal_error("activation functions can be set only when oracle is a network");
  }
  Network& network = loaded.network;
  int32_t first = network.ninputs;
  int32_t end = network.nunits;
  if (range_name != nullptr) {
    if (keyword_prefix_match(*range_name, "all")) {
      // The default range.
    } else if (keyword_prefix_match(*range_name, "hidden")) {
      end = network.nunits - network.noutputs;
    } else if (keyword_prefix_match(*range_name, "output")) {
      first = network.nunits - network.noutputs;
    } else {
      fatal_error(format_message("%s is not a valid range for activation_function",
                                 range_name->c_str()));
    }
  }
  ActivationFunction function = nullptr;
  for (const NamedActivation& named : kActivations) {
    if (keyword_prefix_match(function_name, named.keyword)) {
      function = named.function;
      break;
    }
  }
  if (function == nullptr) {
    fatal_error(format_message("%s is not a valid activation function", function_name.c_str()));
  }
  // Input units are never computed: a range never reaches below the first
  // non-input unit, even when inputs and outputs overlap.
  if (first < network.ninputs) first = network.ninputs;
  // The range is empty when there are no hidden units, and nothing is set then.
  for (int32_t unit = first; unit < end; ++unit) {
    network.units[unit].activation_function = function;
  }
}

ClassificationFunction find_classification_function(const std::string& name) {
  for (const NamedClassification& named : kClassifications) {
    if (keyword_prefix_match(name, named.keyword)) return named.function;
  }
  fatal_error(format_message("%s is not a valid classification function", name.c_str()));
}

// Replaces the choice load_network made from the number of outputs; an unknown name ends the run
// before the assignment.
void select_classification_function(Network& network, const std::string& name) {
  network.classify = find_classification_function(name);
}

}  // namespace silvix
