#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

// The one rule for code the application or its web process opens at run time (the face engine, the
// MediaPipe and NDI runtimes, the web process's extension modules): whoever could replace such a
// file could run their code as this user, so a file is opened only when nobody but root and its
// trusted owner could have put it there or changed it.
namespace kanvel::files {

// Why a path was not trusted.
enum class LibraryRefusal { missing, notARegularFile, untrustedOwner, writableByOthers, notExecutable };

struct LibraryCheck {
  std::optional<LibraryRefusal> refusal;  // none: the path may be opened
  std::filesystem::path realPath;         // accepted only: the path without links, for the loader
  std::filesystem::path offender;         // refused only: the file, folder or link that failed
  bool ok() const { return !refusal; }
  bool operator==(const LibraryCheck&) const = default;
};

// A file the rule kept the application from opening, as the windows name it: what was to be opened,
// and the check that refused it.
struct RefusedFile {
  std::filesystem::path file;
  LibraryCheck check;
  bool operator==(const RefusedFile&) const = default;
};

// Walks `path` from the root folder, following every link: each folder passed through, each link
// and the regular file at the end must belong to root or `trustedOwner`, and no folder or file may
// be writable by its group or by others. A folder with the sticky bit (such as /tmp) may be: others
// can add entries there but cannot rename or remove ours, and the entry below it is checked in turn.
// The loader is then given `realPath`, whose folders nobody else can change.
LibraryCheck checkLibraryFile(const std::filesystem::path& path, uid_t trustedOwner);
LibraryCheck checkLibraryFile(const std::filesystem::path& path);  // trusted: root and this user

// The same for a program the application starts (the camera service): it runs as this user too, so
// it passes the library rule, and it must also be executable by this user.
LibraryCheck checkProgramFile(const std::filesystem::path& path);

// The same for a folder whose every module a loader opens: the folder itself (sticky or not, it must
// not be writable by others) and every entry in it, each a file that passes checkLibraryFile.
LibraryCheck checkLibraryFolder(const std::filesystem::path& folder, uid_t trustedOwner);
LibraryCheck checkLibraryFolder(const std::filesystem::path& folder);

// "writable by other users: /path/of/the/offender" and the like.
std::string describe(const LibraryCheck& check);

// Logs `message` as an error under `category` the first time this process asks, never again: a
// refused library is looked for again on every tracking start, and one line says all there is.
void logOnce(std::string_view category, const std::string& message);

}  // namespace kanvel::files
