#include "data/examples_file.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <exception>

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
  // Each file is read once, so that a pipe or FIFO works. Its examples are
  // parsed while its lines are counted; since every line holds one example,
  // the errors are reported as if all files had been counted first: an
  // unopenable file before an empty one, an empty one before any parse error,
  // and in each file only what lies within its counted examples.
  struct FileOutcome {
    int64_t lines = 0;
    // Examples parsed before the end of the file or an error.
    int64_t parsed = 0;
    // The error that ended parsing, if any (in example number `parsed`).
    std::exception_ptr error;
  };
  std::vector<FileOutcome> outcomes(paths.size());
  ExampleSet loaded;
  std::string word;
  int64_t total = 0;
  // Once a file has failed, the later ones are only counted.
  bool failed = false;
  for (size_t f = 0; f < paths.size(); ++f) {
    FileHandle file = open_for_reading(paths[f]);
    TextReader reader(file.get());
    FileOutcome& outcome = outcomes[f];
    while (!failed && !only_space_remains(reader)) {
      if (total + outcome.parsed == INT32_MAX) {
        // More examples than a set can hold: the lines are too many (reported
        // as such below) or these words are left over.
        outcome.error = std::make_exception_ptr(FatalError("", "examples file not in correct format"));
        break;
      }
      try {
        read_example(reader, attributes, loaded.examples.emplace_back(), word);
      } catch (const FatalError&) {
        loaded.examples.pop_back();
        outcome.error = std::current_exception();
        break;
      }
      ++outcome.parsed;
    }
    skip_to_end(reader);
    outcome.lines = lines_read(reader);
    total += outcome.lines;
    // Fewer examples than lines: a blank line; more: words left over, as in
    // two examples on one line. Every word must belong to a counted example.
    if (!failed && !outcome.error && outcome.parsed != outcome.lines) {
      outcome.error = std::make_exception_ptr(FatalError("", "examples file not in correct format"));
    }
    failed = failed || outcome.error != nullptr;
  }
  for (size_t f = 0; f < paths.size(); ++f) {
    if (outcomes[f].lines == 0) fatal_error(format_message("examples file %s is empty", paths[f].c_str()));
  }
  if (total > INT32_MAX) fatal_error("malloc failed");
  for (const FileOutcome& outcome : outcomes) {
    if (!outcome.error) continue;
    // An error past the counted examples stands for the words left over.
    if (outcome.parsed >= outcome.lines) not_in_correct_format();
    std::rethrow_exception(outcome.error);
  }
  loaded.count = static_cast<int32_t>(total);
  examples = std::move(loaded);
}

}  // namespace silvix
