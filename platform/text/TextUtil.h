#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Text helpers that never consult the process locale (GTK sets it from the environment, and
// std::tolower or isspace would then treat bytes of a UTF-8 name differently per user).
namespace kanvel::text {

// `text` without leading and trailing ASCII whitespace (space, tab, CR, LF, FF, VT).
std::string_view trimmed(std::string_view text);

// ASCII letters folded to lower case; every other byte, UTF-8 included, left as it is.
std::string asciiLowercased(std::string_view text);

// ASCII letters folded to upper case; every other byte left as it is.
std::string asciiUppercased(std::string_view text);

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b);

// `value` in decimal digits, a minus sign first when negative, never grouped.
std::string decimal(int64_t value);

inline bool isASCIIAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isASCIIAlphanumeric(char c) { return isASCIIAlpha(c) || (c >= '0' && c <= '9'); }

}  // namespace kanvel::text
