#include "network/loader.h"

#include <cmath>

#include "core/error.h"
#include "data/text_reader.h"
#include "network/description_reader.h"
#include "network/unit_functions.h"

namespace silvix {

bool network_loaded(const LoadedNetworks& loaded) { return loaded.network.nunits != 0; }

bool ensemble_loaded(const LoadedNetworks& loaded) { return loaded.ensemble.count != 0; }

void free_network(Network& network) { network = Network{}; }

void free_ensemble(Ensemble& ensemble) { ensemble = Ensemble{}; }

void free_loaded_oracle(LoadedNetworks& loaded) {
  if (network_loaded(loaded)) {
    free_network(loaded.network);
  } else if (ensemble_loaded(loaded)) {
    free_ensemble(loaded.ensemble);
  }
}

WeightsFile open_weights_file(const std::string& stem) {
  WeightsFile file(open_file(stem + ".wgt", "r"));
  if (!file) file.reset(open_file(stem + ".wts", "r"));
  if (!file) {
    fatal_error(format_message("unable to open either %s.wgt or %s.wts", stem.c_str(), stem.c_str()));
  }
  return file;
}

namespace {

// A number as "%f" reads it; NaN and infinity (also of a number beyond the
// float range) count as unreadable, since every class would then come out 0.
bool read_weight(TextReader& reader, float& value) { return scan_real_from(reader, value) && std::isfinite(value); }

}  // namespace

std::vector<float> read_weight_values(std::FILE* file, int64_t count) {
  TextReader reader(file);
  // The values grow as they are read, so a count that the file cannot hold
  // ends in the read error rather than in a huge allocation.
  std::vector<float> values;
  for (int64_t i = 0; i < count; ++i) {
    float value = 0.0f;
    if (!read_weight(reader, value)) fatal_error("too few weights in weights file");
    values.push_back(value);
  }
  if (!only_space_remains(reader)) fatal_error("too many weights in weights file");
  return values;
}

void assign_weights(const std::vector<float>& values, Network& network) {
  size_t next = 0;
  for (NetworkUnit& unit : network.units) {
    for (Connection& connection : unit.connections) connection.weight = values[next++];
  }
  for (NetworkUnit& unit : network.units) unit.bias = values[next++];
}

void read_ensemble_coefficients(const std::string& path, Ensemble& ensemble) {
  WeightsFile file(open_or_exit(path, "r"));
  ensemble.coefficients.assign(static_cast<size_t>(ensemble.count), 0.0f);
  ensemble.coefficient_sum = 0.0f;
  TextReader reader(file.get());
  for (float& coefficient : ensemble.coefficients) {
    if (!read_weight(reader, coefficient)) {
      fatal_error("coefficients file for ensemble is not in correct format");
    }
    ensemble.coefficient_sum = ensemble.coefficient_sum + coefficient;
  }
  // The ensemble oracle divides the combined outputs by this sum.
  if (ensemble.coefficient_sum == 0.0f) {
    fatal_error(format_message("coefficients in %s sum to zero", path.c_str()));
  }
}

void check_ensemble_members(const Ensemble& ensemble) {
  const Network& first = ensemble.members[0];
  for (int32_t j = 1; j < ensemble.count; ++j) {
    const Network& member = ensemble.members[j];
    if (member.noutputs != first.noutputs) {
      fatal_error("all ensemble nets must have same number of outputs");
    }
    if (member.ninputs != first.ninputs) {
      fatal_error("all ensemble nets must have same number of inputs");
    }
  }
}

void read_network_files(const std::string& stem, Network& network) {
  const NetworkLayout layout = read_network_layout(stem + ".net");
  WeightsFile weights = open_weights_file(stem);
  // The weights are counted before the network is built, so that its size
  // is bounded by what the files hold.
  const std::vector<float> values = read_weight_values(weights.get(), weights_needed(layout));
  build_network(layout, network);
  assign_weights(values, network);
}

void load_network(LoadedNetworks& loaded, const std::string& stem) {
  free_loaded_oracle(loaded);
  Network& network = loaded.network;
  read_network_files(stem, network);
  network.classify =
      network.noutputs == 1 ? threshold_half_classification : one_of_n_classification;
}

void load_ensemble(LoadedNetworks& loaded, const std::string& stem, int32_t count) {
  free_loaded_oracle(loaded);
  Ensemble& ensemble = loaded.ensemble;
  ensemble.count = count;
  ensemble.members.assign(static_cast<size_t>(count), Network{});
  for (int32_t i = 0; i < count; ++i) {
    const std::string member_stem = format_message("%s.%d", stem.c_str(), i);
    read_network_files(member_stem, ensemble.members[i]);
  }
  check_ensemble_members(ensemble);
  read_ensemble_coefficients(stem + ".coeffs", ensemble);
  ensemble.combined_outputs.assign(static_cast<size_t>(ensemble.members[0].noutputs), 0.0f);
}

}  // namespace silvix
