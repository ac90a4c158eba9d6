// The log goes through GLib's structured log: G_MESSAGES_DEBUG picks subsystems by their domain,
// KANVEL_LOG sets a threshold of its own, and warnings and errors always show.
#include "platform/log/Log.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

using kanvel::log::domainOf;

// What the probe writes, standard output and error together (GLib sends info and debug lines to
// standard output), run under `environment` (assignments for env(1)).
std::string probeOutput(const std::string& environment) {
  const std::string command = "env -u G_MESSAGES_DEBUG -u KANVEL_LOG " + environment + " '" KANVEL_LOG_PROBE "' 2>&1";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
  ::pclose(pipe);
  return output;
}

bool shows(const std::string& output, const std::string& line) { return output.find(line) != std::string::npos; }

TEST(Log, CategoriesLogUnderTheirSubsystemsDomain) {
  const std::pair<const char*, const char*> cases[] = {
      {"capture", "kanvel-capture"},  {"FaceCVA", "kanvel-tracking"}, {"VRMWebView", "kanvel-stage"},
      {"NDI", "kanvel-video"},        {"vroidhub", "kanvel-vroidhub"}, {"camera-extension", "kanvel-camera-extension"},
      {"SomethingNew", "kanvel-somethingnew"},
  };
  for (const auto& [category, domain] : cases) EXPECT_EQ(domainOf(category), domain) << category;
}

TEST(Log, GLibsRulesDecideWhatShowsUnlessKanvelLogIsSet) {
  struct Case {
    const char* environment;
    bool captureDebug, captureInfo, trackingInfo;
  };
  const Case cases[] = {
      {"", false, false, false},
      {"G_MESSAGES_DEBUG=kanvel-capture", true, true, false},
      {"G_MESSAGES_DEBUG=all", true, true, true},
      {"KANVEL_LOG=info", false, true, true},
      {"KANVEL_LOG=debug", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    const std::string output = probeOutput(c.environment);
    EXPECT_EQ(shows(output, "capture: capture debug line"), c.captureDebug) << output;
    EXPECT_EQ(shows(output, "capture: capture info line"), c.captureInfo) << output;
    EXPECT_EQ(shows(output, "FaceCVA: tracking info line"), c.trackingInfo) << output;
    EXPECT_TRUE(shows(output, "kanvel-tracking-WARNING")) << output;
    EXPECT_TRUE(shows(output, "kanvel-stage-CRITICAL")) << output;
    EXPECT_TRUE(shows(output, "VRMWebView: stage error line")) << output;
  }
  const std::string quiet = probeOutput("KANVEL_LOG=error");
  EXPECT_FALSE(shows(quiet, "tracking warning line")) << quiet;
  EXPECT_TRUE(shows(quiet, "stage error line")) << quiet;
}

}  // namespace
