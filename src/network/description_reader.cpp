#include "network/description_reader.h"

#include <cctype>
#include <climits>
#include <memory>
#include <new>

#include "core/error.h"
#include "data/text_reader.h"
#include "network/unit_functions.h"

namespace silvix {

namespace {

// Parses the decimal integer at the start of `word` the way "%d" reads it:
// an optional sign and at least one digit; whatever follows is ignored.
// Values beyond the 32-bit range are clamped to it.
bool parse_leading_int(const std::string& word, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) {
    negative = word[i] == '-';
    ++i;
  }
  if (i >= word.size() || !std::isdigit(static_cast<unsigned char>(word[i]))) return false;
  int64_t magnitude = 0;
  for (; i < word.size() && std::isdigit(static_cast<unsigned char>(word[i])); ++i) {
    magnitude = magnitude * 10 + (word[i] - '0');
    if (magnitude > static_cast<int64_t>(INT32_MAX) + 1) magnitude = static_cast<int64_t>(INT32_MAX) + 1;
  }
  int64_t result = negative ? -magnitude : magnitude;
  if (result > INT32_MAX) result = INT32_MAX;
  value = static_cast<int32_t>(result);
  return true;
}

// Reads an integer from the stream the way "%d" reads it: leading white
// space skipped, an optional sign, digits; the character behind the digits
// stays in the stream, the sign is consumed even when no digit follows.
bool read_stream_int(TextReader& reader, int32_t& value) {
  std::string digits;
  int c = peek_after_space(reader);
  if (c == '+' || c == '-') {
    digits.push_back(static_cast<char>(c));
    next_char(reader);
    c = peek_char(reader);
  }
  while (c != EOF && std::isdigit(c)) {
    digits.push_back(static_cast<char>(c));
    next_char(reader);
    c = peek_char(reader);
  }
  return parse_leading_int(digits, value);
}

// Skips words up to and including "end", or to the end of the file.
void skip_section(TextReader& reader) {
  std::string word;
  while (next_word(reader, word)) {
    if (word == "end") return;
  }
}

void check_unit_counts(int32_t nunits, int32_t ninputs, int32_t noutputs) {
  if (nunits <= 0) fatal_error("Number of units must be a positive integer");
  if (ninputs <= 0) fatal_error("Number of input units must be positive integer");
  if (noutputs <= 0) fatal_error("Number of output units must be positive integer");
  // The input encoding and the output readers index the units array by these
  // counts, so neither may exceed the number of units.
  if (ninputs > nunits) fatal_error("Number of input units must not exceed the number of units");
  if (noutputs > nunits) fatal_error("Number of output units must not exceed the number of units");
}

void read_definition_value(TextReader& reader, int32_t& target) {
  std::string word;
  if (!next_word(reader, word)) fatal_error("unexpected end of network file encountered");
  if (!parse_leading_int(word, target)) fatal_error("definition in network file is not an integer");
}

// Reads a "definitions:" section; at its end the counts are checked and the
// units start afresh, without connections.
void read_definitions(TextReader& reader, NetworkLayout& layout) {
  std::string name;
  int32_t ignored = 0;
  while (next_word(reader, name) && name != "end") {
    if (name == "nunits") {
      read_definition_value(reader, layout.nunits);
    } else if (name == "ninputs") {
      read_definition_value(reader, layout.ninputs);
    } else if (name == "noutputs") {
      read_definition_value(reader, layout.noutputs);
    } else if (name == "ncopyunits" || name == "noutputstates") {
      read_definition_value(reader, ignored);
    } else {
      fatal_error(format_message("unknown definition - %s - in network file", name.c_str()));
    }
  }
  check_unit_counts(layout.nunits, layout.ninputs, layout.noutputs);
  layout.blocks.clear();
}

// Checks one block of connections against the units defined so far
// (none before the first "definitions:" section) and records it.
void add_connections(NetworkLayout& layout, const ConnectionBlock& block) {
  if (block.unit_count <= 0) fatal_error("Negative number of units specifying weights");
  if (block.source_count <= 0) fatal_error("Negative number of weights specifying weights");
  const int64_t nunits = layout.nunits;
  if (block.first_unit < 0 || static_cast<int64_t>(block.first_unit) + block.unit_count > nunits) {
    fatal_error("Illegal unit number specifying weights");
  }
  if (block.first_source < 0 || static_cast<int64_t>(block.first_source) + block.source_count > nunits) {
    fatal_error("Illegal unit number specifying weights");
  }
  layout.blocks.push_back(block);
}

void read_connections(TextReader& reader, NetworkLayout& layout) {
  std::string word;
  while (next_word(reader, word) && word != "end") {
    ConnectionBlock block{0, layout.nunits, 0, layout.nunits};
    if (word[0] == '%') {
      if (!read_stream_int(reader, block.first_unit) || !read_stream_int(reader, block.unit_count) ||
          !read_stream_int(reader, block.first_source) || !read_stream_int(reader, block.source_count)) {
        fatal_error("incorrect connection specification");
      }
      if (word.size() != 2) {
        // The long form carries one more word, which is not used.
        std::string ignored;
        next_word(reader, ignored);
      }
    }
    add_connections(layout, block);
  }
}

}  // namespace

