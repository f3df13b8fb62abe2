/*
 * Runs each example through the single loaded network and prints the raw output activations
 * without deciding a class; a loaded ensemble does not serve and ends the run.
 */
#include "network/prediction_report.h"

#include "core/error.h"
#include "network/evaluation.h"

namespace silvix {

namespace {

void print_output_activations(std::FILE* out, const Network& network) {
  // With 5 units and 2 outputs this prints units 3 and 4.
  for (int32_t u = network.nunits - network.noutputs; u < network.nunits; ++u) {
    std::fprintf(out, "%f ", static_cast<double>(network.units[u].activation));
  }
  std::fprintf(out, "\n");
}

}  // namespace

void predict_using_network(std::FILE* out, LoadedNetworks& loaded, const ExampleSet& examples,
                           const AttributeSet& attributes) {
  if (!network_loaded(loaded)) fatal_error("predict_using_network called when no network loaded");
  Network& network = loaded.network;
  for (int32_t e = 0; e < examples.count; ++e) {
    set_input_vector(network, examples.examples[e], attributes);
    forward_pass(network);
    print_output_activations(out, network);
  }
}

}  // namespace silvix
