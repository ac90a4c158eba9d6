/*
 * Drives the crash-reporting opt-in through tables of steps and checks, after each one, the calls
 * the reporter received, the state the object reports and the copy of the choice kept in the
 * suite. The steps of a case share one object, so each builds on the state the step before it
 * left. Every case gets its own scratch directory and a recording reporter, which keeps cases
 * apart. A suite that is missing must not stop the choice from taking effect in this process.
 */
#include "crashreporting/RecordingCrashReporter.h"
#include "crashreporting/ScratchDirectory.h"
#include "settings/CrashReporting.h"

#include <gtest/gtest.h>

namespace kanvel {
namespace {

using Strings = std::vector<std::string>;

constexpr const char* kSuite = "Q4WXH27LBN.group.com.tessaforge.kanvel";
constexpr const char* kStart = "start kanvel@1.2.0+42";
// Searched for in captured stderr, so it must match the logged text to the letter.
constexpr const char* kUnavailable = "CrashReporting: App Group defaults unavailable; extension will not see opt-in";

// The reporter's calls are compared whole and in order, so an empty list means the reporter must
// not be touched at all.
struct Step {
  bool optIn;
  std::optional<AppUseMode> mode;
  Strings reporterCalls;
  bool startedAfter;
  std::string logLine;  // must appear; empty: nothing required
};

struct Case {
  const char* name;
  bool suiteAvailable;
  std::vector<Step> steps;
};

// GoogleTest finds this overload by the argument's namespace and prints the name instead of raw
// bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CrashReportingTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    // The counter separates the tests of one process; remove_all clears what an earlier run stored
    // under the same number.
    directory = testing::scratchDirectory() / ("opt-in-" + std::to_string(counter++));
    std::filesystem::remove_all(directory);
    environment.configDirectory = directory;
    environment.reporter = &reporter;
    environment.bundle = CrashReportingBootstrap::BundleInfo{"1.2.0", "42", std::nullopt};
  }

  // Reads the choice through a separate domain on the same directory. An empty result never equals
  // a step's optIn, so a choice that was not stored fails the check.
  std::optional<bool> mirrored() const {
    platform::DefaultsDomain suite(kSuite, directory);
    return suite.boolean(CrashReportingBootstrap::kOptInKey);
  }

  static inline int counter = 0;
  std::filesystem::path directory;
  testing::RecordingCrashReporter reporter;
  CrashReportingBootstrap::Environment environment;
};

TEST_P(CrashReportingTest, FollowsTheStateTable) {
  const auto& c = GetParam();
  const bool available = c.suiteAvailable;
  environment.hasContainer = [available](const std::string&) { return available; };
  CrashReporting crashReporting(environment);
  EXPECT_FALSE(crashReporting.isSDKStarted());

  for (size_t i = 0; i < c.steps.size(); ++i) {
    const auto& step = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i + 1));
    ::testing::internal::CaptureStderr();
    crashReporting.apply(step.optIn, step.mode);
    const auto log = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(reporter.takeEvents(), step.reporterCalls);
    EXPECT_EQ(crashReporting.isOptedIn(), step.optIn);
    EXPECT_EQ(crashReporting.isSDKStarted(), step.startedAfter);
    if (!step.logLine.empty()) {
      EXPECT_NE(log.find(step.logLine), std::string::npos) << log;
    }
    // With the suite, off must be stored as well as on. Without it, every apply must log the
    // warning and leave no suite file behind.
    if (available) {
      EXPECT_EQ(mirrored(), step.optIn);
      EXPECT_EQ(log.find(kUnavailable), std::string::npos);
    } else {
      EXPECT_NE(log.find(kUnavailable), std::string::npos) << log;
      EXPECT_FALSE(std::filesystem::exists(directory / (std::string(kSuite) + ".json")));
    }
  }
}

const AppUseMode kFaceLink = AppUseMode::faceLink;
const AppUseMode kStudio = AppUseMode::avatarStudio;

INSTANTIATE_TEST_SUITE_P(
    OptIn, CrashReportingTest,
    ::testing::Values(
        Case{"OnStartsOnceThenRetags", true,
             {{true, kFaceLink, {kStart, "tag process=host", "tag use_mode=faceLink"}, true,
               "CrashReporting: started (process=host)"},
              {true, kStudio, {"tag process=host", "tag use_mode=avatarStudio"}, true, ""}}},
        Case{"RetagWithoutModeKeepsTheOldModeTag", true,
             {{true, kStudio, {kStart, "tag process=host", "tag use_mode=avatarStudio"}, true, ""},
              {true, std::nullopt, {"tag process=host"}, true, ""}}},
        Case{"StartWithoutModeSetsOnlyProcess", true, {{true, std::nullopt, {kStart, "tag process=host"}, true, ""}}},
        Case{"OffBeforeStartTouchesNothing", true,
             {{false, kFaceLink, {}, false, "CrashReporting: opt-in disabled"},
              {false, std::nullopt, {}, false, "CrashReporting: opt-in disabled"}}},
        Case{"OnOffOnStartsTwiceClosesOnce", true,
             {{true, kFaceLink, {kStart, "tag process=host", "tag use_mode=faceLink"}, true, ""},
              {false, kFaceLink, {"close"}, false, "CrashReporting: closed"},
              {true, kFaceLink, {kStart, "tag process=host", "tag use_mode=faceLink"}, true, ""}}},
        Case{"SuiteMissingStillAppliesHere", false,
             {{true, kFaceLink, {kStart, "tag process=host", "tag use_mode=faceLink"}, true, ""},
              {false, std::nullopt, {"close"}, false, ""}}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Nothing here applies a choice to the shared instance; a test in the same process that did would
// break these checks.
TEST(CrashReportingSharedTest, IsOneIdleInstance) {
  EXPECT_EQ(&CrashReporting::shared(), &CrashReporting::shared());
  EXPECT_FALSE(CrashReporting::shared().isOptedIn());
  EXPECT_FALSE(CrashReporting::shared().isSDKStarted());
}

}  // namespace
}  // namespace kanvel
