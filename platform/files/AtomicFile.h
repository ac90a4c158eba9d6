#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kanvel::files {

enum class FileError { none, createDirectoryFailed, openFailed, writeFailed, syncFailed, renameFailed, readFailed, notFound, tooLarge };

struct FileResult {
  FileError error = FileError::none;
  std::string message;  // errno text and path, for logs and error states
  bool ok() const { return error == FileError::none; }
  bool operator==(const FileResult&) const = default;
};

// Replaces `path` with `contents` so that a reader sees either the old or the new file, never a
// partial one: write to a temporary file beside it, fsync, rename over. Creates missing parent folders
// with mode 0700. The file gets `mode`: 0600, the user's alone, for everything the application keeps;
// a document the user exports to a place of their choosing may be given 0644.
FileResult writeAtomically(const std::filesystem::path& path, std::string_view contents, unsigned mode = 0600);

// Reads a whole regular file. A missing file is FileError::notFound; one longer than `maxBytes` is
// FileError::tooLarge and is not read. Anything else in its place (a folder, a device such as
// /dev/zero, a pipe, a link to one) is refused as what it is, without reading from it.
FileResult readWhole(const std::filesystem::path& path, std::string& contents,
                     std::size_t maxBytes = static_cast<std::size_t>(-1));

// What stands at a path in place of a regular file: its kind, and where the path leads when it is a
// symbolic link.
struct NotARegularFile {
  enum class Kind { directory, characterDevice, blockDevice, namedPipe, socket, other };
  Kind kind = Kind::other;
  std::optional<std::filesystem::path> linkTarget;  // "" when the link's end cannot be named
  bool operator==(const NotARegularFile&) const = default;
};
// None when `path` is a regular file (through any links) or is missing.
std::optional<NotARegularFile> lookAtNonRegularFile(const std::filesystem::path& path);

// Why `path` is no regular file, in English ("is a directory", "is a link to /dev/zero, a character
// device, not a regular file"), or "" when it is one or is missing.
std::string whyNotARegularFile(const std::filesystem::path& path);
std::string describe(const NotARegularFile& what);

// Why `path` cannot be read as a regular file, in the words every model and bundle loader uses:
// "there is no such file", "it is a loop of symbolic links", "it cannot be looked at: <reason>" or
// whyNotARegularFile's; none when it is a regular file (which may still refuse to be opened).
std::optional<std::string> whyNoRegularFile(const std::filesystem::path& path);

// A name beside `path` that nothing stands at, "<name>.<why>-<yyyyMMdd-HHmmss>[-N]", or an empty
// path when a hundred are taken.
std::filesystem::path freeNameBeside(const std::filesystem::path& path, std::string_view why);

// Writes `contents` beside `path` as "<name>.<why>-<yyyyMMdd-HHmmss>[-N]", atomically and 0600, so
// that a file can be replaced while what it held stays at hand. Answers the new path, or none.
std::optional<std::filesystem::path> keepCopyAside(const std::filesystem::path& path, std::string_view contents,
                                                   std::string_view why);

// Whether `name` is one of writeAtomically's temporary files: "<file>.tmp-" and six letters or digits.
bool isTemporaryFileName(std::string_view name);

// A write killed half-way leaves its temporary file beside the file, and nothing else would ever remove
// it. Removes, in `folder` and its sub-folders (never through a symbolic link), the regular files with
// a temporary file's name last modified before `staleBefore`, so that a write under way in another
// process is left alone. Answers how many it removed.
int removeStaleTemporaryFiles(const std::filesystem::path& folder, std::filesystem::file_time_type staleBefore);

// removeStaleTemporaryFiles in the configuration and data folders, for files older than a minute; run
// once at start, before anything is written.
void removeOwnStaleTemporaryFiles();

// Moves an unreadable or corrupt file out of the way ("<name>.corrupt-<yyyyMMdd-HHmmss>[-N]") so that
// a fresh file can be written without losing the old one. Answers the new path, or none on failure.
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& path);

}  // namespace kanvel::files
