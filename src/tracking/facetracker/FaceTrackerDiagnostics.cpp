#include "tracking/facetracker/FaceTrackerDiagnostics.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/log/Log.h"
#include "platform/text/JSONText.h"
#include "tracking/records/FaceKitBlendshapeUtil.h"

namespace kanvel {

namespace {

constexpr const char* kLogCategory = "facetracker";

// Fixed-point with the C locale's decimal point whatever the process locale; a non-finite value is
// written as null, which keeps the line valid JSON.
void appendFixed(std::string& out, double value, int decimals) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  out.append(buffer, result.ptr);
}

void appendInteger(std::string& out, int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// Texts are escaped as JSON requires, so that a status carrying a backslash or a control character
// cannot break the line.
void appendText(std::string& out, std::string_view text) { json_text::appendQuoted(out, text); }

class Line {
 public:
  Line() { text_ = "{"; }
  Line& integer(const char* key, int64_t value) { return put(key, [&] { appendInteger(text_, value); }); }
  Line& fixed(const char* key, double value, int decimals) { return put(key, [&] { appendFixed(text_, value, decimals); }); }
  Line& boolean(const char* key, bool value) { return put(key, [&] { text_ += value ? "true" : "false"; }); }
  Line& text(const char* key, std::string_view value) { return put(key, [&] { appendText(text_, value); }); }
  std::string finish() { return text_ + "}\n"; }

 private:
  template <class F>
  Line& put(const char* key, F value) {
    if (text_.size() > 1) text_ += ',';
    appendText(text_, key);
    text_ += ':';
    value();
    return *this;
  }
  std::string text_;
};


}  // namespace

FaceTrackerDiagnostics::FaceTrackerDiagnostics(Paths paths, uint64_t maximumFileBytes)
    : timingFile_(paths.timing, maximumFileBytes),
      inputFile_(paths.input, maximumFileBytes),
      headFile_(paths.head, maximumFileBytes) {}

std::filesystem::path FaceTrackerDiagnostics::rolledOverPath(const std::filesystem::path& path) {
  return DiagnosticsLogFile::rolledOverPath(path);
}

bool FaceTrackerDiagnostics::appendLine(const std::filesystem::path& path, std::string_view line,
                                        uint64_t maximumFileBytes) {
  return DiagnosticsLogFile(path, maximumFileBytes).append(line);
}

std::string FaceTrackerDiagnostics::timingLine(int64_t n, const Timing& timing) {
  return Line()
      .integer("n", n)
      .fixed("faceKit", timing.faceKitMs, 2)
      .fixed("invoke", timing.invokeMs, 2)
      .fixed("callback", timing.callbackMs, 2)
      .fixed("vision", timing.visionMs, 2)
      .fixed("total", timing.totalMs, 2)
      .finish();
}

std::string FaceTrackerDiagnostics::inputLine(int64_t n, const InputRecord& record) {
  return Line()
      .integer("n", n)
      .integer("in", record.seedCount)
      .integer("outDet", record.outputDetectedCount)
      .integer("tracked", record.trackedCount)
      .integer("miss", record.missedTrackFrames)
      .text("src", record.faceSource)
      .boolean("isTracking", record.isTracking)
      .finish();
}

std::string FaceTrackerDiagnostics::headLine(int64_t n, const TrackingSnapshot& snapshot) {
  FaceKitBlendshapeUtil::YawPitchRoll matrixAngles;
  const bool identity = TrackingSnapshot::isApproxIdentityRotation(snapshot.poseRotation, 0.001f);
  if (snapshot.poseRotation.size() > 8 && !identity) {
    matrixAngles = FaceKitBlendshapeUtil::eulerYXZ(
        FaceKitBlendshapeUtil::quaternion(FaceKitBlendshapeUtil::rotationMatrix(snapshot.poseRotation)));
  }
  std::string status = snapshot.status;
  std::replace(status.begin(), status.end(), '"', '\'');
  return Line()
      .integer("n", n)
      .boolean("tracked", snapshot.trackedFaceCount > 0)
      .boolean("holding", snapshot.isHoldingLastFrame)
      .text("src", snapshot.faceSource)
      .fixed("yaw", snapshot.angleYaw, 3)
      .fixed("pitch", snapshot.anglePitch, 3)
      .fixed("roll", snapshot.angleRoll, 3)
      .fixed("myaw", matrixAngles.yaw, 3)
      .fixed("mpitch", matrixAngles.pitch, 3)
      .fixed("mroll", matrixAngles.roll, 3)
      .boolean("ident", identity)
      .fixed("conf", snapshot.confidence, 3)
      .text("status", status)
      .finish();
}

std::string FaceTrackerDiagnostics::summaryLine(int64_t n, const Timing& sums) {
  const double count = static_cast<double>(n);
  const double total = sums.totalMs / count;
  std::string line = "kanvel timing avg n=";
  appendInteger(line, n);
  line += " faceKit=";
  appendFixed(line, sums.faceKitMs / count, 1);
  line += "ms (invoke=";
  appendFixed(line, sums.invokeMs / count, 1);
  line += " callback=";
  appendFixed(line, sums.callbackMs / count, 1);
  line += ") vision=";
  appendFixed(line, sums.visionMs / count, 1);
  line += " total=";
  appendFixed(line, total, 1);
  line += " \u2192 ~";
  appendFixed(line, 1000.0 / std::max(total, 1.0), 0);
  line += "fps";
  return line;
}

void FaceTrackerDiagnostics::writeInputRecord(const InputRecord& record) {
  inputFile_.append(inputLine(timingSampleCount_ + 1, record));
}

std::optional<std::string> FaceTrackerDiagnostics::recordTiming(const Timing& timing) {
  ++timingSampleCount_;
  sums_.faceKitMs += timing.faceKitMs;
  sums_.invokeMs += timing.invokeMs;
  sums_.callbackMs += timing.callbackMs;
  sums_.visionMs += timing.visionMs;
  sums_.totalMs += timing.totalMs;
  timingFile_.append(timingLine(timingSampleCount_, timing));
  if (timingSampleCount_ % 30 != 0) return std::nullopt;
  auto summary = summaryLine(timingSampleCount_, sums_);
  if (summaryLogged_) log::info(kLogCategory, summary);
  return summary;
}

void FaceTrackerDiagnostics::appendHeadLog(const TrackingSnapshot& snapshot) {
  ++headLogCount_;
  const auto previous = lastLoggedHolding_;
  lastLoggedHolding_ = snapshot.isHoldingLastFrame;
  if (previous && *previous == snapshot.isHoldingLastFrame && headLogCount_ % 5 != 0) return;
  headFile_.append(headLine(headLogCount_, snapshot));
}

}  // namespace kanvel
