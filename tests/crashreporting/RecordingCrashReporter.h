#pragma once

#include "platform/crash/CrashReporter.h"

#include <string>
#include <vector>

namespace kanvel::testing {

// Records the calls made of a crash reporter as short lines ("start host-like", "tag process=host",
// "close"), keeping the last start options for closer checks.
class RecordingCrashReporter final : public platform::crash::CrashReporter {
 public:
  void start(const platform::crash::ReporterOptions& options) override {
    lastOptions = options;
    ++starts;
    events.push_back("start " + options.releaseName);
  }
  void setTag(const std::string& key, const std::string& value) override { events.push_back("tag " + key + "=" + value); }
  void close() override {
    ++closes;
    events.push_back("close");
  }

  std::vector<std::string> takeEvents() {
    auto taken = std::move(events);
    events.clear();
    return taken;
  }

  std::vector<std::string> events;
  platform::crash::ReporterOptions lastOptions;
  int starts = 0;
  int closes = 0;
};

}  // namespace kanvel::testing
