// The command input: the stream of words that the command loop and every
// command handler read from.
//
// Reads behave like a C stream read with "%s", "%d" and "%f": a number is read
// from the stream and whatever follows it in the same word stays in the input.
// White space is C's isspace set. Words and lines of any length are read whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace silvix {

struct CommandInput {
  std::FILE* stream = nullptr;
};

// Skips white space (line ends included) and reads the next word. Returns
// false at the end of the input.
bool read_word(CommandInput& input, std::string& word);

// Reads a decimal integer as "%d" does; false when none can be read.
bool read_int(CommandInput& input, int32_t& value);

// Reads a real number as "%f" does; false when none can be read.
bool read_real(CommandInput& input, float& value);

// Reads the rest of the current line, consuming its line end.
std::string read_line(CommandInput& input);

// Splits a line into tokens at blanks, tabs and line ends, and also at double
// quotes when `at_quotes` is set. Empty tokens are dropped.
std::vector<std::string> split_tokens(const std::string& line, bool at_quotes);

}  // namespace silvix
