#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

// Copying a user's file into the user folder so that the file it replaces survives any failure.
namespace kanvel::asset_copy {

// Writes `size` bytes to `fd`, answering false (with errno set) when it cannot: the real writer, or a
// test's stand-in for a full disk.
using ChunkWriter = std::function<bool(int fd, const char* bytes, std::size_t size)>;
ChunkWriter systemWriter();

struct CopyOutcome {
  bool ok = false;
  std::string message;  // errno text and path when it failed, for the log
};

// Copies `source` to a temporary file beside `target` (a name that the start-up sweep of stale
// temporary files recognises), flushes it to disk and renames it over `target`. On any failure the
// temporary file is removed and `target` is left exactly as it was.
CopyOutcome copyReplacing(const std::filesystem::path& source, const std::filesystem::path& target,
                          const ChunkWriter& writer);

// The first half of `copyReplacing`, for a caller with more to do before the copy takes the target's
// place: the flushed copy, under a temporary name beside `target`. Nothing is left behind on failure.
struct TemporaryCopy {
  CopyOutcome outcome;
  std::filesystem::path file;  // set when the copy succeeded
};
TemporaryCopy copyBeside(const std::filesystem::path& source, const std::filesystem::path& target,
                         const ChunkWriter& writer);
// The second half: renames `temporary` over `target`, or removes it when that fails.
CopyOutcome replaceWith(const std::filesystem::path& temporary, const std::filesystem::path& target);
// Gives `file` the second name `link` (replacing whatever `link` named) without copying its bytes;
// `file` stays where it is. Fails on a file system without hard links.
CopyOutcome linkReplacing(const std::filesystem::path& file, const std::filesystem::path& link);

// Whether both paths name the same existing file.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace kanvel::asset_copy
