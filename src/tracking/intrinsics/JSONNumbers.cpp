/*
 * Reads one number from a JSON object, giving no value where the key is absent, the type is wrong
 * or the number does not fit, so callers need no exception handling.
 */
#include "tracking/intrinsics/JSONNumbers.h"

#include <cmath>
#include <limits>

namespace kanvel::intrinsics_json {

template <class Json>
std::optional<float> readFloat(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  const double value = found->template get<double>();
  // Checked before narrowing: 1e39 is a finite double, but it lies beyond the float range and the
  // cast would be undefined.
  if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) return std::nullopt;
  return static_cast<float>(value);
}

template <class Json>
std::optional<int64_t> readInteger(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  // Integers above INT64_MAX are held unsigned; 9223372036854775808 would otherwise come back
  // negative.
  if (found->is_number_unsigned() && found->template get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return found->template get<int64_t>();
}

// The template bodies live in this source file, so another Json type needs its own instantiation
// here to link.
template std::optional<float> readFloat(const nlohmann::json&, const char*);
template std::optional<int64_t> readInteger(const nlohmann::json&, const char*);

}  // namespace kanvel::intrinsics_json
