// Evaluation of the loaded network or ensemble: the input encoding of an
// example, the forward pass, the two oracles and the two network queries.
//
// Every function here writes into the units of the network it evaluates (the
// encoded inputs, net inputs and activations) and allocates nothing, so it may
// run for every example and every sample of an extraction. A connection from a
// unit of equal or higher index reads that unit's activation of the previous
// pass over the same network.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/count_matrix.h"
#include "core/options.h"
#include "data/model.h"
#include "network/network.h"

namespace silvix {

// Encodes the example's non-class attributes, in attribute order, into the
// activations of the input units. Ends the run when the attributes need more
// or fewer inputs than the network has, or a real value is missing.
void set_input_vector(Network& network, const Example& example, const AttributeSet& attributes);

// Computes every non-input unit in ascending order.
void forward_pass(Network& network);

// The class of the example according to one network or to an ensemble.
int32_t network_oracle(Network& network, const Example& example, const AttributeSet& attributes);
int32_t ensemble_oracle(Ensemble& ensemble, const Example& example,
                        const AttributeSet& attributes);

// Counts, for each example, the oracle's class (row) against its own class
// (column). The class attribute must not be a vector.
void classify_using_network(const Oracle& oracle, const ExampleSet& examples,
                            const AttributeSet& attributes, CountMatrix& counts);

// Prints the output activations of the loaded single network for every
// example, one line each ("%f " per output unit).
void predict_using_network(std::FILE* out, LoadedNetworks& loaded, const ExampleSet& examples,
                           const AttributeSet& attributes);

}  // namespace silvix
