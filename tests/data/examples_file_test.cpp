/*
 * Tests load_examples, which turns one or more example files into a single ExampleSet according to
 * an attribute set, and the word parsers parse_boolean and find_value. The fixture loads four
 * attributes first, since the meaning of each word in an example depends on them. Many tests pin
 * the order of the loader's checks, because that order decides which message appears when several
 * things are wrong: every file is opened, then every file is checked for emptiness, and only then
 * are words parsed, file by file. A failed load must leave the target set as it was.
 */
#include "data/examples_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/attribute_file.h"
#include "data_test_support.h"
#include "support/fatal.h"

namespace silvix {
namespace {

using testing::FifoWriter;
using testing::fatal_message;

class ExamplesFileTest : public testing::ScratchDirectoryTest {
 protected:
  // The class, good, comes last, so a complete example here is five words: a name and four values.
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    load_attributes(write_file("a.attr", "colour n red green blue\nweight r\nsize N small large\ngood b\n"),
                    attributes_);
  }
  // Files are written and passed on in the order given, which is the order of the examples in the
  // set. Names must differ within a call, or one file would replace another.
  ExampleSet load(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::string> paths;
    for (const auto& [name, content] : files) paths.push_back(write_file(name, content));
    ExampleSet set;
    load_examples(paths, attributes_, set);
    return set;
  }
  ExampleSet load(const std::string& content) { return load({{"e.dat", content}}); }
  // Covers the writing of the files as well as the load, and drops the set.
  std::string error_of(const std::vector<std::pair<std::string, std::string>>& files) {
    return fatal_message([&] { load(files); });
  }
  std::string error_of(const std::string& content) { return error_of({{"e.dat", content}}); }

