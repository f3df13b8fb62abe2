/*
 * Feeds short network descriptions to the reader through a scratch file and checks the units,
 * connection order and fatal messages that come out. Text is usually passed to read_text, which
 * returns the filled Network, and sources_of then reduces a unit to its list of sources so that
 * order and repeats can be compared. The layout test takes another route, read_network_layout and
 * weights_needed, which work out a size from the same kind of text. Failing input runs inside
 * fatal_message, which hands back the message as a string to compare.
 */
#include "network/description_reader.h"

#include <gtest/gtest.h>

#include "network/unit_functions.h"
#include "network_test_support.h"
#include "support/fatal.h"

namespace silvix {
namespace {

using testing::ScratchDirectory;
using testing::fatal_message;

Network read_text(const std::string& text) {
  // Declared first so that it outlives the read: the file is written and parsed while the
  // directory object is still in scope, and the network is returned by value.
  ScratchDirectory directory;
  Network network;
  read_network_description(directory.write("n.net", text), network);
  return network;
}

// Repeats and order are kept as stored, so a source declared twice shows up twice.
std::vector<int32_t> sources_of(const Network& network, int32_t unit) {
  std::vector<int32_t> sources;
  for (const Connection& connection : network.units[unit].connections) {
    sources.push_back(connection.source);
  }
  return sources;
}

TEST(NetworkDescription, LayeredNetworkGetsConnectionsInDeclarationOrder) {
  // The four numbers after "%r" are first unit, unit count, first source and source count: "4 1 0
  // 4" gives the one unit 4 the sources 0 to 3. The constraints and biases sections are skipped up
  // to their "end".
  const Network network = read_text(
      "definitions:\n nunits 5\n ninputs 3\n noutputs 1\nend\n"
      "constraints: anything at all end\n"
      "network:\n %r 3 1 0 3\n %r 4 1 0 4\nend\n"
      "biases: 1 2 3 end\n");
  ASSERT_EQ(network.nunits, 5);
  EXPECT_EQ(network.ninputs, 3);
  EXPECT_EQ(network.noutputs, 1);
  // Input units hold no activation function, while the units after them start with the logistic
  // one.
  for (int32_t unit = 0; unit < 3; ++unit) {
    EXPECT_TRUE(network.units[unit].connections.empty());
    EXPECT_EQ(network.units[unit].activation_function, nullptr);
  }
  EXPECT_EQ(sources_of(network, 3), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(sources_of(network, 4), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(network.units[3].activation_function, logistic_activation);
  EXPECT_EQ(network.units[4].activation_function, logistic_activation);
}

TEST(NetworkDescription, WhatFollowsTheDigitsOfACountIsTheNextWord) {
  const Network network = read_text(
      "definitions: nunits 3 ninputs 1 noutputs 1 end\n"
      "network: %r 2 1 0 1all end\n");
  // "1all" is read as the source count 1 followed by the word "all", which joins every unit to
  // every unit. Unit 2 therefore has source 0 from the block and then 0, 1, 2, while unit 0 has
  // only the latter.
  EXPECT_EQ(sources_of(network, 0), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(sources_of(network, 2), (std::vector<int32_t>{0, 0, 1, 2}));
  ScratchDirectory directory;
  Network other;
  const std::string path =
      directory.write("n.net", "definitions: nunits 3 ninputs 1 noutputs 1 end network: %r 2 1 0 -x");
  EXPECT_EQ(fatal_message([&] { read_network_description(path, other); }), "incorrect connection specification");
}

TEST(NetworkDescription, TheLayoutCountsTheWeightsWithoutAllocating) {
  struct Case {
    const char* text;
    int64_t weights;
  };
  // The expected number is one weight per connection plus one per unit: 3 + 4 connections and 5
  // units give 12. With n = 2147483647 units, "all" gives n * n + n = n * (n + 1), which still
  // fits in 64 bits, whereas three times "all" gives 3 * n * n + n, which does not.
  const Case cases[] = {
      {"definitions: nunits 5 ninputs 3 noutputs 1 end network: %r 3 1 0 3 %r 4 1 0 4 end", 12},
      // A second definitions section drops the connections of the first.
      {"definitions: nunits 5 ninputs 3 noutputs 1 end network: %r 3 1 0 3 end "
       "definitions: nunits 6 end network: %r 5 1 0 2 end",
       8},
      {"constraints: end", 0},
      {"definitions: nunits 2147483647 ninputs 1 noutputs 1 end network: all end",
       int64_t{2147483647} * 2147483648},
      // Beyond 64 bits the count stops at the largest.
      {"definitions: nunits 2147483647 ninputs 1 noutputs 1 end network: all all all end", INT64_MAX},
      {"definitions: nunits 2147483647 ninputs 1 noutputs 1 end network: %r 0 2147483647 0 1 end",
       int64_t{2147483647} * 2},
  };
  ScratchDirectory directory;
  for (const Case& c : cases) {
    const NetworkLayout layout = read_network_layout(directory.write("n.net", c.text));
    EXPECT_EQ(weights_needed(layout), c.weights) << c.text;
  }
}

TEST(NetworkDescription, ConnectionForms) {
  // Long "%" words carry one ignored word, even "end"; a plain word connects
  // every unit to every unit; later declarations append.
  const Network network = read_text(
      "definitions: nunits 3 ninputs 1 noutputs 1 end\n"
      "network:\n"
      " %rr 2 1 0 1 end\n"
      " % 1 1 2 1 ignored\n"
      " %x 2 1 1 1\n"
      "end\n"
      "network: all end\n");
  // One copy of 0, 1, 2 in unit 0 shows that the bare "%" block swallowed "ignored", which would
  // otherwise have joined all units once more. The two-character "%x" takes no extra word, so the
  // "end" after it closes the section.
  EXPECT_EQ(sources_of(network, 0), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(sources_of(network, 1), (std::vector<int32_t>{2, 0, 1, 2}));
  EXPECT_EQ(sources_of(network, 2), (std::vector<int32_t>{0, 1, 0, 1, 2}));
}

TEST(NetworkDescription, DefinitionValuesAndRepeatedSections) {
  // A value word is read for its leading digits; a name given twice keeps the
  // last value; a second definitions section discards the earlier units.
  const Network network = read_text(
      "definitions: nunits 9 ninputs 1 noutputs 1 ncopyunits 4 noutputstates 2 end\n"
      "network: %r 0 1 0 1 end\n"
      "definitions: nunits 4units ninputs +2 noutputs 3 noutputs 1\n");
  // "4units" is read as 4 and "+2" as 2, and the second noutputs replaces the 3 with 1. The last
  // section has no "end" and is closed by the end of the file.
  ASSERT_EQ(network.nunits, 4);
  EXPECT_EQ(network.units.size(), 4u);
  EXPECT_EQ(network.ninputs, 2);
  EXPECT_EQ(network.noutputs, 1);
  for (const NetworkUnit& unit : network.units) EXPECT_TRUE(unit.connections.empty());
}

TEST(NetworkDescription, UnterminatedSectionsEndAtEndOfFile) {
  const Network network = read_text("definitions: nunits 2 ninputs 1 noutputs 1 end network: all");
  EXPECT_EQ(sources_of(network, 1), (std::vector<int32_t>{0, 1}));
  EXPECT_NO_THROW(read_text("definitions: nunits 2 ninputs 1 noutputs 1 end biases: 1 2"));
}

// Units 1 and 2 with sources 0 to 2 reach exactly the last of three units; one more on either side
// is an error in the cases below.
TEST(NetworkDescription, BlockEndingAtLastUnitIsAccepted) {
  const Network network =
      read_text("definitions: nunits 3 ninputs 1 noutputs 1 end network: % 1 2 0 3 end");
  EXPECT_EQ(sources_of(network, 2), (std::vector<int32_t>{0, 1, 2}));
}

TEST(NetworkDescription, Errors) {
  // The trailing space lets a network section be appended directly to these three units.
  const std::string defs = "definitions: nunits 3 ninputs 1 noutputs 1 end ";
  // A block is rejected when first plus count passes the number of units, as in 1 + 3 = 4 for
  // three units, on the unit side and on the source side alike. The block starting at 2147483647
  // makes that sum exceed int32_t, so a wrapped sum must not slip through the range check. A unit
  // count of zero gets the "Negative number" message too.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Definitions: nunits 3", "unknown network option Definitions:"},
      {defs + "end", "unknown network option end"},
      {"definitions: nunits 3 nhidden 2", "unknown definition - nhidden - in network file"},
      {"definitions: nunits", "unexpected end of network file encountered"},
      {"definitions: nunits x3", "definition in network file is not an integer"},
      {"definitions: nunits 3 ninputs 1 noutputs 1 ncopyunits many end",
       "definition in network file is not an integer"},
      {"definitions: ninputs 1 noutputs 1 end", "Number of units must be a positive integer"},
      {"definitions: nunits -2 ninputs 1 noutputs 1", "Number of units must be a positive integer"},
      {"definitions: nunits 3 noutputs 1 end", "Number of input units must be positive integer"},
      {"definitions: nunits 3 ninputs 1 end", "Number of output units must be positive integer"},
      {"definitions: nunits 3 ninputs 4 noutputs 1 end",
       "Number of input units must not exceed the number of units"},
      {"definitions: nunits 3 ninputs 1 noutputs 4 end",
       "Number of output units must not exceed the number of units"},
      {"network: all end", "Negative number of units specifying weights"},
      {"network: % 0 1 0 1 end", "Illegal unit number specifying weights"},
      {defs + "network: % 1 0 0 1 end", "Negative number of units specifying weights"},
      {defs + "network: % 1 1 0 -1 end", "Negative number of weights specifying weights"},
      {defs + "network: % 1 3 0 1 end", "Illegal unit number specifying weights"},
      {defs + "network: % -1 1 0 1 end", "Illegal unit number specifying weights"},
      {defs + "network: % 1 1 1 3 end", "Illegal unit number specifying weights"},
      {defs + "network: % 1 1 -1 1 end", "Illegal unit number specifying weights"},
      {defs + "network: % 2147483647 1 0 1 end", "Illegal unit number specifying weights"},
      {defs + "network: % 1 1 0", "incorrect connection specification"},
      {defs + "network: %rr 1 1 x 1", "incorrect connection specification"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(fatal_message([&] { read_text(text); }), message) << text;
  }
}

TEST(NetworkDescription, MissingFile) {
  ScratchDirectory directory;
  Network network;
  // The path is only composed here and no file is written to it, so the open fails and the message
  // must name the full path.
  const std::string path = directory.stem("absent.net");
  EXPECT_EQ(fatal_message([&] { read_network_description(path, network); }),
            "unable to open file " + path);
}

}  // namespace
}  // namespace silvix
