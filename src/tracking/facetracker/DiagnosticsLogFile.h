#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace kanvel {

// One JSON-lines diagnostics file, kept open between records so that a record a frame costs one
// write, not an open, a check and a close. It is opened safely (no planted link is followed, the
// file is private to this user, another user's file is refused) on the first record and again
// after a failed write or a roll-over. A line that would take the file past the cap first moves
// the file to "<name>.1". One writer thread per file.
class DiagnosticsLogFile {
 public:
  // Answers a file descriptor opened for appending, or -1.
  using Opener = std::function<int(const std::filesystem::path&)>;

  DiagnosticsLogFile(std::filesystem::path path, uint64_t maximumFileBytes, Opener opener = {});
  ~DiagnosticsLogFile();
  DiagnosticsLogFile(const DiagnosticsLogFile&) = delete;
  DiagnosticsLogFile& operator=(const DiagnosticsLogFile&) = delete;

  bool append(std::string_view line);

  static std::filesystem::path rolledOverPath(const std::filesystem::path& path);

 private:
  bool ensureOpen();
  bool makeRoomFor(size_t bytes);
  void close();

  std::filesystem::path path_;
  uint64_t maximumFileBytes_;
  Opener opener_;
  int fd_ = -1;
  uint64_t size_ = 0;  // bytes in the open file, counted from its size at opening
};

}  // namespace kanvel
