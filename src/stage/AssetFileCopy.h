#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// Copying a user's file into the user folder so that the file it replaces survives any failure.
namespace kanvel::asset_copy {

// Writes `size` bytes to `fd`, answering false (with errno set) when it cannot: the real writer, or a
// test's stand-in for a full disk.
using ChunkWriter = std::function<bool(int fd, const char* bytes, std::size_t size)>;
ChunkWriter systemWriter();

// The steps by which an install changes the user folder and the settings, each announced before it
// is taken. The copy's own writes go through the ChunkWriter.
enum class InstallStep {
  checkCopy,    // the complete copy, under its temporary name, is checked again
  writeKeys,    // one write of the settings keys
  keepFile,     // a second name for a file that is about to be replaced (previous.vrm, a backup)
  replaceFile,  // a rename over the file the page loads
  removeFile,   // a file is removed
};
// Answers whether a step may go ahead: false makes it fail as a full or broken disk would. A test's
// gate may also stop the install there for good, as a kill would.
using StepGate = std::function<bool(InstallStep step, const std::filesystem::path& file)>;
StepGate openGate();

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
// The source is opened without waiting (a pipe would otherwise block until a writer comes) and must
// be a regular file; with `sizeLimit`, a source that has grown past it since it was checked fails.
TemporaryCopy copyBeside(const std::filesystem::path& source, const std::filesystem::path& target,
                         const ChunkWriter& writer, std::optional<uint64_t> sizeLimit = std::nullopt);
// The second half: renames `temporary` over `target`, or removes it when that fails.
CopyOutcome replaceWith(const std::filesystem::path& temporary, const std::filesystem::path& target);
// Gives `file` the second name `link` (replacing whatever `link` named) without copying its bytes;
// `file` stays where it is. Fails on a file system without hard links.
CopyOutcome linkReplacing(const std::filesystem::path& file, const std::filesystem::path& link);

// Gives `file` a second, fresh temporary name beside it and answers that name (none on failure).
std::optional<std::filesystem::path> linkBeside(const std::filesystem::path& file);

// Whether both paths name the same existing file.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// What tells one file from every other on this machine while it exists, whatever its name: device,
// inode and size, as text ("" for no file). A rename keeps it, so a record of a copy's identity says
// afterwards whether the rename that installs it took place.
std::string fileIdentity(const std::filesystem::path& file);

// Removes, in `folder` only (not its sub-folders), every regular file with a temporary file's name,
// however new: for a folder that only this single-instance application writes, at its start, when no
// write of its own can be under way. Answers how many it removed.
int removeTemporaries(const std::filesystem::path& folder);

}  // namespace kanvel::asset_copy
