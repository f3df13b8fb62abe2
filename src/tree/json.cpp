/*
 * Reads a JSON document into a tree of JsonValue by recursive descent, and writes strings and
 * reals as JSON text. A single cursor moves forward over the caller's text: each parsing method
 * expects it on the first character of its construct and leaves it just past the last one.
 * parse_value calls itself for array items and object members and passes the depth down, while
 * strings and their escapes are decoded by parse_string. The first error throws JsonError from
 * wherever the cursor stands, so no partial value is returned.
 */
#include "tree/json.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace silvix {
namespace {

// The outermost value has depth 0, so a value at depth 2000 is still read and one at 2001 is
// refused. Raising the limit raises the stack needed, as each level adds a parse_value frame.
constexpr int kDeepestNesting = 2000;

// Good for one document only, since the cursor is never set back to the start.
class Parser {
 public:
  explicit Parser(const std::string& text) : text_(text) {}

  JsonValue document() {
    JsonValue value = parse_value(0);
    skip_space();
    if (position_ != text_.size()) fail("unexpected text after the end of the document");
    return value;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    int line = 1;
    for (size_t i = 0; i < position_ && i < text_.size(); ++i) line += text_[i] == '\n';
    throw JsonError(what + " on line " + std::to_string(line));
  }

  void skip_space() {
    while (position_ < text_.size() &&
           (text_[position_] == ' ' || text_[position_] == '\t' || text_[position_] == '\n' ||
            text_[position_] == '\r')) {
      ++position_;
    }
  }

  // Moves the cursor only on a full match. What follows the word is not looked at: "trueish" is
  // taken as true, and the caller then fails on the "i" because it expects a comma, a bracket or
  // the end.
  bool take(const char* word) {
    const std::string w(word);
    if (text_.compare(position_, w.size(), w) != 0) return false;
    position_ += w.size();
    return true;
  }

  // Skips white space before the value but not after it, so each caller skips it before looking
  // for a separator or the end.
  JsonValue parse_value(int depth) {
    if (depth > kDeepestNesting) fail("nesting too deep");
    skip_space();
    if (position_ >= text_.size()) fail("unexpected end of the document");
    JsonValue value;
    const char c = text_[position_];
    if (c == '{') {
      value.kind = JsonValue::OBJECT;
      ++position_;
      skip_space();
      // The empty object must be handled before the loop, because the loop demands a name on every
      // pass. That is also what rejects a trailing comma: {"a":1,} fails with "expected a member
      // name".
      if (position_ < text_.size() && text_[position_] == '}') {
        ++position_;
        return value;
      }
      for (;;) {
        skip_space();
        if (position_ >= text_.size() || text_[position_] != '"') fail("expected a member name");
        std::string name = parse_string();
        skip_space();
        if (position_ >= text_.size() || text_[position_] != ':') fail("expected ':'");
        ++position_;
        // Repeated names are not merged: each is appended, and JsonValue::find returns the
        // earliest.
        value.members.emplace_back(std::move(name), parse_value(depth + 1));
        skip_space();
        if (position_ < text_.size() && text_[position_] == ',') {
          ++position_;
          continue;
        }
        if (position_ < text_.size() && text_[position_] == '}') {
          ++position_;
          return value;
        }
        fail("expected ',' or '}'");
      }
    }
    if (c == '[') {
      value.kind = JsonValue::ARRAY;
      ++position_;
      skip_space();
      // As with objects, only an empty array may close here. After a comma parse_value must find a
      // value, so [1,] fails on the "]".
      if (position_ < text_.size() && text_[position_] == ']') {
        ++position_;
        return value;
      }
      for (;;) {
        value.items.push_back(parse_value(depth + 1));
        skip_space();
        if (position_ < text_.size() && text_[position_] == ',') {
          ++position_;
          continue;
        }
        if (position_ < text_.size() && text_[position_] == ']') {
          ++position_;
          return value;
        }
        fail("expected ',' or ']'");
      }
    }
    if (c == '"') {
      value.kind = JsonValue::STRING;
      value.text = parse_string();
      return value;
    }
    if (take("true")) {
      value.kind = JsonValue::BOOLEAN;
      value.boolean = true;
      return value;
    }
    if (take("false")) {
      // Only the kind is set, as boolean already starts out false; null below likewise relies on
      // the default kind NUL.
      value.kind = JsonValue::BOOLEAN;
      return value;
    }
    if (take("null")) return value;
    if (c == '-' || (c >= '0' && c <= '9')) {
      // The scan only marks off the characters that can occur in a number; strtod then decides
      // whether they form one. "1.2.3" is collected whole, strtod stops at the second point, and
      // the leftover ".3" makes it malformed.
      const size_t start = position_;
      if (text_[position_] == '-') ++position_;
      while (position_ < text_.size() &&
             (std::isdigit(static_cast<unsigned char>(text_[position_])) || text_[position_] == '.' ||
              text_[position_] == 'e' || text_[position_] == 'E' || text_[position_] == '+' ||
              text_[position_] == '-')) {
        ++position_;
      }
      const std::string number = text_.substr(start, position_ - start);
      char* end = nullptr;
      value.kind = JsonValue::NUMBER;
      value.number = std::strtod(number.c_str(), &end);
      if (end == nullptr || *end != '\0' || number == "-") fail("malformed number '" + number + "'");
      return value;
    }
    fail(std::string("unexpected character '") + c + "'");
  }

