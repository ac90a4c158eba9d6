#pragma once

#include <string>
#include <string_view>

// The names the video outputs publish under, as the settings give them.
namespace kanvel::output_names {

// `raw` trimmed of white space and newlines; "kanvel" when nothing is left.
std::string trimmedOrDefault(std::string_view raw);

// The stored text under `key` in the standard settings domain, trimmed; "kanvel" when none.
std::string preferred(const std::string& key);

// Counters are published and logged on the 1st and every 60th frame, refusals on the 1st and every 120th.
inline bool isReportedFrame(int64_t n) { return n == 1 || n % 60 == 0; }
inline bool isReportedRefusal(int64_t n) { return n == 1 || n % 120 == 0; }

}  // namespace kanvel::output_names
