/*
 * Checks how words, numbers and lines are taken from the command input and how a line is split
 * into tokens. The readers share one position in the stream, so the tests follow one reader with
 * another to see exactly what the first consumed and what it left. Most feed a fixed string, while
 * one uses a pipe to check that reading does not wait beyond the current line.
 */
#include "command/input.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/commands.h"

namespace silvix {
namespace {

using testing::StringInput;

// A failed read is recorded but does not stop the test, so the caller's own comparison still runs.
std::string next_word(CommandInput& input) {
  std::string word;
  EXPECT_TRUE(read_word(input, word));
  return word;
}

TEST(InputTest, WordsAreSeparatedByAnyWhiteSpace) {
  StringInput text(" set\tseed\r\n\n  5\vquit\f");
  for (const char* expected : {"set", "seed", "5", "quit"}) {
    EXPECT_EQ(next_word(text.input), expected);
  }
  // The word starts non-empty to show that a failed read clears it.
  std::string word = "left over";
  EXPECT_FALSE(read_word(text.input, word));
  EXPECT_TRUE(word.empty());
}

TEST(InputTest, VeryLongWordsAndLinesAreReadWhole) {
  const std::string long_word(5000, 'w');
  const std::string middle(3000, 'b');
  StringInput text(long_word + " echo " + middle + " c\nnext");
  EXPECT_EQ(next_word(text.input), long_word);
  EXPECT_EQ(next_word(text.input), "echo");
  // The line starts right after the word "echo", so its leading space is kept. The line end is
  // consumed but not returned, which lets the next word be "next".
  EXPECT_EQ(read_line(text.input), " " + middle + " c");
  EXPECT_EQ(next_word(text.input), "next");
}

TEST(InputTest, TheWhiteSpaceAfterAWordStaysForTheLineReader) {
  StringInput text("split_method\ngain\n");
  EXPECT_EQ(next_word(text.input), "split_method");
  // The line end after "split_method" is still unread, so the rest of that line is empty and
  // "gain" is not swallowed.
  EXPECT_EQ(read_line(text.input), "");
  EXPECT_EQ(next_word(text.input), "gain");
}

TEST(InputTest, IntegersLeaveTheRestOfTheWord) {
  StringInput text("2.7 -15x\n  \n+8");
  int32_t value = 0;
  ASSERT_TRUE(read_int(text.input, value));
  EXPECT_EQ(value, 2);
  EXPECT_EQ(next_word(text.input), ".7");
  ASSERT_TRUE(read_int(text.input, value));
  EXPECT_EQ(value, -15);
  EXPECT_EQ(next_word(text.input), "x");
  ASSERT_TRUE(read_int(text.input, value));
  EXPECT_EQ(value, 8);
  // At the end of the input the read fails and the earlier 8 stays in place.
  EXPECT_FALSE(read_int(text.input, value));
  EXPECT_EQ(value, 8);
}

TEST(InputTest, IntegersOutsideThirtyTwoBitsAreUnreadable) {
  StringInput text(
      "2147483647 -2147483648 2147483648 -2147483649 4294967296 4294967298 99999999999 "
      "123456789012345678901234567890x next");
  int32_t value = 0;
  ASSERT_TRUE(read_int(text.input, value));
  EXPECT_EQ(value, 2147483647);
  ASSERT_TRUE(read_int(text.input, value));
  EXPECT_EQ(value, -2147483647 - 1);
  // Six values fail, from 2147483648 to the thirty-digit one. Cut to 32 bits, 4294967296 would
  // pass as 0 and 4294967298 as 2, so the value is set to 7 before each read to reveal anything
  // stored.
  for (int i = 0; i < 6; ++i) {
    value = 7;
    EXPECT_FALSE(read_int(text.input, value)) << i;
    EXPECT_EQ(value, 7) << i;  // nothing stored
  }
  // The digits are consumed; what follows them stays.
  EXPECT_EQ(next_word(text.input), "x");
  EXPECT_EQ(next_word(text.input), "next");
}

TEST(InputTest, AWordThatIsNotANumberStaysInTheInput) {
  StringInput text("abc 4");
  int32_t integer = 0;
  float real = 0.0f;
  // Both number readers fail on the same word in turn, and neither may consume any of it.
  EXPECT_FALSE(read_int(text.input, integer));
  EXPECT_FALSE(read_real(text.input, real));
  EXPECT_EQ(next_word(text.input), "abc");
}

TEST(InputTest, RealsReadLikeScanf) {
  StringInput text("0.25 1e3 -inf nan 0.49999999 3.5abc");
  float value = 0.0f;
  ASSERT_TRUE(read_real(text.input, value));
  EXPECT_EQ(value, 0.25f);
  ASSERT_TRUE(read_real(text.input, value));
  EXPECT_EQ(value, 1000.0f);
  ASSERT_TRUE(read_real(text.input, value));
  EXPECT_TRUE(std::isinf(value) && value < 0);
  ASSERT_TRUE(read_real(text.input, value));
  EXPECT_TRUE(std::isnan(value));
  ASSERT_TRUE(read_real(text.input, value));
  // The 32-bit reals just below 0.5 are about 0.00000003 apart, so 0.49999999 lies nearer to 0.5
  // than to the one beneath it.
  EXPECT_EQ(value, 0.5f);  // rounded to the nearest 32-bit real
  ASSERT_TRUE(read_real(text.input, value));
  EXPECT_EQ(value, 3.5f);
  EXPECT_EQ(next_word(text.input), "abc");
}

TEST(InputTest, LongIntegersKeepSixtyFourBits) {
  // The first number is 2 to the power 32 plus 101, so a reader that kept only 32 bits would
  // return 101.
  StringInput text("4294967397 -1");
  int64_t value = 0;
  ASSERT_TRUE(read_long(text.input, value));
  EXPECT_EQ(value, 4294967397);
  ASSERT_TRUE(read_long(text.input, value));
  EXPECT_EQ(value, -1);
}

TEST(InputTest, CommandsAreReadAsTheirLinesArrive) {
  // A program that writes one command and waits for its output: the reader
  // must not wait for more input than the line. Should it wait, the writer
  // gives up after a few seconds and closes the pipe.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "set seed 5\n", 11), 11);
  std::atomic<bool> done{false};
  std::atomic<bool> gave_up{false};
  std::thread writer([&] {
    // 500 waits of 10 milliseconds make the limit about five seconds.
    for (int waited = 0; waited < 500 && !done; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // This is stored before the pipe is closed, so a reader released only by the close finds it
    // set.
    gave_up = !done;
    close(ends[1]);
  });
  std::FILE* stream = fdopen(ends[0], "r");
  CommandInput input{stream};
  // The checks from here to the join do not return early, because leaving with the thread still
  // joinable would end the program.
  EXPECT_EQ(next_word(input), "set");
  EXPECT_EQ(next_word(input), "seed");
  int32_t value = 0;
  EXPECT_TRUE(read_int(input, value));
  EXPECT_EQ(value, 5);
  EXPECT_EQ(read_line(input), "");
  EXPECT_FALSE(gave_up);
  done = true;
  writer.join();
  std::fclose(stream);
}

TEST(InputTest, SkipWhiteSpaceReportsTheEndOfInput) {
  StringInput text("  \n\t x");
  // True means that a character is left, and that character is not consumed.
  EXPECT_TRUE(skip_white_space(text.input));
  EXPECT_EQ(next_word(text.input), "x");
  EXPECT_FALSE(skip_white_space(text.input));
}

TEST(InputTest, ReadLineAtTheEndIsEmpty) {
  StringInput text("last line without end");
  EXPECT_EQ(read_line(text.input), "last line without end");
  // An empty result therefore does not tell a blank line from the end of the input.
  EXPECT_EQ(read_line(text.input), "");
}

// With at_quotes set, a quote only separates tokens, as white space does. It does not hold words
// together, so "two words" in quotes gives two tokens, and three quotes in a row give none.
// Without it, quotes stay part of the token.
TEST(InputTest, SplitTokens) {
  struct Case {
    const char* line;
    bool at_quotes;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"", true, {}},
      {" \t \r", false, {}},
      {"a.dat  b.dat\r", false, {"a.dat", "b.dat"}},
      {"\"a.dat\"", true, {"a.dat"}},
      {"\"a.dat\"", false, {"\"a.dat\""}},
      {"say \"two words\"x", true, {"say", "two", "words", "x"}},
      {"\"\"\"", true, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_tokens(c.line, c.at_quotes), c.tokens) << "line: " << c.line;
  }
}

}  // namespace
}  // namespace silvix
