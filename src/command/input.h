// The command input: the stream of words that the command loop and every
// command handler read from.
//
// Reads behave like a C stream read with "%s", "%d", "%ld" and "%f": a number
// is read from the stream and whatever follows it in the same word stays in the
// input, and so does the white space that ends a word. White space is C's
// isspace set (so CR-LF line ends read like LF ones). Words and lines of any
// length are read whole. The stream is borrowed: whoever opened it closes it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "data/text_reader.h"

namespace silvix {

struct CommandInput {
  CommandInput() = default;
  explicit CommandInput(std::FILE* stream_in) : stream(stream_in) {}
  // The stream the commands come from; set it before the first read.
  std::FILE* stream = nullptr;
  // Reads `stream` a line at a time, so that commands from a person or a
  // program are carried out as their lines arrive. Made at the first read.
  std::unique_ptr<TextReader> reader;
};

// Skips white space (line ends included) and reads the next word. Returns
// false at the end of the input.
bool read_word(CommandInput& input, std::string& word);

// Skips white space (line ends included). Returns false when the input ends
// before anything else, so a following read could only fail at the end.
bool skip_white_space(CommandInput& input);

// Reads a decimal integer as "%d" does; false when none can be read or when it
// lies outside the 32-bit range (its digits are consumed then).
bool read_int(CommandInput& input, int32_t& value);

// Reads a decimal integer as "%ld" does (64 bits); false when none can be read.
bool read_long(CommandInput& input, int64_t& value);

// Reads a real number as "%f" does ("inf" and "nan" included); false when none
// can be read.
bool read_real(CommandInput& input, float& value);

// Reads the rest of the current line, consuming its line end; the line end
// itself is not part of the result. At the end of the input the result is empty.
std::string read_line(CommandInput& input);

// Splits a line into tokens at white space, and also at double quotes when
// `at_quotes` is set. Empty tokens are dropped.
std::vector<std::string> split_tokens(const std::string& line, bool at_quotes);

}  // namespace silvix
