#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace kanvel {

// The hand tracker's JSON-lines timing log, one line per processed frame. The file has a fixed,
// well-known name in the temporary folder, so it is opened without following links, created
// private to this user and refused when another user owns it. It stays open between lines, so a
// frame costs one write; it is opened again after a failed write and after `close`. Write failures
// are ignored: the log never affects tracking. One writer thread.
class HandTimingLog {
 public:
  static constexpr const char* kDefaultPath = "/tmp/hand-timing.jsonl";
  // A line that would take the file past this starts it over, so an always-on log cannot fill the
  // temporary folder (an hour at 30 frames per second is about 20 MB).
  static constexpr uint64_t kDefaultMaximumFileBytes = 32ull * 1024 * 1024;

  struct Record {
    int64_t n = 0;
    double poseMs = 0, cropMs = 0, fullMs = 0, wallMs = 0, gapMs = 0;
    int64_t rawHands = 0;
    int64_t publishedHands = 0;
    bool operator==(const Record&) const = default;
  };

  explicit HandTimingLog(std::filesystem::path path = kDefaultPath, uint64_t maximumFileBytes = kDefaultMaximumFileBytes);
  ~HandTimingLog();
  HandTimingLog(const HandTimingLog&) = delete;
  HandTimingLog& operator=(const HandTimingLog&) = delete;

  bool append(const Record& record);
  void close();
  const std::filesystem::path& path() const { return path_; }

  // Keys in a fixed order, every time with two decimals, whatever the process locale.
  static std::string line(const Record& record);

 private:
  bool ensureOpen();

  std::filesystem::path path_;
  uint64_t maximumFileBytes_;
  int fd_ = -1;
};

}  // namespace kanvel
