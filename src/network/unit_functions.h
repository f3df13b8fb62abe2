// The activation and classification functions of network units, and their
// selection by name.
//
// Four activation functions ("logistic", "tanh", "linear", "relu") and three
// classification functions ("threshold_half", "threshold_zero", "one_of_N").
// Names given by the user select a function when they are, ignoring case, a
// prefix of its keyword; keywords are tried in the order listed and the first
// fit wins. The setters change the loaded network in place; the settings last
// until the next load.
#pragma once

#include <cstdint>
#include <string>

#include "network/network.h"

namespace silvix {

double logistic_activation(double net_input);
double tanh_activation(double net_input);
double linear_activation(double net_input);
// max(0, x): the rectifier most networks trained today use in their hidden units.
double relu_activation(double net_input);

// 1 when the first output unit's activation is at least 0.5, else 0.
int32_t threshold_half_classification(const Network& network);
// 1 when the first output unit's activation is at least 0.0, else 0.
int32_t threshold_zero_classification(const Network& network);
// Position of the greatest output activation; ties go to the lowest position.
int32_t one_of_n_classification(const Network& network);

// True when `word` is, ignoring case, a prefix of `keyword` (over the word's
// whole length; an empty word fits every keyword).
bool keyword_prefix_match(const std::string& word, const char* keyword);

// Sets the activation function of a range of units ("all", "hidden",
// "output"; none means all) of the loaded single network. Ends the run when no
// single network is loaded, when the range is not valid, or (checked after the
// range) when the function is not valid.
void apply_activation_function(LoadedNetworks& loaded, const std::string& function_name,
                               const std::string* range_name);

// The classification function named by `name`; ends the run with
// "%s is not a valid classification function" when there is none.
ClassificationFunction find_classification_function(const std::string& name);

// Looks the name up and sets it as the loaded network's classification
// function; the loaded slot is not checked.
void select_classification_function(Network& network, const std::string& name);

}  // namespace silvix
