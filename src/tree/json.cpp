/*
 * Reads JSON text into a document in two passes of the same parser, and turns strings and floats
 * back into text. The first pass checks the syntax and counts array items, object members and
 * string bytes; storage is then sized once, and the second pass fills it. Values refer to their
 * children and characters by pointers into that storage, so it must not be resized afterwards.
 * Both passes must open containers in the same order, because the second looks up each one's size
 * by a running index.
 */
#include "tree/json.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace silvix {
namespace {

// What the first reading finds: by container, in the order they open, how
// many items or members it holds, and the totals the storage is made for.
struct DocumentCounts {
  // For [[1,2],{}] this holds 2, 2, 0: the outer array, the inner one, the object. `items` is then
  // 4, since the root itself belongs to no container and is stored apart.
  std::vector<uint32_t> containers;
  size_t items = 0;
  size_t members = 0;
  size_t string_bytes = 0;
};

std::string hex_byte(unsigned char byte) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%02X", static_cast<unsigned>(byte));
  return buffer;
}

// Reads the text once to count (`document` none), or to store into the
// document's storage, made to the counts of the first reading.
class Parser {
 public:
  // Whether `document` is null decides the pass. The three vectors are used only when storing, so
  // the counting pass may give null for them.
  Parser(const std::string& text, DocumentCounts& counts, JsonDocument* document, std::vector<JsonValue>* values,
         std::vector<JsonMember>* members, std::vector<char>* strings)
      : text_(text), counts_(counts), storing_(document != nullptr), values_(values), members_(members),
        strings_(strings) {}

  void document(JsonValue& root) {
    parse_value(root, 0);
    skip_space();
    if (position_ != text_.size()) fail_expected("unexpected text after the end of the document");
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    int line = 1;
    // The line is worked out only on failure, by counting the newlines before the position, so
    // normal reading keeps no line count.
    for (size_t i = 0; i < position_ && i < text_.size(); ++i) line += text_[i] == '\n';
    throw JsonError(what + " on line " + std::to_string(line));
  }

  // `what` was expected: a byte that is not ASCII or a control character
  // standing there is named.
  [[noreturn]] void fail_expected(const std::string& what) const {
    // At the end of the text there is no byte to name, and the plain message is used.
    if (position_ < text_.size()) {
      const unsigned char c = static_cast<unsigned char>(text_[position_]);
      if (c >= 0x80) fail(what + ", found byte " + hex_byte(c) + " (not ASCII)");
      if (c < 0x20 || c == 0x7F) fail(what + ", found byte " + hex_byte(c) + " (a control character)");
    }
    fail(what);
  }

  // What stands where a token was expected, as a message shows it.
  [[noreturn]] void fail_unexpected() const {
    // The position must be inside the text; parse_value has checked for the end before it gets
    // here.
    const unsigned char c = static_cast<unsigned char>(text_[position_]);
    // This has to come before the test for bytes from 0x80 up, which would otherwise report the
    // mark as a mere 0xEF.
    if (position_ == 0 && text_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      fail("unexpected UTF-8 byte-order mark (save the file without one)");
    }
    if (c >= 0x80) fail("unexpected byte " + hex_byte(c) + " (not ASCII)");
    if (c < 0x20 || c == 0x7F) fail("unexpected byte " + hex_byte(c) + " (a control character)");
    fail(std::string("unexpected character '") + static_cast<char>(c) + "'");
  }

  void skip_space() {
    while (position_ < text_.size() &&
           (text_[position_] == ' ' || text_[position_] == '\t' || text_[position_] == '\n' ||
            text_[position_] == '\r')) {
      ++position_;
    }
  }

  // Moves on only when the whole word matches. What follows the word is left to the caller's next
  // check, so "truex" fails there on the "x".
  bool take(const char* word) {
    const size_t length = std::strlen(word);
    if (text_.compare(position_, length, word) != 0) return false;
    position_ += length;
    return true;
  }

  // The number of items or members of the container opened next: counted
  // from now on, or as the first reading counted it.
  size_t open_container() {
    // The result means different things in the two passes: the number of entries when storing, the
    // container's index in the counts when counting.
    if (storing_) return counts_.containers[container_++];
    counts_.containers.push_back(0);
    return counts_.containers.size() - 1;
  }

  void count_in(size_t container) {
    // Refused before the 32-bit count would wrap to 0 and make the storage too small.
    if (counts_.containers[container] == UINT32_MAX) fail("too many items in one array or object");
    ++counts_.containers[container];
  }

