#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tracking/facetracker/DiagnosticsLogFile.h"
#include "tracking/records/TrackingSnapshot.h"

namespace kanvel {

struct FaceTrackerLogPaths {
  std::filesystem::path timing = "/tmp/oculet-timing.jsonl";
  std::filesystem::path input = "/tmp/oculet-input.jsonl";
  std::filesystem::path head = "/tmp/face-head.jsonl";
};

// The face tracker's always-on diagnostics: three JSON-lines files and a running timing summary in
// the log. Timing and input records are written on the tracker queue, head records on the main
// thread; the two halves share no state, so each file has one writer thread. The files stay open
// between records. Records that cannot be written are dropped: diagnostics never affect tracking.
class FaceTrackerDiagnostics {
 public:
  using Paths = FaceTrackerLogPaths;
  // A file that reaches this size moves to "<name>.1" and starts over empty, so that a long session
  // can fill at most twice this in the temporary folder and still keeps its recent history (an hour
  // of timing records at 30 frames per second is about 12 MB).
  static constexpr uint64_t kDefaultMaximumFileBytes = 32ull * 1024 * 1024;

  struct InputRecord {
    int64_t seedCount = 0;
    int64_t outputDetectedCount = -1;  // -1 without a frame output
    int64_t trackedCount = 0;
    int64_t missedTrackFrames = 0;
    std::string faceSource;
    bool isTracking = false;
  };

  struct Timing {
    double faceKitMs = 0, invokeMs = 0, callbackMs = 0, visionMs = 0, totalMs = 0;
  };

  explicit FaceTrackerDiagnostics(Paths paths = {}, uint64_t maximumFileBytes = kDefaultMaximumFileBytes);

  // Tracker queue. The input record is due on engine frames 1, 31, 61, ...
  bool inputRecordDue() const { return timingSampleCount_ % 30 == 0; }
  void writeInputRecord(const InputRecord& record);
  // Counts the frame, appends its timing record and every 30th frame answers the running averages,
  // which go to the log only while the user has diagnostics on (a line a second is noise otherwise).
  std::optional<std::string> recordTiming(const Timing& timing);
  // Any thread: the "preview.showDiagnostics" setting, read on the tracker queue.
  void setSummaryLogged(bool logged) { summaryLogged_ = logged; }
  int64_t timingSampleCount() const { return timingSampleCount_; }

  // Main thread: the first snapshot, every change of the hold flag and every 5th snapshot.
  void appendHeadLog(const TrackingSnapshot& snapshot);

  // The line formats, exposed for their tests.
  static std::string timingLine(int64_t n, const Timing& timing);
  static std::string inputLine(int64_t n, const InputRecord& record);
  static std::string headLine(int64_t n, const TrackingSnapshot& snapshot);
  static std::string summaryLine(int64_t n, const Timing& sums);

  // Appends one line to a file opened for it alone, as DiagnosticsLogFile appends.
  static bool appendLine(const std::filesystem::path& path, std::string_view line, uint64_t maximumFileBytes);
  static std::filesystem::path rolledOverPath(const std::filesystem::path& path);

 private:
  // Tracker queue.
  DiagnosticsLogFile timingFile_;
  DiagnosticsLogFile inputFile_;
  int64_t timingSampleCount_ = 0;
  Timing sums_;

  // Main thread.
  DiagnosticsLogFile headFile_;
  int64_t headLogCount_ = 0;
  std::optional<bool> lastLoggedHolding_;

  // Written on the main thread, read on the tracker queue.
  std::atomic<bool> summaryLogged_{false};
};

}  // namespace kanvel
