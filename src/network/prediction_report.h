// The network query that prints: the output activations per example.
#pragma once

#include <cstdio>

#include "data/model.h"
#include "network/network.h"

namespace silvix {

// Prints the output activations of the loaded single network for every
// example, one line each ("%f " per output unit).
void predict_using_network(std::FILE* out, LoadedNetworks& loaded, const ExampleSet& examples,
                           const AttributeSet& attributes);

}  // namespace silvix