  void parse_value(JsonValue& value, int depth) {
    // The root is at depth 0 and each container adds 1, so this bounds the recursion, and with it
    // the stack that deeply nested text can use.
    if (depth >= kJsonNestingLimit) fail("nesting deeper than " + std::to_string(kJsonNestingLimit) + " levels");
    skip_space();
    if (position_ >= text_.size()) fail("unexpected end of the document");
    const char c = text_[position_];
    if (c == '{') {
      parse_object(value, depth);
      return;
    }
    if (c == '[') {
      parse_array(value, depth);
      return;
    }
    if (c == '"') {
      value.kind = JsonValue::STRING;
      value.chars = parse_string(value.size);
      return;
    }
    if (take("true")) {
      value.kind = JsonValue::BOOLEAN;
      value.boolean = true;
      return;
    }
    // Only the kind is set here, and null below sets nothing: both rely on the stored value being
    // fresh from the resize.
    if (take("false")) {
      value.kind = JsonValue::BOOLEAN;
      return;
    }
    if (take("null")) return;
    if (c == '-' || (c >= '0' && c <= '9')) {
      const size_t start = position_;
      if (text_[position_] == '-') ++position_;
      // Takes in any run of number characters and leaves the judging to strtod, which must use up
      // the whole run. "1.2.3" is thus gathered in one piece and refused, not read as 1.2 with
      // text after it.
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
      return;
    }
    fail_unexpected();
  }

  void parse_object(JsonValue& value, int depth) {
    value.kind = JsonValue::OBJECT;
    const size_t container = open_container();
    JsonMember* block = nullptr;
    // The whole block is claimed before any member is parsed, so the members stay contiguous while
    // nested containers claim later blocks.
    if (storing_) {
      value.size = static_cast<uint32_t>(container);
      block = members_->data() + members_used_;
      members_used_ += container;
      value.fields = block;
    }
    ++position_;
    skip_space();
    // The empty object is settled here because the loop demands a member name each time round;
    // that also refuses a comma before the closing brace.
    if (position_ < text_.size() && text_[position_] == '}') {
      ++position_;
      return;
    }
    // Takes the members of the counting pass, each overwriting the last; nothing reads it back.
    JsonMember scratch;
    for (size_t i = 0;; ++i) {
      skip_space();
      if (position_ >= text_.size() || text_[position_] != '"') fail_expected("expected a member name");
      JsonMember& member = storing_ ? block[i] : scratch;
      uint32_t length = 0;
      const char* name = parse_string(length);
      member.name = std::string_view(name, length);
      skip_space();
      if (position_ >= text_.size() || text_[position_] != ':') fail_expected("expected ':'");
      ++position_;
      parse_value(member.value, depth + 1);
      if (!storing_) {
        count_in(container);
        ++counts_.members;
      }
      skip_space();
      if (position_ < text_.size() && text_[position_] == ',') {
        ++position_;
        continue;
      }
      if (position_ < text_.size() && text_[position_] == '}') {
        ++position_;
        return;
      }
      fail_expected("expected ',' or '}'");
    }
  }

  void parse_array(JsonValue& value, int depth) {
    value.kind = JsonValue::ARRAY;
    const size_t container = open_container();
    JsonValue* block = nullptr;
    // For [[1,2],3] the outer array claims slots 0 and 1 and the inner one slots 2 and 3.
    if (storing_) {
      value.size = static_cast<uint32_t>(container);
      block = values_->data() + values_used_;
      values_used_ += container;
      value.elements = block;
    }
    ++position_;
    skip_space();
    if (position_ < text_.size() && text_[position_] == ']') {
      ++position_;
      return;
    }
    JsonValue scratch;
    for (size_t i = 0;; ++i) {
      // After a comma a value must follow, so "[1,]" fails in this call on the bracket.
      parse_value(storing_ ? block[i] : scratch, depth + 1);
      if (!storing_) {
        count_in(container);
        ++counts_.items;
      }
      skip_space();
      if (position_ < text_.size() && text_[position_] == ',') {
        ++position_;
        continue;
      }
      if (position_ < text_.size() && text_[position_] == ']') {
        ++position_;
        return;
      }
      fail_expected("expected ',' or ']'");
    }
  }

  uint32_t hex4() {
    // One check up front lets the loop read four characters without testing for the end.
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

  [[noreturn]] void fail_lone_surrogate(uint32_t code) const {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(code));
    fail(std::string("lone surrogate ") + buffer + " in a string (half of a pair, which is no character)");
  }

  void put(char c) {
    // The counter advances in both passes, so the counted length matches the bytes stored later.
    if (storing_) (*strings_)[strings_used_] = c;
    ++strings_used_;
  }

