// Loading of a network or an ensemble into the oracle slots: weights files,
// ensemble coefficients and the member checks.
//
// A single network with stem S is read from S.net and S.wgt (or, when that
// cannot be opened, S.wts). Ensemble member i is read from S.i.net and
// S.i.wgt / S.i.wts, its coefficients from S.coeffs. Every load first frees
// whatever is loaded, so at most one slot is ever in use; every error ends the
// run, so no half-loaded state is observed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "network/network.h"

namespace silvix {

struct WeightsFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using WeightsFile = std::unique_ptr<std::FILE, WeightsFileCloser>;

// Opens S.wgt, else S.wts; ends the run with
// "unable to open either %s.wgt or %s.wts" when neither opens.
WeightsFile open_weights_file(const std::string& stem);

// Reads `count` numbers from a weights file, of which nothing but white space
// may follow: "too few weights in weights file" when one is missing, not a
// number or not finite, "too many weights in weights file" when more follows.
std::vector<float> read_weight_values(std::FILE* file, int64_t count);

// Gives the values out in the order of the weights file: the connection
// weights unit by unit (each unit's connections in order), then one bias per
// unit. `values` holds exactly as many numbers.
void assign_weights(const std::vector<float>& values, Network& network);

// Reads S.net into the empty `network`, then its weights from S.wgt or S.wts.
void read_network_files(const std::string& stem, Network& network);

// Reads `ensemble.count` coefficients from `path` and sums them.
void read_ensemble_coefficients(const std::string& path, Ensemble& ensemble);

// All members must have member 0's numbers of outputs and inputs.
void check_ensemble_members(const Ensemble& ensemble);

void load_network(LoadedNetworks& loaded, const std::string& stem);
// `count` has been checked to lie in 2 .. 100 by the caller.
void load_ensemble(LoadedNetworks& loaded, const std::string& stem, int32_t count);

}  // namespace silvix
