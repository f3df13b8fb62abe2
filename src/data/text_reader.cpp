#include "data/text_reader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/error.h"

namespace silvix {

namespace {

constexpr size_t kChunkSize = 64 * 1024;

// Moves the unconsumed bytes to the front of the buffer, grows it when it is
// full, and appends what the stream gives. Returns false when nothing could be
// added because the stream has ended.
bool fill_more(TextReader& reader) {
  if (reader.exhausted) return false;
  if (reader.position > 0) {
    const size_t kept = reader.size - reader.position;
    std::memmove(reader.buffer.data(), reader.buffer.data() + reader.position, kept);
    reader.size = kept;
    reader.position = 0;
  }
  if (reader.size == reader.buffer.size()) reader.buffer.resize(reader.buffer.size() * 2);
  char* free_space = reader.buffer.data() + reader.size;
  const size_t room = reader.buffer.size() - reader.size;
  size_t got = 0;
  if (reader.by_line) {
    while (got < room) {
      const int c = std::getc(reader.file);
      if (c == EOF) break;
      free_space[got++] = static_cast<char>(c);
      if (c == '\n') break;
    }
  } else {
    got = std::fread(free_space, 1, room, reader.file);
  }
  if (got == 0) {
    reader.exhausted = true;
    return false;
  }
  const char* added = reader.buffer.data() + reader.size;
  const char* end = added + got;
  for (const char* p = added; p < end;) {
    const void* found = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (found == nullptr) break;
    ++reader.line_ends;
    p = static_cast<const char*>(found) + 1;
  }
  reader.last_byte = end[-1];
  reader.size += got;
  return true;
}

// Makes at least one unconsumed byte available; false at the end of the stream.
bool have_byte(TextReader& reader) {
  return reader.position < reader.size || fill_more(reader);
}

// Skips white space; false when the stream ends first.
bool skip_space(TextReader& reader) {
  while (have_byte(reader)) {
    const char* data = reader.buffer.data();
    while (reader.position < reader.size) {
      if (!is_space(data[reader.position])) return true;
      ++reader.position;
    }
  }
  return false;
}

// Copies the next word into `word` without consuming it (white space before it
// is consumed). False at the end of the stream.
bool peek_word(TextReader& reader, std::string& word) {
  word.clear();
  if (!skip_space(reader)) return false;
  size_t end = reader.position;
  for (;;) {
    while (end < reader.size && !is_space(reader.buffer[end])) ++end;
    if (end < reader.size) break;
    // Filling moves the unconsumed bytes to the front, even when the stream
    // has nothing more to give.
    const size_t offset = end - reader.position;
    const bool more = fill_more(reader);
    end = reader.position + offset;
    if (!more) break;
  }
  word.assign(reader.buffer.data() + reader.position, end - reader.position);
  return true;
}

}  // namespace

FileHandle open_for_reading(const std::string& path) { return FileHandle(open_or_exit(path, "rt")); }

TextReader::TextReader(std::FILE* file_in, bool by_line_in)
    : file(file_in), by_line(by_line_in), buffer(kChunkSize) {}

bool next_word(TextReader& reader, std::string& word) {
  word.clear();
  if (!skip_space(reader)) return false;
  for (;;) {
    const char* data = reader.buffer.data();
    const size_t start = reader.position;
    size_t end = start;
    while (end < reader.size && !is_space(data[end])) ++end;
    word.append(data + start, end - start);
    reader.position = end;
    if (end < reader.size || !fill_more(reader)) return true;
  }
}

int peek_after_space(TextReader& reader) {
  if (!skip_space(reader)) return EOF;
  return static_cast<unsigned char>(reader.buffer[reader.position]);
}

int next_char(TextReader& reader) {
  if (!have_byte(reader)) return EOF;
  return static_cast<unsigned char>(reader.buffer[reader.position++]);
}

int peek_char(TextReader& reader) {
  if (!have_byte(reader)) return EOF;
  return static_cast<unsigned char>(reader.buffer[reader.position]);
}

bool read_rest_of_line(TextReader& reader, std::string& line) {
  line.clear();
  if (!have_byte(reader)) return false;
  do {
    const char* data = reader.buffer.data();
    const char* start = data + reader.position;
    const size_t available = reader.size - reader.position;
    const void* found = std::memchr(start, '\n', available);
    if (found != nullptr) {
      const size_t length = static_cast<size_t>(static_cast<const char*>(found) - start);
      line.append(start, length);
      reader.position += length + 1;
      return true;
    }
    line.append(start, available);
    reader.position = reader.size;
  } while (have_byte(reader));
  return true;
}

void skip_rest_of_line(TextReader& reader) {
  while (have_byte(reader)) {
    const char* start = reader.buffer.data() + reader.position;
    const size_t available = reader.size - reader.position;
    const void* found = std::memchr(start, '\n', available);
    if (found != nullptr) {
      reader.position += static_cast<size_t>(static_cast<const char*>(found) - start) + 1;
      return;
    }
    reader.position = reader.size;
  }
}

bool only_space_remains(TextReader& reader) { return !skip_space(reader); }

bool read_int_from(TextReader& reader, int32_t& value) {
  std::string word;
  if (!peek_word(reader, word)) return false;
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(word.c_str(), &end, 10);
  if (end == word.c_str()) return false;
  if (errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  reader.position += static_cast<size_t>(end - word.c_str());
  value = static_cast<int32_t>(parsed);
  return true;
}

bool read_real_from(TextReader& reader, float& value) {
  std::string word;
  if (!peek_word(reader, word)) return false;
  const size_t used = parse_leading_real(word, value);
  if (used == 0 || !std::isfinite(value)) return false;
  reader.position += used;
  return true;
}

void buffer_whole_stream(TextReader& reader) {
  while (fill_more(reader)) {
  }
}

void skip_to_end(TextReader& reader) {
  do {
    reader.position = reader.size;
  } while (fill_more(reader));
}

int64_t lines_read(const TextReader& reader) {
  return reader.line_ends + (reader.last_byte != '\n' ? 1 : 0);
}

namespace {

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common case of a plain decimal ("-12.375", "3", "0.5kg") converted
// without the general algorithm, with the very result strtof gives. The digits
// form an integer m below 2^53 and the decimal point divides by 10^k with
// k <= 22; both are exact doubles, so m / 10^k is the correctly rounded double
// of the decimal. Rounding that double to float gives the correctly rounded
// float unless the double lies exactly halfway between two floats. Returns false
// when the word needs strtof (exponents, hex, inf/nan, many digits, halfway).
bool parse_plain_decimal(const char* text, float& value, size_t& used) {
  size_t i = 0;
  const bool negative = text[i] == '-';
  if (text[i] == '-' || text[i] == '+') ++i;
  uint64_t mantissa = 0;
  int digits = 0;
  int integer_digits = 0;
  int fraction_digits = 0;
  while (text[i] >= '0' && text[i] <= '9') {
    mantissa = mantissa * 10 + static_cast<uint64_t>(text[i] - '0');
    ++integer_digits;
    if (mantissa != 0 && ++digits > 15) return false;
    ++i;
  }
  if (text[i] == '.') {
    ++i;
    while (text[i] >= '0' && text[i] <= '9') {
      mantissa = mantissa * 10 + static_cast<uint64_t>(text[i] - '0');
      ++fraction_digits;
      if ((mantissa != 0 && ++digits > 15) || fraction_digits > 22) return false;
      ++i;
    }
  }
  if (integer_digits + fraction_digits == 0) return false;
  const char next = text[i];
  if (next == 'e' || next == 'E') return false;
  if ((next == 'x' || next == 'X') && integer_digits == 1 && fraction_digits == 0 &&
      text[i - 1] == '0') {
    return false;
  }
  const double exact = static_cast<double>(mantissa) / kExactPowersOfTen[fraction_digits];
  const float rounded = static_cast<float>(exact);
  const double back = static_cast<double>(rounded);
  if (back != exact) {
    const float other = std::nextafter(rounded, exact > back ? INFINITY : -INFINITY);
    const double halfway = (back + static_cast<double>(other)) / 2.0;
    if (exact == halfway) return false;
  }
  value = negative ? -rounded : rounded;
  used = i;
  return true;
}

}  // namespace

size_t parse_leading_real(const std::string& word, float& value) {
  const char* start = word.c_str();
  size_t used = 0;
  if (parse_plain_decimal(start, value, used)) return used;
  char* end = nullptr;
  value = std::strtof(start, &end);
  return static_cast<size_t>(end - start);
}

namespace {

// Runs fscanf with a format of one conversion over the next word, and the
// byte that ends it, held in a stream of their own; then consumes exactly what
// fscanf consumed there. A number never spans white space, so fscanf sees all
// that it would see of the real stream.
// `plain` reads a word that is a number in a form both read alike, in full.
template <typename Number, typename Plain>
bool scan_from(TextReader& reader, const char* format, Number& value, Plain plain) {
  std::string text;
  if (!peek_word(reader, text)) return false;
  const size_t word_length = text.size();
  if (plain(text, value)) {
    reader.position += word_length;
    return true;
  }
  const size_t end = reader.position + word_length;
  if (end < reader.size) text.push_back(reader.buffer[end]);
  std::FILE* memory = fmemopen(text.data(), text.size(), "r");
  if (memory == nullptr) throw std::bad_alloc();
  Number parsed{};
  const int converted = std::fscanf(memory, format, &parsed);
  const long consumed = std::ftell(memory);
  std::fclose(memory);
  if (consumed > 0) reader.position += std::min(static_cast<size_t>(consumed), word_length);
  if (converted != 1) return false;
  value = parsed;
  return true;
}

}  // namespace

bool scan_long_from(TextReader& reader, int64_t& value) {
  long parsed = 0;
  if (!scan_from(reader, "%ld", parsed, [](const std::string&, long&) { return false; })) return false;
  value = parsed;
  return true;
}

bool scan_real_from(TextReader& reader, float& value) {
  // A word that is all a plain decimal ("0.125", "-3") is what fscanf reads
  // whole, to the same correctly rounded value: the common case of a weights
  // file, read without a stream.
  const auto plain = [](const std::string& word, float& number) {
    size_t used = 0;
    return parse_plain_decimal(word.c_str(), number, used) && used == word.size();
  };
  return scan_from(reader, "%f", value, plain);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string> split_at(std::string_view line, bool (*separates)(char)) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && separates(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !separates(line[i])) ++i;
    if (i > start) words.emplace_back(line.substr(start, i - start));
  }
  return words;
}

std::vector<std::string> split_words(std::string_view line) {
  return split_at(line, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

}  // namespace silvix
