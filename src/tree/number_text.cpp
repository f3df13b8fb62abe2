#include "tree/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/error.h"

namespace silvix {

namespace {

// Magnitudes written in fixed notation; others (and only those) in the
// notation with an exponent.
bool fits_fixed(double value) {
  const double size = std::fabs(value);
  return size == 0.0 || (size >= 1e-5 && size < 1e15);
}

std::string chars(const char* first, const char* last) { return std::string(first, last); }

std::string fixed(double value, int32_t decimals) {
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return format_message("%g", value);
  return chars(buffer, result.ptr);
}

std::string significant(double value, int32_t digits) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
  if (result.ec != std::errc()) return format_message("%g", value);
  return chars(buffer, result.ptr);
}

// "-0" and the like read as the 0 they are.
std::string without_negative_zero(std::string text) {
  if (text.size() > 1 && text[0] == '-' && std::strtod(text.c_str(), nullptr) == 0.0) text.erase(0, 1);
  return text;
}

// The fewest digits of `value` that read back, less the offset, as `stored`.
std::string shortest(double value, float stored) {
  const double offset = value - static_cast<double>(stored);
  if (offset == 0.0 && std::isfinite(stored)) {
    char buffer[64];
    const auto format = fits_fixed(stored) ? std::chars_format::fixed : std::chars_format::general;
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, stored, format);
    if (result.ec == std::errc()) return without_negative_zero(chars(buffer, result.ptr));
  }
  auto reads_back = [&](const std::string& text) {
    return static_cast<float>(std::strtod(text.c_str(), nullptr) - offset) == stored;
  };
  const bool in_fixed = fits_fixed(value);
  for (int32_t digits = in_fixed ? 0 : 1; digits <= 17; ++digits) {
    const std::string text = in_fixed ? fixed(value, digits) : significant(value, digits);
    if (reads_back(text)) return without_negative_zero(text);
  }
  return significant(value, 17);
}

int32_t decimals_of(const std::string& text) {
  const size_t point = text.find('.');
  if (point == std::string::npos) return 0;
  size_t end = point + 1;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  // An exponent makes the decimals of the digits no measure of the number's.
  if (end < text.size()) return 1000;
  return static_cast<int32_t>(end - point - 1);
}

// The text, rounded to at most `decimals` decimals when it has more; a
// nonzero value that would round to 0 keeps that many significant digits.
std::string at_most(const std::string& text, double value, int32_t decimals) {
  if (decimals < 0 || decimals_of(text) <= decimals || !std::isfinite(value)) return text;
  std::string rounded = fixed(value, decimals);
  if (rounded.find('.') != std::string::npos) {
    while (rounded.back() == '0') rounded.pop_back();
    if (rounded.back() == '.') rounded.pop_back();
  }
  rounded = without_negative_zero(rounded);
  if (rounded == "0" && value != 0.0) return significant(value, decimals > 0 ? decimals : 1);
  return rounded;
}

}  // namespace

TreeText tree_text_of(TreeTextStyle style) {
  TreeText text;
  text.style = style;
  return text;
}

std::string threshold_text(double value, float stored, const TreeText& text, const char* classic_format) {
  const std::string written = text.legible() ? shortest(value, stored) : format_message(classic_format, value);
  return at_most(written, value, text.decimals);
}

std::string count_text(double count) {
  if (count == std::floor(count) && std::fabs(count) < 9.0e15) return format_message("%.0f", count);
  if (std::fabs(count) < 0.1) return significant(count, 2);
  return format_message("%.1f", count);
}

}  // namespace silvix
