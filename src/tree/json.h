// A small JSON reader and the text escaping of the JSON writer, for the saved
// tree files.
//
// The reader accepts the whole of JSON (objects, arrays, strings with every
// escape, numbers, true, false, null) and keeps an object's members in file
// order. Nesting is limited so that no input can exhaust the stack. Errors are
// thrown as JsonError with a message and the line they were found on.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace silvix {

struct JsonError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct JsonValue {
  enum Kind { NUL, BOOLEAN, NUMBER, STRING, ARRAY, OBJECT };
  Kind kind = NUL;
  bool boolean = false;
  double number = 0.0;
  std::string text;
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  // The member named `name`, or none.
  const JsonValue* find(const std::string& name) const;
};

// Parses a whole document; anything but white space after the value is an error.
JsonValue parse_json(const std::string& text);

// The string as a JSON string literal, quotes included.
std::string json_string(const std::string& text);

// A 32-bit real in the shortest decimal form that reads back to the same value.
std::string json_real(float value);

}  // namespace silvix
