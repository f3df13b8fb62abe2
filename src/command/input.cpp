#include "command/input.h"

#include <cctype>
#include <limits>

namespace silvix {

namespace {

bool is_space(int c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

bool skip_white_space(CommandInput& input) {
  int c = std::getc(input.stream);
  while (c != EOF && is_space(c)) c = std::getc(input.stream);
  if (c == EOF) return false;
  std::ungetc(c, input.stream);
  return true;
}

bool read_word(CommandInput& input, std::string& word) {
  word.clear();
  if (!skip_white_space(input)) return false;
  int c = std::getc(input.stream);
  while (c != EOF && !is_space(c)) {
    word.push_back(static_cast<char>(c));
    c = std::getc(input.stream);
  }
  // The white space that ends the word stays in the input, as with "%s".
  if (c != EOF) std::ungetc(c, input.stream);
  return true;
}

bool read_int(CommandInput& input, int32_t& value) {
  // Read through 64 bits, where the C library holds an overlong number at the
  // type's bounds, so that no value outside 32 bits wraps into range.
  long parsed = 0;
  if (std::fscanf(input.stream, "%ld", &parsed) != 1) return false;
  if (parsed < std::numeric_limits<int32_t>::min() || parsed > std::numeric_limits<int32_t>::max()) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

bool read_long(CommandInput& input, int64_t& value) {
  long parsed = 0;
  if (std::fscanf(input.stream, "%ld", &parsed) != 1) return false;
  value = parsed;
  return true;
}

bool read_real(CommandInput& input, float& value) {
  float parsed = 0.0f;
  if (std::fscanf(input.stream, "%f", &parsed) != 1) return false;
  value = parsed;
  return true;
}

std::string read_line(CommandInput& input) {
  std::string line;
  int c = std::getc(input.stream);
  while (c != EOF && c != '\n') {
    line.push_back(static_cast<char>(c));
    c = std::getc(input.stream);
  }
  return line;
}

std::vector<std::string> split_tokens(const std::string& line, bool at_quotes) {
  std::vector<std::string> tokens;
  std::string token;
  for (char c : line) {
    if (is_space(c) || (at_quotes && c == '"')) {
      if (!token.empty()) tokens.push_back(token);
      token.clear();
    } else {
      token.push_back(c);
    }
  }
  if (!token.empty()) tokens.push_back(token);
  return tokens;
}

}  // namespace silvix
