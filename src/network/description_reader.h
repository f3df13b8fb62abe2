// Reader of the network description file (".net").
//
// The file is a stream of white-space separated words forming sections
// ("definitions:", "constraints:", "network:", "biases:"), each up to the
// word "end" or the end of the file. Reading fills an empty Network with its
// unit counts, its units (logistic activation for every non-input unit) and
// every unit's incoming connections in declaration order; the weights are
// left at 0 for the weights file. Every error ends the run; there is no
// partial network.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "network/network.h"

namespace silvix {

// Opens `path` (ends the run with "unable to open file %s" when it cannot be
// opened) and reads the whole description into the empty `network`.
void read_network_description(const std::string& path, Network& network);

// Reads the description from an open file.
void read_network_description(std::FILE* file, Network& network);

// The section readers; read_definitions always ends with allocate_units.
void read_definitions(std::FILE* file, Network& network);
void read_definition_value(std::FILE* file, int32_t& target);
void read_connections(std::FILE* file, Network& network);

// Checks the unit counts and allocates fresh zeroed units, replacing any
// earlier ones with their connections.
void allocate_units(Network& network);

// Appends, for each receiving unit first_unit .. first_unit+unit_count-1, the
// connections from first_source .. first_source+source_count-1.
void add_connections(Network& network, int32_t first_unit, int32_t unit_count,
                     int32_t first_source, int32_t source_count);

// Reads the next white-space separated word of any length; false at the end
// of the file.
bool read_file_word(std::FILE* file, std::string& word);

}  // namespace silvix