NetworkLayout read_network_layout(const std::string& path) {
  FileHandle file = open_for_reading(path);
  TextReader reader(file.get());
  NetworkLayout layout;
  std::string word;
  while (next_word(reader, word)) {
    if (word == "definitions:") {
      read_definitions(reader, layout);
    } else if (word == "network:") {
      read_connections(reader, layout);
    } else if (word == "constraints:" || word == "biases:") {
      skip_section(reader);
    } else {
      fatal_error(format_message("unknown network option %s", word.c_str()));
    }
  }
  return layout;
}

int64_t weights_needed(const NetworkLayout& layout) {
  int64_t needed = layout.nunits;
  for (const ConnectionBlock& block : layout.blocks) {
    const int64_t connections = static_cast<int64_t>(block.unit_count) * block.source_count;
    if (needed > INT64_MAX - connections) return INT64_MAX;
    needed += connections;
  }
  return needed;
}

void allocate_units(Network& network) {
  check_unit_counts(network.nunits, network.ninputs, network.noutputs);
  try {
    std::vector<NetworkUnit> units(static_cast<size_t>(network.nunits));
    for (int32_t i = network.ninputs; i < network.nunits; ++i) {
      units[i].activation_function = logistic_activation;
    }
    network.units = std::move(units);
  } catch (const std::bad_alloc&) {
    fatal_error("malloc failed");
  } catch (const std::length_error&) {
    fatal_error("malloc failed");
  }
}

void build_network(const NetworkLayout& layout, Network& network) {
  network.nunits = layout.nunits;
  network.ninputs = layout.ninputs;
  network.noutputs = layout.noutputs;
  // A description without definitions declares no units (and no connections).
  if (layout.nunits == 0) return;
  allocate_units(network);
  try {
    for (const ConnectionBlock& block : layout.blocks) {
      for (int32_t unit = block.first_unit; unit < block.first_unit + block.unit_count; ++unit) {
        std::vector<Connection>& connections = network.units[unit].connections;
        connections.reserve(connections.size() + static_cast<size_t>(block.source_count));
        for (int32_t source = block.first_source; source < block.first_source + block.source_count; ++source) {
          connections.push_back(Connection{source, 0.0f});
        }
      }
    }
  } catch (const std::bad_alloc&) {
    fatal_error("malloc failed");
  } catch (const std::length_error&) {
    fatal_error("malloc failed");
  }
}

void read_network_description(const std::string& path, Network& network) {
  build_network(read_network_layout(path), network);
}

}  // namespace silvix
