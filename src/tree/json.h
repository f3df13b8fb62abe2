// A small JSON reader and the text escaping of the JSON writer, for the saved
// tree files.
//
// The reader accepts the whole of JSON (objects, arrays, strings with every
// escape, numbers, true, false, null) and keeps an object's members in file
// order. Nesting is limited to kJsonNestingLimit so that no input can exhaust
// the stack. Errors are thrown as JsonError with a message and the line they
// were found on; a byte that is not ASCII where a token is expected is named
// by its value ("byte 0xEF"), a UTF-8 byte-order mark at the start as such,
// and a \u escape of half a surrogate pair is refused, so a document holds
// no text that is not UTF-8 but what the file held as it was.
//
// A parsed document is compact: it reads the text twice, first to count its
// values and then to store them in storage made once to their number, 16
// bytes a value (32 a member) plus the bytes of its strings, so a document
// takes at most about 8 times the bytes of its text however it is written.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace silvix {

// The most levels a document may nest: a number alone is one level, [1]
// two, [[1]] three.
inline constexpr int kJsonNestingLimit = 2000;

struct JsonError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct JsonMember;

// One value of a document; it lives as long as its JsonDocument and is read
// through references into it.
struct JsonValue {
  enum Kind : uint8_t { NUL, BOOLEAN, NUMBER, STRING, ARRAY, OBJECT };
  Kind kind = NUL;
  bool boolean = false;
  // The number of bytes of a string, of items of an array, of members of an object.
  uint32_t size = 0;
  union {
    double number = 0.0;
    const char* chars;
    const JsonValue* elements;
    const JsonMember* fields;
  };

  // A string's bytes (UTF-8 as the file held them), else empty.
  std::string_view text() const { return kind == STRING ? std::string_view(chars, size) : std::string_view(); }
  // An array's items, else none.
  std::span<const JsonValue> items() const;
  // An object's members in file order, else none.
  std::span<const JsonMember> members() const;
  // The first member named `name`, or none.
  const JsonValue* find(std::string_view name) const;
};

struct JsonMember {
  std::string_view name;
  JsonValue value;
};

// A parsed document: owns every value, string and member of it.
class JsonDocument {
 public:
  JsonDocument() = default;
  // The values point into the storage, which a move hands over whole.
  JsonDocument(JsonDocument&&) = default;
  JsonDocument& operator=(JsonDocument&&) = default;
  JsonDocument(const JsonDocument&) = delete;
  JsonDocument& operator=(const JsonDocument&) = delete;

  const JsonValue& root() const { return root_; }

 private:
  friend JsonDocument parse_json(const std::string& text);
  JsonValue root_;
  std::vector<JsonValue> values_;
  std::vector<JsonMember> members_;
  std::vector<char> strings_;
};

// Parses a whole document; anything but white space after the value is an error.
JsonDocument parse_json(const std::string& text);

// The string as a JSON string literal, quotes included.
std::string json_string(const std::string& text);

// Text from a file as a message may show it on one line: valid UTF-8 as it
// is, a control character or a byte that is not UTF-8 as \xNN.
std::string printable_text(std::string_view text);

// A 32-bit real in the shortest decimal form that reads back to the same value.
std::string json_real(float value);

}  // namespace silvix
