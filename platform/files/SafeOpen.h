#pragma once

#include <filesystem>

namespace kanvel::files {

enum class OpenMode { append, truncate };

// Opens a diagnostic or probe file at a fixed, well-known path (often in /tmp) without following a
// planted symbolic link: O_NOFOLLOW, created with mode 0600, and refused when the existing file is
// not a regular file owned by this user. Answers a file descriptor, or -1 with errno set.
int openPrivateFile(const std::filesystem::path& path, OpenMode mode);

}  // namespace kanvel::files
