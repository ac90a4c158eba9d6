/*
 * Builds each record's JSON line by hand and appends it through a descriptor that is opened on
 * first use. The text is formatted first, then the file is opened, its size checked and the line
 * written. A failed truncation or write closes the descriptor, so the next call begins by opening
 * the file again.
 */
#include "tracking/hands/HandTimingLog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <string_view>

#include "platform/files/SafeOpen.h"
#include "platform/files/WriteAll.h"

namespace kanvel {

namespace {

void appendNumber(std::string& out, double value) {
  // JSON has no NaN or infinity, so null keeps the line parseable.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  out.append(buffer, result.ptr);
}

void appendInteger(std::string& out, int64_t value) {
  // The longest int64_t takes 20 characters with its minus sign, so the conversion always fits.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

}  // namespace

HandTimingLog::HandTimingLog(std::filesystem::path path, uint64_t maximumFileBytes)
    : path_(std::move(path)), maximumFileBytes_(maximumFileBytes) {}

std::string HandTimingLog::line(const Record& r) {
  std::string out = "{\"n\":";
  appendInteger(out, r.n);
  out += ",\"backend\":\"mediapipe\"";
  // inferMs is derived here: pose 4, crop 3 and full 2 give 9.00.
  const std::pair<const char*, double> timings[] = {{"poseMs", r.poseMs}, {"cropMs", r.cropMs},
                                                    {"fullMs", r.fullMs}, {"inferMs", r.poseMs + r.cropMs + r.fullMs},
                                                    {"wallMs", r.wallMs}, {"gapMs", r.gapMs}};
  for (const auto& [key, value] : timings) {
    out += ",\"";
    out += key;
    out += "\":";
    appendNumber(out, value);
  }
  out += ",\"rawHands\":";
  appendInteger(out, r.rawHands);
  out += ",\"publishedHands\":";
  appendInteger(out, r.publishedHands);
  out += "}\n";
  return out;
}

HandTimingLog::~HandTimingLog() { close(); }

void HandTimingLog::close() {
  // -1 marks a closed log, so closing twice does nothing.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool HandTimingLog::ensureOpen() {
  if (fd_ < 0) fd_ = files::openPrivateFile(path_, files::OpenMode::append);
  return fd_ >= 0;
}

bool HandTimingLog::append(const Record& record) {
  const std::string text = line(record);
  if (!ensureOpen()) return false;
  // The size is asked each time rather than counted, so a file emptied by hand is seen as empty.
  struct stat status {};
  // With a limit of 100, a 90-byte file and a 20-byte line make 110, so the file is emptied first;
  // exactly 100 is kept. An empty file skips truncation, so even an overlong line is written.
  if (::fstat(fd_, &status) == 0 && status.st_size > 0 &&
      static_cast<uint64_t>(status.st_size) + text.size() > maximumFileBytes_ && ::ftruncate(fd_, 0) != 0) {
    close();
    return false;
  }
  if (files::writeAll(fd_, text)) return true;
  close();  // opened afresh for the next line
  return false;
}

}  // namespace kanvel
