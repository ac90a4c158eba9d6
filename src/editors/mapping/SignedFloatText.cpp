/*
 * Turns typed text into floats and floats into text, using std::to_chars and an explicit C locale
 * so that the decimal separator does not follow the process locale.
 */
#include "editors/mapping/SignedFloatText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace kanvel::SignedFloatText {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

locale_t cLocale() {
  // Created on the first call and kept for the life of the process, so parsing a keystroke does
  // not allocate a locale.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return locale;
}

std::string printed(float value, std::chars_format format, int precision) {
  // The longest result, a negative float near 3.4e38 with two decimals, takes 43 characters, so 64
  // are enough.
  std::array<char, 64> buffer{};
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<double>(value), format, precision);
  if (error != std::errc()) return "0";
  return std::string(buffer.data(), end);
}

}  // namespace

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool isUnfinished(std::string_view t) { return t.empty() || t == "-" || t == "." || t == "-."; }

std::optional<float> parse(std::string_view text) {
  std::string number(trimmed(text));
  // strtof consumes nothing from an empty string, which would pass the end check below and read as
  // 0.
  if (number.empty() || isSpace(number.front())) return std::nullopt;
  std::replace(number.begin(), number.end(), ',', '.');
  char* end = nullptr;
  const float value = strtof_l(number.c_str(), &end, cLocale());
  // The whole text must be used up: "1,5" becomes 1.5, but "1,000.5" turns into "1.000.5", stops
  // at the second point and is refused.
  if (end != number.c_str() + number.size()) return std::nullopt;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::string formatG(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return printed(value, std::chars_format::general, 6);
}

std::string formatFixed2(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return printed(value, std::chars_format::fixed, 2);
}

}  // namespace kanvel::SignedFloatText
