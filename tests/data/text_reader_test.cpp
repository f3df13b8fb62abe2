/*
 * Checks buffered reading of words, lines and numbers from a stream, with the C library as the
 * reference for numbers. The fixture tests write a string to a file, open it and make several
 * reads through a TextReader; the position carries over, so each read starts where the one before
 * stopped. expect_as_fscanf runs one conversion on a plain stream and compares the value and the
 * unread rest, while expect_as_strtof compares value and length for a number at the head of a
 * word. The last two tests work on strings alone.
 */
#include "data/text_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <type_traits>
#include <string>

#include "data_test_support.h"

namespace silvix {
namespace {

class TextReaderTest : public testing::ScratchDirectoryTest {
 protected:
  // Every content goes under the one name t.txt. The tests finish reading an earlier handle before
  // they open different content, and a new test should do the same.
  FileHandle open(const std::string& content) { return open_for_reading(write_file("t.txt", content)); }
};

TEST_F(TextReaderTest, CountsLinesOfAnyLength) {
  struct Case {
    std::string content;
    int64_t lines;
  };
  // A last line counts with or without its newline: "a" and "a\n" both give 1, "a\nb" gives 2, and
  // the empty file gives 0.
  const Case cases[] = {
      {"", 0},         {"a", 1},          {"a\n", 1},
      {"a\nb", 2},     {"a\n\n", 2},      {"\n", 1},
      {std::string(5000, 'x') + "\ny\n", 2},
      {std::string(200000, '\n'), 200000},
  };
  for (const Case& c : cases) {
    // Buffered whole before anything is read, and counted on the way.
    FileHandle file = open(c.content);
    TextReader reader(file.get());
    buffer_whole_stream(reader);
    EXPECT_EQ(lines_read(reader), c.lines) << c.content.size();
    std::string line;
    // Buffering must not move the read position, so the first line is still unread here. Only
    // empty content has no line at all; "\n" gives true with an empty line.
    EXPECT_EQ(read_rest_of_line(reader, line), !c.content.empty());
    // Without a newline find returns npos, and substr then takes the whole content.
    EXPECT_EQ(line, c.content.substr(0, c.content.find('\n')));

    FileHandle again = open(c.content);
    TextReader skipping(again.get());
    std::string word;
    // The result is ignored because some contents hold no word. Line ends passed while looking for
    // one must still be counted: with 200000 newlines this call meets nothing else.
    next_word(skipping, word);
    skip_to_end(skipping);
    EXPECT_EQ(lines_read(skipping), c.lines) << c.content.size();
    EXPECT_TRUE(only_space_remains(skipping));
  }
}

TEST_F(TextReaderTest, ReadsWordsAndLinesAcrossBufferBoundaries) {
  std::string content;
  // Words of two to six characters with gaps of one or two make 224604 characters in all, so that
  // a refill can fall inside a word or inside a gap.
  for (int i = 0; i < 30000; ++i) content += "w" + std::to_string(i) + (i % 7 == 0 ? "\n" : " \t");
  const std::string long_word(100000, 'z');
  content += long_word + " end";
  FileHandle file = open(content);
  TextReader reader(file.get());
  std::string word;
  for (int i = 0; i < 30000; ++i) {
    ASSERT_TRUE(next_word(reader, word));
    ASSERT_EQ(word, "w" + std::to_string(i));
  }
  ASSERT_TRUE(next_word(reader, word));
  EXPECT_EQ(word, long_word);
  ASSERT_TRUE(next_word(reader, word));
  EXPECT_EQ(word, "end");
  EXPECT_FALSE(next_word(reader, word));
  // A failed read empties the word instead of leaving "end" in it.
  EXPECT_TRUE(word.empty());
  EXPECT_TRUE(only_space_remains(reader));
}

TEST_F(TextReaderTest, ReadsTheRestOfALineWhole) {
  const std::string long_line(3000, 'q');
  FileHandle file = open("name " + long_line + "\nnext");
  TextReader reader(file.get());
  std::string word;
  std::string line;
  ASSERT_TRUE(next_word(reader, word));
  ASSERT_TRUE(read_rest_of_line(reader, line));
  // next_word stops right behind "name", so the blank that ended it belongs to the rest of the
  // line. The newline is consumed but not returned.
  EXPECT_EQ(line, " " + long_line);
  ASSERT_TRUE(read_rest_of_line(reader, line));
  EXPECT_EQ(line, "next");
  EXPECT_FALSE(read_rest_of_line(reader, line));
}

TEST_F(TextReaderTest, NumbersLeaveTheRestOfTheirWordInTheInput) {
  FileHandle file = open("  12x\n-3.5e1,7 abc");
  TextReader reader(file.get());
  int32_t integer = 0;
  float real = 0.0f;
  std::string word;
  ASSERT_TRUE(read_int_from(reader, integer));
  EXPECT_EQ(integer, 12);
  // The integer read stopped at x. A failed read must leave that x in place, or the next word
  // would be lost.
  EXPECT_FALSE(read_real_from(reader, real));
  ASSERT_TRUE(next_word(reader, word));
  EXPECT_EQ(word, "x");
  ASSERT_TRUE(read_real_from(reader, real));
  // -3.5e1 is -35, and the comma ends the number, so ",7" is what the next word read finds.
  EXPECT_EQ(real, -35.0f);
  ASSERT_TRUE(next_word(reader, word));
  EXPECT_EQ(word, ",7");
  EXPECT_FALSE(read_int_from(reader, integer));
  ASSERT_TRUE(next_word(reader, word));
  EXPECT_EQ(word, "abc");
  EXPECT_FALSE(read_int_from(reader, integer));
}

// Inputs where fscanf's consumption is easy to get wrong: partial numbers,
// signs alone, exponents without digits, hex, inf and nan forms, overflow.
const char* const kScanInputs[] = {
    "12", "  -7x", "+", "-x", "- 5", "1e", "1e+", "1e+x", "1ex", "1.5e3q", ".", ".5", "-.e1",
    "0x", "0x1p3", "0x1p", "0xg", "inf", "INFINITY", "infin", "infx", "in", "nan", "nan(12)",
    "nan(", "-nan", "1e39", "1e-46", "99999999999999999999", "-9223372036854775809", "0012",
    "1,5", "\n\t 3\n", "", "   ", "abc", "5\n6",
    // Plain decimals, read without a stream when the whole word is one.
    "0.125", "-0.0", "3.", "0.1", "16777217", "-16777219", "0.30000001192092896", "1.5kg", "7 8",
};

// The value and what is left of the input after one fscanf with `format`,
// on a real stream; `scan` does the same through a TextReader.
template <typename Number, typename Scan>
void expect_as_fscanf(const std::string& content, const char* format, Scan scan,
                      const std::function<FileHandle(const std::string&)>& open) {
  FileHandle direct = open(content);
  Number expected{};
  // fscanf returns 0 on a mismatch and EOF when the input ends first; both count as nothing read.
  const bool expected_read = std::fscanf(direct.get(), format, &expected) == 1;
  std::string expected_rest;
  // Draining the stream shows what fscanf consumed, including characters it took before failing.
  // The int keeps EOF apart from every byte value.
  for (int c = std::fgetc(direct.get()); c != EOF; c = std::fgetc(direct.get())) {
    expected_rest.push_back(static_cast<char>(c));
  }
  // Both settings of by_line must give the same value and leave the same rest.
  for (const bool by_line : {false, true}) {
    FileHandle file = open(content);
    TextReader reader(file.get(), by_line);
    Number actual{};
    EXPECT_EQ(scan(reader, actual), expected_read) << "[" << content << "] " << format;
    std::string rest;
    // Brings in what is still unread, so that the buffer from position to size is the entire rest
    // of the input.
    buffer_whole_stream(reader);
    rest.assign(reader.buffer.data() + reader.position, reader.size - reader.position);
    EXPECT_EQ(rest, expected_rest) << "[" << content << "] " << format;
    // The rest has been compared by now even for a failed conversion; only the value has nothing
    // to be compared with.
    if (!expected_read) continue;
    if constexpr (std::is_floating_point_v<Number>) {
      if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << content;
      } else {
        // Comparing bytes tells -0.0 from 0.0, which == would not.
        EXPECT_EQ(std::memcmp(&actual, &expected, sizeof(Number)), 0) << "[" << content << "] " << actual;
      }
      continue;
    }
    EXPECT_EQ(actual, expected) << "[" << content << "] " << format;
  }
}

TEST_F(TextReaderTest, ScannedNumbersConsumeWhatFscanfConsumes) {
  const auto open_text = [this](const std::string& content) { return open(content); };
  for (const char* input : kScanInputs) {
    expect_as_fscanf<long>(
        input, "%ld",
        [](TextReader& reader, long& value) {
          // "%ld" fills a long but scan_long_from an int64_t, so the value passes through a local
          // of that type.
          int64_t wide = 0;
          const bool read = scan_long_from(reader, wide);
          value = static_cast<long>(wide);
          return read;
        },
        open_text);
    expect_as_fscanf<float>(input, "%f", [](TextReader& reader, float& value) { return scan_real_from(reader, value); },
                            open_text);
  }
}

TEST_F(TextReaderTest, ANumberAtTheEndOfTheStreamIsReadAlone) {
  // The last word, without a line end after it, moves to the front of the
  // buffer, over the digits read before it.
  FileHandle file = open("1234 7");
  TextReader reader(file.get());
  std::string word;
  int32_t integer = 0;
  ASSERT_TRUE(next_word(reader, word));
  ASSERT_TRUE(read_int_from(reader, integer));
  // With the 7 moved over the 1 the buffer would begin 7234; a parse that ran past the end of the
  // word would return that number.
  EXPECT_EQ(integer, 7);
  EXPECT_TRUE(only_space_remains(reader));

  FileHandle reals = open("98765 0.5 2");
  TextReader real_reader(reals.get());
  float real = 0.0f;
  ASSERT_TRUE(next_word(real_reader, word));
  ASSERT_TRUE(read_real_from(real_reader, real));
  ASSERT_TRUE(read_real_from(real_reader, real));
  // Same check for reals: 2 moved over 98765 would read as 28765 if the end of the word were
  // missed.
  EXPECT_EQ(real, 2.0f);
}

// The leading number of a word, as strtof reads it.
void expect_as_strtof(const std::string& word) {
  char* end = nullptr;
  const float expected = std::strtof(word.c_str(), &end);
  float actual = 0.0f;
  // The count of characters used must equal the distance strtof moved its end pointer. It is 0 for
  // words such as "." or "abc", which have no value to compare.
  const size_t used = parse_leading_real(word, actual);
  ASSERT_EQ(used, static_cast<size_t>(end - word.c_str())) << word;
  if (used == 0) return;
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << word;
  } else {
    EXPECT_EQ(std::memcmp(&actual, &expected, sizeof(float)), 0) << word << " " << actual << " " << expected;
  }
}

