// Buffered reading of plain text: the one reader under the command language,
// the data files and the network files. Words, lines and numbers.
//
// A TextReader borrows an open FILE* (the caller owns and closes it) and reads
// it through its own chunk buffer, so that reading a large examples file costs
// no allocation per word: next_word() reuses the capacity of the caller's
// string. Words are separated by C's white space (isspace). Lines are read
// whole, whatever their length. The stream is read once, front to back, so a
// pipe or FIFO reads like a file; the reader counts the line ends it reads on
// the way. A reader made for input that may come from a person or a program
// waiting on the output reads one line at a time, never waiting for more
// than the line it needs.
//
// Each format keeps its own rules for numbers: read_int_from / read_real_from
// behave like the C library's strtol / strtof applied to the start of a word
// (the data files); scan_long_from / scan_real_from behave exactly like
// fscanf's "%ld" and "%f" on the stream, also in what they consume when they
// fail (the command language, the weights and the coefficients files).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace silvix {

// Closes a FILE* owned through a std::unique_ptr.
struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != nullptr) std::fclose(file);
  }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file for reading in text mode or ends the run with
// "unable to open file %s".
FileHandle open_for_reading(const std::string& path);

struct TextReader {
  explicit TextReader(std::FILE* file_in, bool by_line_in = false);
  // The stream read from; not owned.
  std::FILE* file = nullptr;
  // Set: each read from the stream stops at a line end.
  bool by_line = false;
  // Bytes read from the stream and not yet consumed lie in [position, size).
  std::vector<char> buffer;
  size_t position = 0;
  size_t size = 0;
  // Set once the stream has returned its last byte.
  bool exhausted = false;
  // Line ends among the bytes read from the stream so far, and the last of
  // those bytes ('\n' before the first).
  int64_t line_ends = 0;
  char last_byte = '\n';
};

// True for the characters that separate words (C's isspace set).
inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips white space, line ends included, and reads the next word into `word`.
// Returns false, leaving `word` empty, at the end of the stream.
bool next_word(TextReader& reader, std::string& word);

// Skips white space, line ends included; returns the next character without
// consuming it, or EOF at the end of the stream.
int peek_after_space(TextReader& reader);

// Consumes one character; EOF at the end of the stream.
int next_char(TextReader& reader);

// The next character, not consumed; EOF at the end of the stream.
int peek_char(TextReader& reader);

// Reads the rest of the current line, without its line end, which is consumed.
// Returns false when the stream had already ended.
bool read_rest_of_line(TextReader& reader, std::string& line);

// Consumes the rest of the current line and its line end.
void skip_rest_of_line(TextReader& reader);

// Skips white space and reports whether the stream has ended.
bool only_space_remains(TextReader& reader);

// Reads an integer as "%d" reads it from a stream: white space is skipped, then
// the longest leading integer of the next word is consumed; what follows it in
// that word stays in the input. False when no integer can be read or it does
// not fit 32 bits.
bool read_int_from(TextReader& reader, int32_t& value);

// Reads a real number as "%f" does, with the same rules as read_int_from. False
// when no number can be read or the number is not finite.
bool read_real_from(TextReader& reader, float& value);

// Reads a number as fscanf's "%ld" (64 bits) reads it from a stream, and
// consumes what fscanf consumes: white space is skipped, then the longest
// start of the next word that could begin a number, even when it turns out to
// be none. False when no number can be read.
bool scan_long_from(TextReader& reader, int64_t& value);

// Reads a real number as fscanf's "%f" reads it ("inf" and "nan" included),
// with the same consumption as scan_long_from.
bool scan_real_from(TextReader& reader, float& value);

// Reads the rest of the stream into the reader's buffer without consuming
// any of it, so that its lines are known before it is parsed.
void buffer_whole_stream(TextReader& reader);

// Consumes everything left in the stream.
void skip_to_end(TextReader& reader);

// The lines of what the reader has read from the stream: the number of line
// ends, plus one for a last line without a line end. Lines may have any
// length; a blank line counts. Once the whole stream has been read (see
// buffer_whole_stream and skip_to_end) these are the lines of the stream.
int64_t lines_read(const TextReader& reader);

// The leading real number of a word as strtof reads it. Returns the number of
// characters it takes (0 when the word does not start with a number).
size_t parse_leading_real(const std::string& word, float& value);

// Equality of two words without regard to case (ASCII letters).
bool equal_ignoring_case(std::string_view a, std::string_view b);

// Splits a line into words at the characters for which `separates` holds;
// empty words are dropped.
std::vector<std::string> split_at(std::string_view line, bool (*separates)(char));

// Splits a line into words at blanks, tabs, carriage returns and line ends.
std::vector<std::string> split_words(std::string_view line);

}  // namespace silvix
