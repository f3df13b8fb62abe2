/*
 * Checks how load_attribute_maps attaches number maps to attributes that are already loaded. SetUp
 * gives each test the same four attributes, and load then applies a map file to that one shared
 * set, so calls within a test build on each other; the tests on replacing and keeping maps depend
 * on it. A nominal entry holds a width and then one row of that many numbers for each value, while
 * a real attribute is only marked.
 */
#include "data/attribute_maps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/attribute_file.h"
#include "data_test_support.h"
#include "support/fatal.h"

namespace silvix {
namespace {

using testing::fatal_message;

class AttributeMapsTest : public testing::ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    load_attributes(write_file("a.attr", "colour n red green blue\nweight r\nflag b\nsize N small large\n"),
                    attributes_);
  }
  void load(const std::string& content) { load_attribute_maps(write_file("m.map", content), attributes_); }
  // A failed case leaves attributes_ in use for the next one, so the table of bad entries runs on
  // a single set.
  std::string error_of(const std::string& content) {
    return fatal_message([&] { load(content); });
  }
  AttributeSet attributes_;
};

TEST_F(AttributeMapsTest, ReadsNominalRowsAndMarksRealAttributes) {
  // With width 2, the six numbers after COLOUR make one row each for red, green and blue. Line
  // ends do not matter there, as the size entry on a single line shows, but the words after weight
  // are skipped up to the line end.
  load("COLOUR 2\n0 0\n1 0\n0 1.5\nweight and the rest of this line\nsize 1 -1 1\n");
  const Attribute& colour = attributes_.attributes[0];
  ASSERT_TRUE(colour.map.has_value());
  EXPECT_EQ(colour.map->width, 2);
  EXPECT_EQ(colour.map->rows,
            (std::vector<std::vector<float>>{{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.5f}}));
  EXPECT_TRUE(attributes_.attributes[1].map.has_value());
  EXPECT_FALSE(attributes_.attributes[2].map.has_value());
  ASSERT_TRUE(attributes_.attributes[3].map.has_value());
  EXPECT_EQ(attributes_.attributes[3].map->rows, (std::vector<std::vector<float>>{{-1.0f}, {1.0f}}));
}

TEST_F(AttributeMapsTest, ANewFileReplacesEveryMap) {
  load("colour 1 1 2 3\nweight\n");
  // Two entries for one attribute are allowed and the later one stands, so size ends with width 2.
  // Colour and weight are not named here and lose their maps.
  load("size 1 0 1\nsize 2 1 2 3 4\n");
  EXPECT_FALSE(attributes_.attributes[0].map.has_value());
  EXPECT_FALSE(attributes_.attributes[1].map.has_value());
  ASSERT_TRUE(attributes_.attributes[3].map.has_value());
  EXPECT_EQ(attributes_.attributes[3].map->width, 2);
  load("");
  EXPECT_FALSE(attributes_.attributes[3].map.has_value());
}

TEST_F(AttributeMapsTest, RejectsBadEntriesWithTheirMessage) {
  struct Case {
    const char* content;
    const char* message;
  };
  // In the second case the width 1 uses up 1, 2 and 3 for the three values, so 4 is taken as the
  // next attribute name. With width 2 and five numbers, red and green are complete and blue lacks
  // its second. The width of 2000000000 must fail on the missing numbers, not on reserving a row
  // of that size.
  const Case cases[] = {
      {"shape 1 0 1\n", "unable to set map; unknown attribute shape"},
      {"colour 1 1 2 3 4\n", "unable to set map; unknown attribute 4"},
      {"Colour x\n", "unable to read map size for Colour"},
      {"Colour\n", "unable to read map size for Colour"},
      {"colour 99999999999 1\n", "unable to read map size for colour"},
      {"colour 0\n", "map size for colour must be greater than 0"},
      {"colour -2\n", "map size for colour must be greater than 0"},
      {"colour 2 0 0 1 0 0\n", "failed to read map for value blue of colour"},
      {"colour 1 0 x 1\n", "failed to read map for value green of colour"},
      {"colour 1 0 nan 1\n", "failed to read map for value green of colour"},
      {"colour 2000000000 1 2\n", "failed to read map for value red of colour"},
      {"flag\n", "tried to set map for non real/nominal attribute (flag)"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.content), c.message) << c.content;
}

TEST_F(AttributeMapsTest, NumbersAreReadAsAStreamReadsThem) {
  // "2.5" gives the width 2 and leaves ".5" as the first number.
  load("colour 2.5 1 0 0 1 1\n");
  EXPECT_EQ(attributes_.attributes[0].map->rows,
            (std::vector<std::vector<float>>{{0.5f, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f}}));
}

TEST_F(AttributeMapsTest, ADirectoryCannotBeOpened) {
  const std::string folder = directory_.string();
  EXPECT_EQ(fatal_message([&] { load_attribute_maps(folder, attributes_); }), "unable to open file " + folder);
}

TEST_F(AttributeMapsTest, FailedLoadKeepsTheEarlierMaps) {
  load("weight\n");
  // The colour entry is complete and the error comes only at flag, so colour must still end
  // without a map.
  EXPECT_NE(error_of("colour 1 1 2 3\nflag\n"), "");
  EXPECT_TRUE(attributes_.attributes[1].map.has_value());
  EXPECT_FALSE(attributes_.attributes[0].map.has_value());
}

}  // namespace
}  // namespace silvix
