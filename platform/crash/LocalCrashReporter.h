#pragma once

#include "platform/crash/CrashReporter.h"

#include <map>
#include <mutex>

namespace kanvel::platform::crash {

// Writes a text report into the reports folder when the process dies of a fatal signal (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP; an uncaught exception ends in SIGABRT), then lets the
// signal take its usual course (the previous handler or the default action, so core dumps and
// exit statuses are unchanged). Nothing is sent anywhere.
//
// Only one instance can be armed at a time in a process, since signal handlers are process-wide.
// start, setTag and close are for the main thread; the handler itself runs on whichever thread
// crashed and only uses async-signal-safe calls on state prepared beforehand.
//
// Report files: "crash-<unix seconds>-<pid>[-<n>].txt", mode 0600, lines of "key: value":
// release, process tags, signal, code, address, pid, time, then the return addresses of the
// crashing thread's stack under "frames:", then the process's memory map under "maps:".
class LocalCrashReporter final : public CrashReporter {
 public:
  LocalCrashReporter() = default;
  ~LocalCrashReporter() override;
  LocalCrashReporter(const LocalCrashReporter&) = delete;
  LocalCrashReporter& operator=(const LocalCrashReporter&) = delete;

  // Creates the reports folder (mode 0700) when missing, opens it and arms the handlers. A second
  // start applies the new options to the running reporter. A folder that cannot be opened safely
  // (not a folder, a link, another user's) leaves the reporter off and is logged.
  void start(const ReporterOptions& options) override;
  void setTag(const std::string& key, const std::string& value) override;
  // Disarms the handlers (the previous ones come back) and closes the folder.
  void close() override;

  bool isArmed() const;

 private:
  void publishHeader();

  mutable std::mutex mutex_;
  bool armed_ = false;
  ReporterOptions options_;
  std::map<std::string, std::string> tags_;
};

}  // namespace kanvel::platform::crash
