#include "data/attribute_file.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/error.h"
#include "data/text_reader.h"

namespace silvix {

namespace {

// Largest number of value names of a nominal or vector attribute.
constexpr int32_t kMaxValueCount = 256;

[[noreturn]] void not_in_correct_format(const std::string& path) {
  fatal_error(format_message("file %s is not in correct format", path.c_str()));
}

// The name with ASCII capitals made small, the case that names ignore.
std::string lowercase_ascii(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool is_blank_text(const std::string& text) {
  for (char c : text) {
    if (!is_space(c)) return false;
  }
  return true;
}

// Reads the value list that follows a nominal or vector attribute's letter.
void read_value_names(TextReader& reader, Attribute& attribute) {
  std::string line;
  read_rest_of_line(reader, line);
  std::vector<std::string> names = split_words(line);
  if (names.size() < 2) {
    fatal_error(format_message("bad attribute %s (nominal attributes must have >= 2 values)",
                               attribute.name.c_str()));
  }
  if (names.size() > static_cast<size_t>(kMaxValueCount)) {
    fatal_error(format_message("attribute has too many values; the current limit is %d values",
                               kMaxValueCount));
  }
  attribute.value_count = static_cast<int32_t>(names.size());
  attribute.value_names = std::move(names);
}

}  // namespace

int32_t attribute_type_from_letter(char letter) {
  switch (letter) {
    case 'N':
    case 'n':
      return ATTR_NOMINAL;
    case 'R':
    case 'r':
      return ATTR_REAL;
    case 'B':
    case 'b':
      return ATTR_BOOLEAN;
    case 'V':
    case 'v':
      return ATTR_VECTOR;
    default:
      return -1;
  }
}

int32_t find_attribute(std::string_view name, const AttributeSet& attributes, int32_t n) {
  const int32_t limit = std::min<int32_t>(n, static_cast<int32_t>(attributes.attributes.size()));
  for (int32_t i = 0; i < limit; ++i) {
    if (equal_ignoring_case(attributes.attributes[i].name, name)) return i;
  }
  return -1;
}

void load_attributes(const std::string& path, AttributeSet& attributes) {
  // The file is read once: held in memory whole, its lines are counted before
  // it is parsed.
  FileHandle file = open_for_reading(path);
  TextReader reader(file.get());
  buffer_whole_stream(reader);
  const int64_t lines = lines_read(reader);
  if (lines < 2) fatal_error("attribute file must specify at least 2 attributes");
  if (lines > INT32_MAX) fatal_error("malloc failed");

  AttributeSet loaded;
  loaded.count = static_cast<int32_t>(lines);
  loaded.class_index = loaded.count - 1;
  // The line count only bounds the attributes: a file of blank lines fails on
  // its first, so the array grows as attributes are read.
  loaded.attributes.reserve(static_cast<size_t>(std::min<int64_t>(lines, 4096)));

  // The names read so far, without regard to case: one lookup per name.
  std::unordered_set<std::string> names_seen;
  std::string name;
  std::string rest;
  for (int32_t i = 0; i < loaded.count; ++i) {
    if (!next_word(reader, name)) not_in_correct_format(path);
    if (peek_after_space(reader) == EOF) not_in_correct_format(path);
    const char letter = static_cast<char>(next_char(reader));

    if (!names_seen.insert(lowercase_ascii(name)).second) {
      fatal_error(format_message("attribute name %s used more than once", name.c_str()));
    }
    const int32_t type = attribute_type_from_letter(letter);
    if (type < 0) fatal_error(format_message("`%c` is not a valid attribute type", letter));
    if (type == ATTR_VECTOR && i != loaded.class_index) {
      fatal_error("only the class attribute can have type = vector");
    }

    Attribute& attribute = loaded.attributes.emplace_back();
    attribute.type = static_cast<AttributeType>(type);
    attribute.name = name;
    switch (attribute.type) {
      case ATTR_NOMINAL:
      case ATTR_VECTOR:
        read_value_names(reader, attribute);
        break;
      case ATTR_REAL:
      case ATTR_BOOLEAN:
        // The letter ends the line: anything after it would otherwise be
        // taken for the next attribute.
        read_rest_of_line(reader, rest);
        if (!is_blank_text(rest)) not_in_correct_format(path);
        attribute.value_count = attribute.type == ATTR_REAL ? 1 : 2;
        if (attribute.type == ATTR_REAL) attribute.range = AttributeRange{0.0f, 1.0f};
        break;
    }
  }

  const Attribute& class_attribute = loaded.attributes[loaded.class_index];
  switch (class_attribute.type) {
    case ATTR_NOMINAL:
    case ATTR_VECTOR:
      loaded.class_count = class_attribute.value_count;
      break;
    case ATTR_BOOLEAN:
      loaded.class_count = 2;
      break;
    case ATTR_REAL:
      fatal_error("the class attribute must be boolean, nominal or vector");
  }

  attributes = std::move(loaded);
}

}  // namespace silvix