  AttributeSet attributes_;
};

TEST_F(ExamplesFileTest, ReadsValuesOfEveryType) {
  // Nominal words match without regard to case and become the position of the value in its
  // declaration, so Blue gives 2. A boolean becomes 0 or 1, and "2.5kg" is read up to the k.
  const ExampleSet set = load("e1 red 2.5 small true\ne2 ? 0.75 LARGE f\ne3 Blue 2.5kg ? T\n");
  ASSERT_EQ(set.count, 3);
  ASSERT_EQ(set.examples.size(), 3u);
  const Example& e1 = set.examples[0];
  EXPECT_EQ(e1.name, "e1");
  // A loaded example starts out pending, meaning that no oracle answer is stored for it yet.
  EXPECT_EQ(e1.oracle_pending, 1);
  ASSERT_EQ(e1.values.size(), 4u);
  EXPECT_EQ(e1.values[0].missing, 0);
  EXPECT_EQ(e1.values[0].index, 0);
  EXPECT_EQ(e1.values[1].real, 2.5f);
  EXPECT_EQ(e1.values[2].index, 0);
  EXPECT_EQ(e1.values[3].index, 1);

  const Example& e2 = set.examples[1];
  EXPECT_EQ(e2.values[0].missing, 1);
  EXPECT_EQ(e2.values[1].real, 0.75f);
  EXPECT_EQ(e2.values[2].index, 1);
  EXPECT_EQ(e2.values[3].index, 0);

  const Example& e3 = set.examples[2];
  EXPECT_EQ(e3.values[0].index, 2);
  EXPECT_EQ(e3.values[1].real, 2.5f);
  EXPECT_EQ(e3.values[2].missing, 1);
  EXPECT_EQ(e3.values[3].index, 1);
}

TEST_F(ExamplesFileTest, RealsAreReadAs32BitNumbersFromTheStartOfTheWord) {
  const ExampleSet set = load("a red 0.1 small t\nb red -1.5e3 small t\nc red +.5x small t\n");
  // An exact comparison with a float literal: the word has to end up as the 32-bit number nearest
  // to 0.1.
  EXPECT_EQ(set.examples[0].values[1].real, 0.1f);
  EXPECT_EQ(set.examples[1].values[1].real, -1500.0f);
  EXPECT_EQ(set.examples[2].values[1].real, 0.5f);
}

TEST_F(ExamplesFileTest, SeveralFilesMakeOneSetInFileOrder) {
  const ExampleSet set = load({{"one.dat", "a red 1 small t\nb red 2 small t\nc red 3 small t\n"},
                               {"two.dat", "d red 4 small t\ne red 5 small t"}});
  // The last line of two.dat has no line end and still counts. The weights run from 1 to 5 across
  // both files, so position i must hold i + 1.
  ASSERT_EQ(set.count, 5);
  const char* names[] = {"a", "b", "c", "d", "e"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(set.examples[i].name, names[i]);
    EXPECT_EQ(set.examples[i].values[1].real, static_cast<float>(i + 1));
  }
}

TEST_F(ExamplesFileTest, LongLinesHoldOneExample) {
  AttributeSet wide;
  std::string declaration;
  // A hundred real attributes and the class make 101 values, with the class at index 100.
  for (int i = 0; i < 100; ++i) declaration += "attribute_" + std::to_string(i) + " r\n";
  load_attributes(write_file("wide.attr", declaration + "c b\n"), wide);
  std::string content;
  for (int e = 0; e < 3; ++e) {
    content += "example_" + std::to_string(e);
    for (int i = 0; i < 100; ++i) content += " " + std::to_string(e) + ".123456" + std::to_string(i);
    content += " 1\n";
  }
  // Makes sure the fixture really has long lines: the first has 1101 characters, 9 for the name,
  // 1090 for the numbers and 2 for the class.
  ASSERT_GT(content.find('\n'), 512u);
  ExampleSet set;
  load_examples({write_file("wide.dat", content)}, wide, set);
  ASSERT_EQ(set.count, 3);
  EXPECT_EQ(set.examples[2].name, "example_2");
  // The last number of the third example is "2." followed by 123456 and 99.
  EXPECT_EQ(set.examples[2].values[99].real, 2.12345699f);
  EXPECT_EQ(set.examples[2].values[100].index, 1);
}

TEST_F(ExamplesFileTest, VectorClassTakesOneNumberPerClass) {
  AttributeSet vector_attributes;
  load_attributes(write_file("v.attr", "x r\nc v p q r\n"), vector_attributes);
  ExampleSet set;
  // In a class vector a word that is no number, such as abc, counts as 0, although the same word
  // is an error for a real attribute. The question mark in the second example is allowed because
  // it stands for x, not for the class.
  load_examples({write_file("v.dat", "a 1 0.5 abc 2\nb ? 1 0 0\n")}, vector_attributes, set);
  ASSERT_EQ(set.count, 2);
  EXPECT_EQ(set.examples[0].class_vector, (std::vector<float>{0.5f, 0.0f, 2.0f}));
  EXPECT_EQ(set.examples[1].values[0].missing, 1);
  EXPECT_EQ(set.examples[1].class_vector, (std::vector<float>{1.0f, 0.0f, 0.0f}));
  EXPECT_EQ(fatal_message([&] {
              ExampleSet other;
              load_examples({write_file("v2.dat", "a 1 ? 1 0\n")}, vector_attributes, other);
            }),
            "class attribute cannot have missing values");
  // Three classes need three numbers and this line has two.
  EXPECT_EQ(fatal_message([&] {
              ExampleSet other;
              load_examples({write_file("v3.dat", "a 1 0.5 0.5\n")}, vector_attributes, other);
            }),
            "examples file not in correct format");
  // 1e39 would fit a double but is beyond the largest 32-bit float, about 3.4e38.
  EXPECT_EQ(fatal_message([&] {
              ExampleSet other;
              load_examples({write_file("v4.dat", "a 1 0.5 1e39 0\n")}, vector_attributes, other);
            }),
            "examples file not in correct format");
}

TEST_F(ExamplesFileTest, RejectsBadFilesWithTheirMessage) {
  const std::string format = "examples file not in correct format";
  struct Case {
    const char* content;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"e1 red 1 small t\n\n", format},
      {"e1 red 1 small t\ne2 red 1 small\n", format},
      {"e1 red 1 small t e2 red 2 small f\n", format},
      {"e1 red 1 small t\ne2 red 2 small f e3\n", format},
      {"e1 red abc small t\n", format},
      {"e1 red nan small t\n", format},
      {"e1 red 1e99 small t\n", format},
      {"e1 red 1 small ?\n", "class attribute cannot have missing values"},
      {"e1 purple 1 small t\n", "bad examples file -- purple not a valid value for colour"},
      {"e1 red 1 small 2\n", "bad examples file -- 2 not a valid value for good"},
      {"e1 red 1 small maybe\n", "bad examples file -- maybe not a valid value for good"},
      {"e1 ?? 1 small t\n", "bad examples file -- ?? not a valid value for colour"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.content), c.message) << c.content;
}

TEST_F(ExamplesFileTest, WordsLeftInAnyFileOfASetAreAnError) {
  // The ten words of one.dat make two examples on one line, which counts as one. The error must
  // come although the file after it is in order, so leftovers are checked for each file and not
  // just at the end of the set.
  EXPECT_EQ(error_of({{"one.dat", "a red 1 small t b red 1 small t\n"}, {"two.dat", "c red 1 small t\n"}}),
            "examples file not in correct format");
}

TEST_F(ExamplesFileTest, FilesAreAllOpenedBeforeEmptinessIsChecked) {
  const std::string empty = write_file("empty.dat", "");
  const std::string good = write_file("good.dat", "a red 1 small t\n");
  const std::string missing = (directory_ / "missing.dat").string();
  ExampleSet set;
  // The empty file comes before the missing one in the list, yet the missing one is reported,
  // which shows that all files are opened first.
  EXPECT_EQ(fatal_message([&] { load_examples({good, empty, missing}, attributes_, set); }),
            "unable to open file " + missing);
  EXPECT_EQ(fatal_message([&] { load_examples({good, empty, good}, attributes_, set); }),
            "examples file " + empty + " is empty");
  EXPECT_EQ(fatal_message([&] { load_examples({empty}, attributes_, set); }),
            "examples file " + empty + " is empty");
  // None of the three failed loads may have added an example from good.dat.
  EXPECT_EQ(set.count, 0);
}

