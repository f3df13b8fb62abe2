// Reader of the network description file (".net").
//
// The file is a stream of white-space separated words forming sections
// ("definitions:", "constraints:", "network:", "biases:"), each up to the
// word "end" or the end of the file. Reading gives the unit counts and the
// connection blocks in declaration order; building then fills an empty
// Network with its units (logistic activation for every non-input unit) and
// every unit's incoming connections in that order, the weights left at 0 for
// the weights file. Every error ends the run; there is no partial network.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "network/network.h"

namespace silvix {

// One block of connections: each receiving unit first_unit ..
// first_unit+unit_count-1 receives the connections from first_source ..
// first_source+source_count-1.
struct ConnectionBlock {
  int32_t first_unit = 0;
  int32_t unit_count = 0;
  int32_t first_source = 0;
  int32_t source_count = 0;
};

// What a description declares, checked but not yet allocated: the unit counts
// and the connection blocks of the last "definitions:" section, in
// declaration order. Its size follows the file's, whatever counts it declares,
// so a network too large for its weights file is refused before its units are
// allocated.
struct NetworkLayout {
  int32_t nunits = 0;
  int32_t ninputs = 0;
  int32_t noutputs = 0;
  std::vector<ConnectionBlock> blocks;
};

// Opens `path` (ends the run with "unable to open file %s" when it cannot be
// opened) and reads the whole description; every error in it ends the run.
NetworkLayout read_network_layout(const std::string& path);

// The numbers a weights file for the layout holds: one weight per
// connection, then one bias per unit (at most INT64_MAX).
int64_t weights_needed(const NetworkLayout& layout);

// Fills the empty `network` with the layout's units (logistic activation for
// every non-input unit) and their connections, the weights left at 0.
void build_network(const NetworkLayout& layout, Network& network);

// read_network_layout and build_network in one.
void read_network_description(const std::string& path, Network& network);

// Checks the unit counts of `network` and allocates fresh zeroed units,
// replacing any earlier ones with their connections.
void allocate_units(Network& network);

}  // namespace silvix
