// Network records and the loaded-oracle slots.
//
// A Network is one trained feed-forward network: `nunits` units indexed from 0,
// of which units 0 .. ninputs-1 are the inputs and the last `noutputs` units
// the outputs; every unit owns the list of its incoming connections in
// declaration order (the order in which the weights file supplies the weights).
// The network is read, never trained. Its units also hold the working state of
// the forward pass (net inputs and activations), so evaluating a network
// writes into it and a connection from a unit of equal or higher index reads
// the value of the previous pass.
//
// An Ensemble owns its member networks and combines their outputs with fixed
// coefficients. LoadedNetworks holds at most one loaded network or one loaded
// ensemble; the run context owns it for the whole run and every load replaces
// whatever was loaded before.
//
// The rest of the system sees the network only through the Oracle returned by
// install_oracle(). The oracle refers to the LoadedNetworks record it was made
// from, which must outlive it; it is stateful (it overwrites the units) and
// must not be called from two threads at once.
#pragma once

#include <cstdint>
#include <vector>

#include "core/oracle.h"

namespace silvix {

struct Network;

// A unit's output as a function of its net input. The argument is passed in
// double precision; the caller stores the result in single precision.
using ActivationFunction = double (*)(double net_input);

// Turns the activations of a network's output units into a class index.
using ClassificationFunction = int32_t (*)(const Network& network);

struct Connection {
  // Index of the sending unit.
  int32_t source = 0;
  // Read from the weights file.
  float weight = 0.0f;
};

struct NetworkUnit {
  // Read from the weights file; input units never use theirs.
  float bias = 0.0f;
  // Net input of the last forward pass.
  float net_input = 0.0f;
  // Input units: the encoded example; other units: the output of the last pass.
  float activation = 0.0f;
  // Incoming connections in declaration order (their count is the size).
  std::vector<Connection> connections;
  // None for input units; logistic for every other unit after reading.
  ActivationFunction activation_function = nullptr;
};

struct Network {
  // nunits entries once the definitions have been read.
  std::vector<NetworkUnit> units;
  // Number of units; the network counts as loaded while this is not 0.
  int32_t nunits = 0;
  // Number of output units (the last ones).
  int32_t noutputs = 0;
  // Number of input units (the first ones).
  int32_t ninputs = 0;
  // Set when the network is loaded: threshold_half for one output, else one_of_N.
  ClassificationFunction classify = nullptr;
  // Per input unit, the value it takes when the attribute feeding it is
  // missing (as a model that fills in missing values before its first layer
  // does); NaN, or an input beyond the end, keeps the input coding's own
  // value (1/n, 0.5, and an error for a real attribute). Empty for a network
  // read from files.
  std::vector<float> missing_inputs;
};

struct Ensemble {
  // Number of member networks; 0 when no ensemble is loaded.
  int32_t count = 0;
  // The members by member number.
  std::vector<Network> members;
  // Working vector of the ensemble oracle, one entry per output of member 0.
  std::vector<float> combined_outputs;
  // One combination coefficient per member, in member order.
  std::vector<float> coefficients;
  // Sum of the coefficients, accumulated in single precision in member order.
  float coefficient_sum = 0.0f;
};

// The oracle slots of a run: at most one of the two is loaded.
struct LoadedNetworks {
  Network network;
  Ensemble ensemble;
};

bool network_loaded(const LoadedNetworks& loaded);
bool ensemble_loaded(const LoadedNetworks& loaded);

// Returns the records to empty.
void free_network(Network& network);
void free_ensemble(Ensemble& ensemble);
// Frees whichever of the two slots is loaded.
void free_loaded_oracle(LoadedNetworks& loaded);

// The oracle of the loaded network, else of the loaded ensemble; ends the run
// with "tried to use an oracle when no network loaded" when neither is loaded.
// The returned function keeps a pointer into `loaded`.
Oracle install_oracle(LoadedNetworks& loaded);

}  // namespace silvix
