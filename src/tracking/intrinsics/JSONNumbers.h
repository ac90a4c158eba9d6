#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

// Single-precision values in JSON: written in their shortest form that reads back to the same float,
// read back only when they fit a float. Callers reject non-finite values before writing.
namespace kanvel::intrinsics_json {

nlohmann::json floatNumber(float value);

template <class Json>
std::optional<float> readFloat(const Json& object, const char* key);
template <class Json>
std::optional<int64_t> readInteger(const Json& object, const char* key);

}  // namespace kanvel::intrinsics_json
