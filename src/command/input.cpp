#include "command/input.h"

#include <limits>

namespace silvix {

namespace {

TextReader& reader_of(CommandInput& input) {
  if (!input.reader || input.reader->file != input.stream) {
    input.reader = std::make_unique<TextReader>(input.stream, true);
  }
  return *input.reader;
}

}  // namespace

bool skip_white_space(CommandInput& input) { return peek_after_space(reader_of(input)) != EOF; }

bool read_word(CommandInput& input, std::string& word) {
  // The white space that ends the word stays in the input, as with "%s".
  return next_word(reader_of(input), word);
}

bool read_int(CommandInput& input, int32_t& value) {
  // Read through 64 bits, where the C library holds an overlong number at the
  // type's bounds, so that no value outside 32 bits wraps into range.
  int64_t parsed = 0;
  if (!scan_long_from(reader_of(input), parsed)) return false;
  if (parsed < std::numeric_limits<int32_t>::min() || parsed > std::numeric_limits<int32_t>::max()) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

bool read_long(CommandInput& input, int64_t& value) { return scan_long_from(reader_of(input), value); }

bool read_real(CommandInput& input, float& value) { return scan_real_from(reader_of(input), value); }

std::string read_line(CommandInput& input) {
  std::string line;
  read_rest_of_line(reader_of(input), line);
  return line;
}

std::vector<std::string> split_tokens(const std::string& line, bool at_quotes) {
  if (at_quotes) return split_at(line, [](char c) { return is_space(c) || c == '"'; });
  return split_at(line, is_space);
}

}  // namespace silvix
