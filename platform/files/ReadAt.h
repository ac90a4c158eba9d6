#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kanvel::files {

// `length` bytes of `fd` from `offset`, going on after a short read or an interrupted call; none when
// the file ends before them or refuses. The descriptor's own position does not move.
std::optional<std::string> readAt(int fd, uint64_t offset, uint64_t length);

}  // namespace kanvel::files
