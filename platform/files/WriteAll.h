#pragma once

#include <string_view>

namespace kanvel::files {

// Writes every byte, going on after a short write or an interrupted call. False when the
// descriptor refuses (or takes nothing). Async-signal-safe: the crash handler writes with it.
bool writeAll(int fd, std::string_view bytes);

}  // namespace kanvel::files