  // Reads exactly four digits, the most significant first: "00e9" gives 0xE9. The length check up
  // front is what lets the loop index the text without a test per digit.
  uint32_t hex4() {
    if (position_ + 4 > text_.size()) fail("short \\u escape");
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[position_++];
      code <<= 4;
      if (h >= '0' && h <= '9') code |= static_cast<uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f') code |= static_cast<uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') code |= static_cast<uint32_t>(h - 'A' + 10);
      else fail("bad \\u escape");
    }
    return code;
  }

  // Chooses one to four bytes by the size of the code, six bits to each byte after the first. For
  // 0xE9 the top bits give 0xC0 | 3 = 0xC3 and the low six give 0x80 | 0x29 = 0xA9.
  static void append_utf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // The cursor must be on the opening quote, which both call sites in parse_value check first.
  // Returns the decoded text with the cursor past the closing quote.
  std::string parse_string() {
    ++position_;  // the opening quote
    std::string out;
    for (;;) {
      if (position_ >= text_.size()) fail("unterminated string");
      const char c = text_[position_++];
      if (c == '"') return out;
      // The cast matters where char is signed: bytes of 0x80 and above would otherwise be negative
      // and be refused as control characters, which would break UTF-8 text.
      if (static_cast<unsigned char>(c) < 0x20) fail("control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (position_ >= text_.size()) fail("unterminated string");
      const char e = text_[position_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t code = hex4();
          if (code >= 0xD800 && code < 0xDC00 && text_.compare(position_, 2, "\\u") == 0) {
            position_ += 2;
            const uint32_t low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail("bad surrogate pair");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, code);
          break;
        }
        default:
          fail(std::string("bad escape '\\") + e + "'");
      }
    }
  }

  // Borrowed, so the string must outlive the parser.
  const std::string& text_;
  // Index of the next unread character; it equals text_.size() once everything is read.
  size_t position_ = 0;
};

}  // namespace

// A linear search in file order. A value that is not an object has no members and gives null. The
// pointer refers into members, so it is valid only while this value lives and its members are
// unchanged.
const JsonValue* JsonValue::find(const std::string& name) const {
  for (const auto& member : members) {
    if (member.first == name) return &member.second;
  }
  return nullptr;
}

// The result holds its own copies of all text, so it may outlive the string it was parsed from.
JsonValue parse_json(const std::string& text) { return Parser(text).document(); }

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string json_real(float value) {
  // JSON has no notation for infinity or NaN, so both are written as null and do not read back as
  // numbers.
  if (!std::isfinite(value)) return "null";
  char buffer[32];
  // Nine significant digits are enough to identify any 32-bit real, so the last pass matches at
  // the latest. 0.1f already reads back from "0.1" at six digits, while 16777216 needs eight, as
  // seven give 16777220.
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(value));
    if (std::strtof(buffer, nullptr) == value) break;
  }
  return buffer;
}

}  // namespace silvix
