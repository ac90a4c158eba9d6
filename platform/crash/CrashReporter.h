#pragma once

#include <filesystem>
#include <string>

namespace kanvel::platform::crash {

// What a crash reporter is started with. The endpoint is kept for a reporter that uploads; the
// local reporter of this build never opens a network connection and ignores it.
struct ReporterOptions {
  std::string endpoint;
  bool sendDefaultPersonalData = false;
  bool autoSessionTracking = false;
  double tracesSampleRate = 0.0;
  bool appHangTracking = false;
  std::string releaseName;
  bool debug = false;
  std::filesystem::path reportsDirectory;  // where reports are written
  bool operator==(const ReporterOptions&) const = default;
};

// The calls the application makes of a crash reporter. Nothing is read back: start and close
// report nothing, and a tag set while the reporter is not running is dropped.
class CrashReporter {
 public:
  virtual ~CrashReporter() = default;
  virtual void start(const ReporterOptions& options) = 0;
  virtual void setTag(const std::string& key, const std::string& value) = 0;
  virtual void close() = 0;
};

// The process's reporter: LocalCrashReporter (LocalCrashReporter.h).
CrashReporter& processCrashReporter();

}  // namespace kanvel::platform::crash
