#include "platform/files/ReadAt.h"

#include <cerrno>
#include <cstddef>
#include <sys/types.h>
#include <unistd.h>

namespace kanvel::files {

std::optional<std::string> readAt(int fd, uint64_t offset, uint64_t length) {
  std::string bytes(length, '\0');
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

}  // namespace kanvel::files
