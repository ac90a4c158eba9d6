#include "platform/text/JSONNumbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace kanvel::json_text {
namespace {

double shortestWidening(float value) {
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  double shortest = 0;
  const auto read = std::from_chars(buffer, written.ptr, shortest);
  // The shortest decimal form read as a double nearly always narrows back to the same float; when
  // the double rounding lands elsewhere, the exact widening is written instead.
  if (read.ec == std::errc() && static_cast<float>(shortest) == value) return shortest;
  return static_cast<double>(value);
}

}  // namespace

nlohmann::json floatNumber(float value, WholeFloat whole) {
  if (!std::isfinite(value)) return nullptr;
  const double widened = shortestWidening(value);
  if (whole == WholeFloat::asInteger && widened == std::floor(widened) && std::fabs(widened) < 1e15) {
    return static_cast<int64_t>(widened);
  }
  return widened;
}

}  // namespace kanvel::json_text