TEST_F(ExamplesFileTest, ErrorsComeInTheOrderOfCountingFirst) {
  // A parse error in one file waits for the emptiness of every file.
  EXPECT_EQ(error_of({{"bad.dat", "a purple 1 small t\n"}, {"empty.dat", ""}}),
            "examples file " + (directory_ / "empty.dat").string() + " is empty");
  // Words past the counted examples are left over, whatever they are.
  EXPECT_EQ(error_of("a red 1 small t b purple\n"), "examples file not in correct format");
  // The second example is past the one counted line, so its missing class is never looked at.
  EXPECT_EQ(error_of("a red 1 small t b red 1 small ?\n"), "examples file not in correct format");
  // Here both lines are counted, so purple is parsed, and reported, before the leftover c is
  // noticed.
  EXPECT_EQ(error_of("a red 1 small t\nb purple 1 small t c"),
            "bad examples file -- purple not a valid value for colour");
  // The first failing file decides.
  EXPECT_EQ(error_of({{"one.dat", "a red 1 small t\n\n"}, {"two.dat", "b purple 1 small t\n"}}),
            "examples file not in correct format");
  EXPECT_EQ(error_of({{"one.dat", "a red 1 small t\n"}, {"two.dat", "b purple 1 small t\n"}}),
            "bad examples file -- purple not a valid value for colour");
}

TEST_F(ExamplesFileTest, AFifoIsReadInOnePass) {
  const std::string path = (directory_ / "fifo.dat").string();
  ExampleSet set;
  {
    // Examples are counted before they are parsed, but a FIFO gives its content only once, so both
    // steps must work from a single read. The ordinary file after it shows that the two kinds can
    // be mixed.
    FifoWriter writer(path, "a red 1 small t\nb blue 2 large f\n");
    load_examples({path, write_file("more.dat", "c green 3 small t\n")}, attributes_, set);
  }
  ASSERT_EQ(set.count, 3);
  EXPECT_EQ(set.examples[1].name, "b");
  EXPECT_EQ(set.examples[2].name, "c");
}

TEST_F(ExamplesFileTest, ADirectoryCannotBeOpened) {
  const std::string good = write_file("good.dat", "a red 1 small t\n");
  // The folder stands second, after a file that is in order, so the check has to cover the whole
  // list.
  const std::string folder = directory_.string();
  ExampleSet set;
  EXPECT_EQ(fatal_message([&] { load_examples({good, folder}, attributes_, set); }),
            "unable to open file " + folder);
}

TEST_F(ExamplesFileTest, FailedLoadLeavesTheTargetAlone) {
  ExampleSet set = load("a red 1 small t\n");
  // The first line is a complete example and the second lacks its class, so the load fails with
  // one example already sound. That one must not reach the target.
  const std::string bad = write_file("bad.dat", "b red 1 small t\nc red 1 small\n");
  EXPECT_EQ(fatal_message([&] { load_examples({bad}, attributes_, set); }),
            "examples file not in correct format");
  ASSERT_EQ(set.count, 1);
  EXPECT_EQ(set.examples[0].name, "a");
}

TEST(ParseBoolean, FollowsTheWordAndLeadingIntegerRules) {
  struct Case {
    const char* word;
    int32_t expected;
  };
  // The words true, t, yes and y, and their opposites, must match whole, in either case; "tr" and
  // "yesno" give -1. Other words go by their leading integer, which must be 0 or 1: "1.9" and
  // "1abc" give 1, and "0.9" is cut to 0, not rounded. The last word is too large for a 64-bit
  // integer and must give -1, not wrap round to something valid.
  const Case cases[] = {
      {"true", 1}, {"TRUE", 1}, {"t", 1}, {"T", 1},   {"1", 1},    {"+1", 1},  {"01", 1},
      {"1.9", 1},  {"1abc", 1}, {"yes", 1}, {"Y", 1}, {"false", 0}, {"F", 0},  {"no", 0},
      {"N", 0},    {"0", 0},    {"0.9", 0}, {"-0", 0}, {".5", 0},   {"00", 0}, {"2", -1},
      {"-1", -1},  {"10", -1},  {"yesno", -1}, {"maybe", -1}, {"tr", -1}, {"?x", -1},
      {"99999999999999999999", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_boolean(c.word), c.expected) << c.word;
}

TEST(FindValue, MatchesTheFirstEqualNameWithoutRegardToCase) {
  Attribute attribute;
  // The first and third names are equal apart from case, so a search for "RED" has two candidates
  // and must return the lower index, even though the third is spelled exactly alike.
  attribute.value_names = {"red", "Green", "RED"};
  attribute.value_count = 3;
  EXPECT_EQ(find_value("RED", attribute), 0);
  EXPECT_EQ(find_value("green", attribute), 1);
  EXPECT_EQ(find_value("gree", attribute), -1);
  EXPECT_EQ(find_value("", attribute), -1);
}

}  // namespace
}  // namespace silvix
