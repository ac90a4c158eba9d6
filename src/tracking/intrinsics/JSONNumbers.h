#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

// Single-precision values and integers read from JSON, read back only when they fit their type.
namespace kanvel::intrinsics_json {

template <class Json>
std::optional<float> readFloat(const Json& object, const char* key);
template <class Json>
std::optional<int64_t> readInteger(const Json& object, const char* key);

}  // namespace kanvel::intrinsics_json
