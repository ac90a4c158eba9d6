/*
 * Repeats write on the unsent rest of the view until it is empty.
 */
#include "platform/files/WriteAll.h"

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace kanvel::files {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, since retrying it could loop forever.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace kanvel::files
