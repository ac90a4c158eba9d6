#pragma once

#include <cstdint>
#include <string_view>

namespace kanvel::updates {

// A build number as a signed integer: digits with an optional leading "+" or "-". A dotted number
// ("12.3.4") counts by its leading integer, so a build that writes its number with a patch level is
// still ordered by it instead of reading as 0. Empty text, blanks, anything else and overflow read as 0.
int64_t parseBuildNumber(std::string_view text);

}  // namespace kanvel::updates
