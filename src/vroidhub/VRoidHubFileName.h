#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The name of a downloaded model file, made from the model's display name.
namespace kanvel::vroidhub_file_name {

inline constexpr std::size_t kMaxCharacters = 64;
inline constexpr const char* kFallbackName = "vroidhub";

// Blanks trimmed at both ends; every scalar that is not a letter, mark or digit of any script, nor
// "-", "_" or ".", becomes one "_"; then cut to its first 64 user-perceived characters (extended
// grapheme clusters), or "vroidhub" when nothing is left. Invalid UTF-8 counts as one scalar per byte.
std::string sanitize(std::string_view displayName);

// The number of user-perceived characters in valid UTF-8 text.
std::size_t characterCount(std::string_view text);

}  // namespace kanvel::vroidhub_file_name