TEST_F(TextReaderTest, NumbersAcrossBufferBoundaries) {
  // The digits start at offset 65534, so offset 65536 falls between the 2 and the 3 of 12345. The
  // second number starts at 65534 + 6 + 65530 = 131070, which puts offset 131072 right after its
  // point.
  FileHandle file = open(std::string(65536 - 2, ' ') + "12345 " + std::string(65530, '\n') + "6.25e1");
  TextReader reader(file.get());
  int32_t integer = 0;
  float real = 0.0f;
  ASSERT_TRUE(read_int_from(reader, integer));
  EXPECT_EQ(integer, 12345);
  ASSERT_TRUE(read_real_from(reader, real));
  EXPECT_EQ(real, 62.5f);
  EXPECT_TRUE(only_space_remains(reader));
}

TEST(ParseLeadingReal, GivesStrtofResults) {
  // Several words are rounding ties: 16777217 lies halfway between the floats 16777216 and
  // 16777218, and 8388608.5 halfway between two whole numbers.
  const char* words[] = {"0",         "-0",        "+0.0",        "2.5kg",      "0.1",
                         ".5",        "-.25x",     "1.",          ".",          "-",
                         "+",         "abc",       "1e3",         "1e",         "1.5E-2y",
                         "0x1p3",     "0X10",      "00x5",        "0.x",        "inf",
                         "-nan",      "1e99",      "1e-60",       "16777217",   "16777216.5",
                         "0.000000000000000000001", "123456789012345678901234", "3.4028235e38",
                         "0.00000000000000000000000000000000000000000000140129846",
                         "33554433",  "33554435",  "8388608.5",   "-8388609.5", "999999999999999"};
  for (const char* word : words) expect_as_strtof(word);

  // The fixed seed gives the same words on every run, so a failure can be repeated.
  std::mt19937_64 generator(7);
  for (int i = 0; i < 200000; ++i) {
    const int integer_digits = static_cast<int>(generator() % 9);
    const int fraction_digits = static_cast<int>(generator() % 12);
    std::string word = (generator() % 4 == 0) ? "-" : "";
    for (int d = 0; d < integer_digits; ++d) word += static_cast<char>('0' + generator() % 10);
    // The point is added when there are no integer digits, so no word is empty. With both counts 0
    // the word is "." or "-.", of which strtof uses nothing.
    if (fraction_digits > 0 || integer_digits == 0) word += '.';
    for (int d = 0; d < fraction_digits; ++d) word += static_cast<char>('0' + generator() % 10);
    expect_as_strtof(word);
  }
}

TEST(TextHelpers, SplitsWordsAndComparesWithoutCase) {
  // Runs of blanks and the closing "\r\n" separate words without making empty ones.
  EXPECT_EQ(split_words(" a\tbb  c\r\n"), (std::vector<std::string>{"a", "bb", "c"}));
  EXPECT_TRUE(split_words(" \t").empty());
  EXPECT_TRUE(equal_ignoring_case("Red", "rED"));
  EXPECT_FALSE(equal_ignoring_case("red", "reds"));
  EXPECT_FALSE(equal_ignoring_case("red", "rex"));
}

}  // namespace
}  // namespace silvix
