#include "data/examples_file.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>

#include "core/error.h"
#include "data/text_reader.h"

namespace silvix {

namespace {

[[noreturn]] void not_in_correct_format() { fatal_error("examples file not in correct format"); }

[[noreturn]] void not_a_valid_value(const std::string& word, const Attribute& attribute) {
  fatal_error(format_message("bad examples file -- %s not a valid value for %s", word.c_str(),
                             attribute.name.c_str()));
}

// True when the word starts with a number in decimal notation: an optional
// sign, then a digit or a decimal point followed by a digit.
bool has_leading_number(const std::string& word) {
  size_t i = 0;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
  if (i < word.size() && word[i] >= '0' && word[i] <= '9') return true;
  return i + 1 < word.size() && word[i] == '.' && word[i + 1] >= '0' && word[i + 1] <= '9';
}

// One entry of a vector class value: a word that is not a number gives 0.0.
// A number beyond the 32-bit range (or inf, nan) ends the load.
float vector_entry(const std::string& word) {
  const double value = std::strtod(word.c_str(), nullptr);
  if (!(std::fabs(value) <= FLT_MAX)) not_in_correct_format();
  return static_cast<float>(value);
}

// Reads one example's words into `example`. `word` is scratch space.
void read_example(TextReader& reader, const AttributeSet& attributes, Example& example,
                  std::string& word) {
  if (!next_word(reader, word)) not_in_correct_format();
  example.name = word;
  example.oracle_pending = 1;
  example.values.resize(static_cast<size_t>(attributes.count));
  for (int32_t j = 0; j < attributes.count; ++j) {
    const Attribute& attribute = attributes.attributes[j];
    AttributeValue& value = example.values[j];
    if (!next_word(reader, word)) not_in_correct_format();
    if (word == "?") {
      if (j == attributes.class_index) fatal_error("class attribute cannot have missing values");
      value.missing = 1;
      continue;
    }
    value.missing = 0;
    switch (attribute.type) {
      case ATTR_REAL: {
        float real = 0.0f;
        if (parse_leading_real(word, real) == 0 || !std::isfinite(real)) not_in_correct_format();
        value.real = real;
        break;
      }
      case ATTR_BOOLEAN: {
        const int32_t index = parse_boolean(word);
        if (index < 0) not_a_valid_value(word, attribute);
        value.index = index;
        break;
      }
      case ATTR_NOMINAL: {
        const int32_t index = find_value(word, attribute);
        if (index < 0) not_a_valid_value(word, attribute);
        value.index = index;
        break;
      }
      case ATTR_VECTOR: {
        example.class_vector.resize(static_cast<size_t>(attributes.class_count));
        example.class_vector[0] = vector_entry(word);
        for (int32_t c = 1; c < attributes.class_count; ++c) {
          if (!next_word(reader, word)) not_in_correct_format();
          example.class_vector[c] = vector_entry(word);
        }
        value.index = 0;
        break;
      }
    }
  }
}

}  // namespace

int32_t parse_boolean(const std::string& word) {
  char* end = nullptr;
  const long leading = std::strtol(word.c_str(), &end, 10);
  const bool has_integer = end != word.c_str();
  if (equal_ignoring_case(word, "true") || equal_ignoring_case(word, "t") ||
      (has_integer && leading == 1)) {
    return 1;
  }
  if (equal_ignoring_case(word, "false") || equal_ignoring_case(word, "f")) return 0;
  if (equal_ignoring_case(word, "yes") || equal_ignoring_case(word, "y")) return 1;
  if (equal_ignoring_case(word, "no") || equal_ignoring_case(word, "n")) return 0;
  if (has_integer && leading != 0) return -1;
  // What remains is a number whose leading integer is 0 (or absent, as in
  // ".5"), which reads as false, or a word that is no boolean at all.
  return has_leading_number(word) ? 0 : -1;
}

int32_t find_value(std::string_view word, const Attribute& attribute) {
  const int32_t count = static_cast<int32_t>(attribute.value_names.size());
  for (int32_t i = 0; i < count; ++i) {
    if (equal_ignoring_case(attribute.value_names[i], word)) return i;
  }
  return -1;
}

void load_examples(const std::vector<std::string>& paths, const AttributeSet& attributes,
                   ExampleSet& examples) {
  // Count every file first, so that an unreadable file is reported before an
  // empty one and the array is allocated once.
  std::vector<int64_t> total_after;
  total_after.reserve(paths.size());
  int64_t total = 0;
  for (const std::string& path : paths) {
    FileHandle file = open_for_reading(path);
    total += count_lines(file.get());
    total_after.push_back(total);
  }
  for (size_t f = 0; f < paths.size(); ++f) {
    const int64_t before = f == 0 ? 0 : total_after[f - 1];
    if (total_after[f] == before) {
      fatal_error(format_message("examples file %s is empty", paths[f].c_str()));
    }
  }
  if (total > INT32_MAX) fatal_error("malloc failed");

  ExampleSet loaded;
  try {
    loaded.examples.reserve(static_cast<size_t>(total));
  } catch (const std::bad_alloc&) {
    // The line count only bounds the examples (a file of blank lines fails on
    // its first); without the reservation the array grows as they are read.
  }

  std::string word;
  int64_t k = 0;
  for (size_t f = 0; f < paths.size(); ++f) {
    FileHandle file = open_for_reading(paths[f]);
    TextReader reader(file.get());
    for (; k < total_after[f]; ++k) {
      read_example(reader, attributes, loaded.examples.emplace_back(), word);
    }
    // Every word must belong to a counted example: words left over (two
    // examples on one line) would otherwise be lost without notice.
    if (!only_space_remains(reader)) not_in_correct_format();
  }
  loaded.count = static_cast<int32_t>(total);
  examples = std::move(loaded);
}

}  // namespace silvix
