/*
 * Runs load_attributes on small files written to a scratch directory and compares the resulting
 * AttributeSet, or the text of the fatal error, with what is expected. Most content goes through
 * load and error_of, which share the file name a.attr; tests that need a second file, an absent
 * path, a directory or a FIFO call the loader themselves. The last line of a file declares the
 * class, so class_index and class_count are checked against it. The lookup functions are tested at
 * the end on a set filled by hand.
 */
#include "data/attribute_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_test_support.h"
#include "support/fatal.h"

namespace silvix {
namespace {

using testing::fatal_message;

class AttributeFileTest : public testing::ScratchDirectoryTest {
 protected:
  // Nothing here catches a fatal error, so this is for content that must load; content that must
  // fail goes through error_of.
  AttributeSet load(const std::string& content) {
    AttributeSet set;
    load_attributes(write_file("a.attr", content), set);
    return set;
  }
  // The file is written before fatal_message starts, so the message can only come from the loader.
  // The set is new on each call and then dropped.
  std::string error_of(const std::string& content) {
    const std::string path = write_file("a.attr", content);
    return fatal_message([&] {
      AttributeSet set;
      load_attributes(path, set);
    });
  }
};

TEST_F(AttributeFileTest, ReadsEveryTypeInFileOrder) {
  // The content mixes both cases of a type letter and uses a tab as well as blanks between words,
  // which must make no difference.
  const AttributeSet set = load("colour n red green blue\nweight r\nsize N small\tlarge\ngood b\n");
  ASSERT_EQ(set.count, 4);
  ASSERT_EQ(set.attributes.size(), 4u);
  EXPECT_EQ(set.class_index, 3);
  EXPECT_EQ(set.class_count, 2);

  const Attribute& colour = set.attributes[0];
  EXPECT_EQ(colour.type, ATTR_NOMINAL);
  EXPECT_EQ(colour.name, "colour");
  EXPECT_EQ(colour.value_count, 3);
  EXPECT_EQ(colour.value_names, (std::vector<std::string>{"red", "green", "blue"}));
  // The attribute file sets neither of these; maps come from a file of their own, read by
  // load_attribute_maps.
  EXPECT_FALSE(colour.map.has_value());
  EXPECT_EQ(colour.distribution, nullptr);

  const Attribute& weight = set.attributes[1];
  EXPECT_EQ(weight.type, ATTR_REAL);
  // A real attribute counts as one value, and its range is 0 to 1 straight after loading, before
  // any example has been read.
  EXPECT_EQ(weight.value_count, 1);
  EXPECT_EQ(weight.range.lower, 0.0f);
  EXPECT_EQ(weight.range.upper, 1.0f);

  EXPECT_EQ(set.attributes[2].value_names, (std::vector<std::string>{"small", "large"}));
  EXPECT_EQ(set.attributes[3].type, ATTR_BOOLEAN);
  EXPECT_EQ(set.attributes[3].value_count, 2);
}

TEST_F(AttributeFileTest, ClassCountFollowsTheClassAttribute) {
  EXPECT_EQ(load("x r\nc n yes no maybe").class_count, 3);
  // The words after a vector type name its classes, so p and q give a count of 2.
  const AttributeSet vector_class = load("x r\ny b\nc v p q\n");
  EXPECT_EQ(vector_class.class_count, 2);
  EXPECT_EQ(vector_class.attributes[2].type, ATTR_VECTOR);
  // A last line without a line end, and trailing blanks after a type letter.
  EXPECT_EQ(load("x r  \t\ny B").class_count, 2);
}

TEST_F(AttributeFileTest, LongLinesCountAsOneAttribute) {
  std::string values;
  // The colour line comes to 3298 characters: 8 for its start, 200 times 14 for the fixed part of
  // each value and 490 digits. The first line has a name of 700.
  for (int i = 0; i < 200; ++i) values += " value_number_" + std::to_string(i);
  std::string long_name(700, 'a');
  const AttributeSet set = load(long_name + " r\ncolour n" + values + "\n");
  ASSERT_EQ(set.count, 2);
  EXPECT_EQ(set.attributes[0].name, long_name);
  EXPECT_EQ(set.attributes[1].value_count, 200);
  EXPECT_EQ(set.attributes[1].value_names[199], "value_number_199");
}

TEST_F(AttributeFileTest, CarriageReturnsEndLines) {
  // A carriage return kept as part of a word would show up in the last value, as "blue" with an
  // extra byte.
  const AttributeSet set = load("colour n red blue\r\nweight r\r\ngood n yes no\r\n");
  EXPECT_EQ(set.attributes[0].value_names, (std::vector<std::string>{"red", "blue"}));
  EXPECT_EQ(set.attributes[2].value_names, (std::vector<std::string>{"yes", "no"}));
}

TEST_F(AttributeFileTest, RejectsBadFilesWithTheirMessage) {
  struct Case {
    const char* content;
    std::string message;
  };
  // This has to be the path error_of writes to, because the format message quotes it.
  const std::string path = (directory_ / "a.attr").string();
  const std::string format_error = "file " + path + " is not in correct format";
  std::string too_many = "c n";
  // Values v0 to v256 are 257 in all, one more than the limit.
  for (int i = 0; i < 257; ++i) too_many += " v" + std::to_string(i);
  // A blank line is an error even at the end, while a last line without a line end is accepted
  // elsewhere. A duplicate is reported at the first line that repeats an earlier name, spelled as
  // on that line: in a, B, c, b, A the fourth line decides, giving "b" and not "A". The vector on
  // the first line of its case is reported ahead of the unknown letter q on the third.
  const std::vector<Case> cases = {
      {"", "attribute file must specify at least 2 attributes"},
      {"only n a b\n", "attribute file must specify at least 2 attributes"},
      {"x r\n\ny b\n", format_error},
      {"x r\ny b\n\n", format_error},
      {"x r\ny", format_error},
      {"weight real\nbig b\n", format_error},
      {"flag b yes\nbig b\n", format_error},
      {"Size r\nsize r\nc b\n", "attribute name size used more than once"},
      {"a r\nB r\nc r\nb r\nA r\nd b\n", "attribute name b used more than once"},
      {"x r\nY_1 r\nc r\ny_1 b\n", "attribute name y_1 used more than once"},
      {"a x\nc b\n", "`x` is not a valid attribute type"},
      {"a v p q\nc b\nthird q\n", "only the class attribute can have type = vector"},
      {"colour n red\nc b\n", "bad attribute colour (nominal attributes must have >= 2 values)"},
      {"colour n\nc b\n", "bad attribute colour (nominal attributes must have >= 2 values)"},
      {"x r\nc v one\n", "bad attribute c (nominal attributes must have >= 2 values)"},
      {"x r\nc r\n", "the class attribute must be boolean, nominal or vector"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.content), c.message) << c.content;
  EXPECT_EQ(error_of("x r\n" + too_many + "\n"),
            "attribute has too many values; the current limit is 256 values");
  // error_of always creates its file, so an absent path needs a direct call.
  EXPECT_EQ(fatal_message([&] {
              AttributeSet set;
              load_attributes((directory_ / "missing.attr").string(), set);
            }),
            "unable to open file " + (directory_ / "missing.attr").string());
}

TEST_F(AttributeFileTest, NamesDifferOnlyInASCIILettersCase) {
  // Bytes beyond ASCII are compared as they stand.
  const AttributeSet set = load("\xc3\x89t\xc3\xa9 r\n\xc3\xa9t\xc3\xa9 r\nc b\n");
  // The first two names differ in their second byte, 0x89 against 0xa9, the capital and small form
  // of one accented letter in UTF-8. Folding them together would turn the second into a duplicate
  // and a fatal error.
  EXPECT_EQ(set.count, 3);
}

TEST_F(AttributeFileTest, AFifoIsReadInOnePass) {
  const std::string path = (directory_ / "fifo.attr").string();
  AttributeSet set;
  {
    // The constructor makes the FIFO, so the path exists before the loader opens it. The inner
    // block ends the writer, and joins its thread, once loading is over.
    testing::FifoWriter writer(path, "colour n red green\nweight r\ngood b\n");
    load_attributes(path, set);
  }
  ASSERT_EQ(set.count, 3);
  EXPECT_EQ(set.attributes[1].name, "weight");
  EXPECT_EQ(set.class_count, 2);
}

TEST_F(AttributeFileTest, ADirectoryCannotBeOpened) {
  // On POSIX systems a directory can often be opened for reading and fails only at the first read,
  // yet the message must be the one for a failed open.
  std::filesystem::create_directory(directory_ / "a.attr");
  const std::string path = (directory_ / "a.attr").string();
  AttributeSet set;
  EXPECT_EQ(fatal_message([&] { load_attributes(path, set); }), "unable to open file " + path);
}

// The other side of the limit from the 257 values rejected above.
TEST_F(AttributeFileTest, AcceptsExactly256Values) {
  std::string line = "c n";
  for (int i = 0; i < 256; ++i) line += " v" + std::to_string(i);
  EXPECT_EQ(load("x r\n" + line).class_count, 256);
}

TEST_F(AttributeFileTest, FailedLoadLeavesTheTargetAlone) {
  AttributeSet set = load("x r\nc b\n");
  // Both lines are well formed and only the class type is wrong, so a loader that filled the
  // target line by line would have changed it before failing.
  const std::string bad = write_file("bad.attr", "x r\nc r\n");
  EXPECT_NE(fatal_message([&] { load_attributes(bad, set); }), "");
  EXPECT_EQ(set.count, 2);
  EXPECT_EQ(set.attributes[1].type, ATTR_BOOLEAN);
}

// The prefix is the number of leading attributes to search, not a part of the name: "weight" is at
// index 1, so a search of 1 attribute misses it, and "col" does not match "Colour".
TEST(AttributeLookup, FindAttributeIgnoresCaseAndLooksAtThePrefixOnly) {
  AttributeSet set;
  for (const char* name : {"Colour", "weight", "colour2"}) set.attributes.emplace_back().name = name;
  // The count is a field apart from the vector's size, so a set built by hand must set it too.
  set.count = 3;
  EXPECT_EQ(find_attribute("colour", set, 3), 0);
  EXPECT_EQ(find_attribute("WEIGHT", set, 3), 1);
  EXPECT_EQ(find_attribute("weight", set, 1), -1);
  EXPECT_EQ(find_attribute("col", set, 3), -1);
  EXPECT_EQ(attribute_type_from_letter('V'), ATTR_VECTOR);
  EXPECT_EQ(attribute_type_from_letter('n'), ATTR_NOMINAL);
  EXPECT_EQ(attribute_type_from_letter('x'), -1);
}

}  // namespace
}  // namespace silvix