  // Code 0xE9 becomes the bytes C3 A9: the upper bits 3 go into the lead byte, the lower six,
  // 0x29, into the next. The caller has already refused lone surrogates.
  void put_utf8(uint32_t code) {
    if (code < 0x80) {
      put(static_cast<char>(code));
    } else if (code < 0x800) {
      put(static_cast<char>(0xC0 | (code >> 6)));
      put(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      put(static_cast<char>(0xE0 | (code >> 12)));
      put(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      put(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      put(static_cast<char>(0xF0 | (code >> 18)));
      put(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      put(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      put(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  // Decodes the string at the position into the strings' storage (counts
  // its bytes on the first reading); returns where it starts and its length.
  const char* parse_string(uint32_t& length) {
    const size_t start = strings_used_;
    ++position_;  // the opening quote
    for (;;) {
      if (position_ >= text_.size()) fail("unterminated string");
      const char c = text_[position_++];
      if (c == '"') break;
      // Bytes from 0x80 up pass this test and are copied as they stand.
      if (static_cast<unsigned char>(c) < 0x20) fail("control character in a string");
      if (c != '\\') {
        put(c);
        continue;
      }
      if (position_ >= text_.size()) fail("unterminated string");
      const char e = text_[position_++];
      switch (e) {
        case '"': put('"'); break;
        case '\\': put('\\'); break;
        case '/': put('/'); break;
        case 'b': put('\b'); break;
        case 'f': put('\f'); break;
        case 'n': put('\n'); break;
        case 'r': put('\r'); break;
        case 't': put('\t'); break;
        case 'u': {
          uint32_t code = hex4();
          // A low half can only follow a high one, so meeting it first is an error.
          if (code >= 0xDC00 && code <= 0xDFFF) fail_lone_surrogate(code);
          if (code >= 0xD800 && code < 0xDC00) {
            if (text_.compare(position_, 2, "\\u") != 0) fail_lone_surrogate(code);
            position_ += 2;
            const uint32_t low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail("bad surrogate pair");
            // Each half carries ten bits. D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          put_utf8(code);
          break;
        }
        default: {
          const unsigned char byte = static_cast<unsigned char>(e);
          if (byte >= 0x80 || byte < 0x20 || byte == 0x7F) fail("bad escape: '\\' before byte " + hex_byte(byte));
          fail(std::string("bad escape '\\") + e + "'");
        }
      }
    }
    const size_t bytes = strings_used_ - start;
    if (bytes > UINT32_MAX) fail("string too long");
    length = static_cast<uint32_t>(bytes);
    // In the counting pass there is no storage to point to, and only the length has meaning.
    if (!storing_) {
      counts_.string_bytes += bytes;
      return nullptr;
    }
    // Strings lie end to end with no terminator, so the pointer is of use only together with the
    // length.
    return strings_->data() + start;
  }

  const std::string& text_;
  DocumentCounts& counts_;
  const bool storing_;
  std::vector<JsonValue>* values_;
  std::vector<JsonMember>* members_;
  std::vector<char>* strings_;
  size_t position_ = 0;
  size_t container_ = 0;
  // The next free slot in each store; blocks are handed out in order and not given back.
  size_t values_used_ = 0;
  size_t members_used_ = 0;
  size_t strings_used_ = 0;
};

// The length of the valid UTF-8 sequence at text[i], or 0.
size_t utf8_sequence(std::string_view text, size_t i) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  uint32_t code = 0;
  // C0 and C1 are left out because they could only encode ASCII in two bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its bytes are read.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  // The lead byte alone does not rule out overlong forms, surrogates or codes past the Unicode
  // range: E0 80 80 decodes to 0 and ED A0 80 to D800.
  if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
      (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
    return 0;
  }
  return length;
}

}  // namespace

std::span<const JsonValue> JsonValue::items() const {
  // Another kind gives an empty span, so callers can loop without testing the kind first.
  if (kind != ARRAY || size == 0) return {};
  return {elements, size};
}

std::span<const JsonMember> JsonValue::members() const {
  if (kind != OBJECT || size == 0) return {};
  return {fields, size};
}

// Searches in document order, so the first of several equal names wins. A value that is not an
// object gives null, and a result points into the document's storage.
const JsonValue* JsonValue::find(std::string_view name) const {
  for (const JsonMember& member : members()) {
    if (member.name == name) return &member.value;
  }
  return nullptr;
}

JsonDocument parse_json(const std::string& text) {
  DocumentCounts counts;
  JsonValue ignored;
  // Syntax errors are thrown from this pass, before any storage is made.
  Parser(text, counts, nullptr, nullptr, nullptr, nullptr).document(ignored);
  JsonDocument document;
  document.values_.resize(counts.items);
  document.members_.resize(counts.members);
  document.strings_.resize(counts.string_bytes);
  Parser(text, counts, &document, &document.values_, &document.members_, &document.strings_)
      .document(document.root_);
  return document;
}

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
          // The inner cast goes through unsigned char because a plain char may be signed.
          std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string printable_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // A control character, 0x7F included, skips the UTF-8 test and is escaped; a newline comes out
    // as \x0A. A backslash in the text is not doubled.
    const size_t sequence = c >= 0x80 ? utf8_sequence(text, i) : 0;
    if (sequence > 0) {
      out.append(text.substr(i, sequence));
      i += sequence;
      continue;
    }
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned>(c));
    out += buffer;
    // Only one byte is passed over, so a valid sequence right after a bad byte is still
    // recognised.
    ++i;
  }
  return out;
}

std::string json_real(float value) {
  // JSON has no notation for infinity or NaN.
  if (!std::isfinite(value)) return "null";
  char buffer[32];
  // Looks for the fewest digits, from 6 up, that read back as the same float; 9 are enough for any
  // finite one. 0.1 stops at 6 digits, while 16777216 needs 8, since 6 would read back as
  // 16777200.
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(value));
    if (std::strtof(buffer, nullptr) == value) break;
  }
  return buffer;
}

}  // namespace silvix
