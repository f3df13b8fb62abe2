// Evaluation of the loaded network or ensemble: the input encoding of an
// example, the forward pass, the two oracles and the network query that counts
// (the one that prints is in prediction_report.h).
//
// Every function here writes into the units of the network it evaluates (the
// encoded inputs, net inputs and activations) and allocates nothing, so it may
// run for every example and every sample of an extraction. A connection from a
// unit of equal or higher index reads that unit's activation of the previous
// pass over the same network.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/count_matrix.h"
#include "data/model.h"
#include "network/network.h"

namespace silvix {

// Encodes the example's non-class attributes, in attribute order, into the
// activations of the input units. A missing value's inputs take the network's
// `missing_inputs` where it has them. Ends the run when the attributes need
// more or fewer inputs than the network has, or a real value is missing and
// the network has no value for its input.
void set_input_vector(Network& network, const Example& example, const AttributeSet& attributes);

// Computes every non-input unit in ascending order.
void forward_pass(Network& network);

// Forward passes of a block of examples side by side: values[u * lanes + i]
// is unit u's activation for example i (the input units' filled by the
// caller). Lane i adds the same products in the same order and applies the
// same activation as forward_pass does for example i alone, so every value is
// the same to the bit.
struct PassBlock {
  int32_t lanes = 0;
  std::vector<float> values;
};

// Whether the block pass computes what one pass per example computes: every
// connection comes from a unit of lower index (a later unit would hold the
// previous example's value).
bool block_pass_possible(const Network& network);

// Sizes the block for `lanes` examples of the network.
void shape_pass_block(const Network& network, int32_t lanes, PassBlock& block);

// Runs the block's passes; the network is only read.
void forward_pass_block(const Network& network, PassBlock& block);

// The block form of the loaded network's oracle: the classes the oracle gives,
// computed 64 examples at a time by the block pass, with the oracle's errors.
// None for an ensemble, a network the block pass does not fit or a
// classification function it does not know. It only reads the network (which
// must outlive it and stay as it is), so threads may share it.
BlockOracle install_block_oracle(const LoadedNetworks& loaded);

// Copies lane i's inputs from the network's input units (as set_input_vector
// left them).
void take_block_inputs(const Network& network, int32_t lane, PassBlock& block);

// The class of the example according to one network or to an ensemble.
int32_t network_oracle(Network& network, const Example& example, const AttributeSet& attributes);
int32_t ensemble_oracle(Ensemble& ensemble, const Example& example,
                        const AttributeSet& attributes);

// Counts, for each example, the oracle's class (row) against its own class
// (column). The class attribute must not be a vector.
void classify_using_network(const Oracle& oracle, const ExampleSet& examples,
                            const AttributeSet& attributes, CountMatrix& counts);


}  // namespace silvix
