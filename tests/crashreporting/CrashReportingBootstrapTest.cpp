#include "platform/crash/CrashReportingBootstrap.h"
#include "crashreporting/RecordingCrashReporter.h"
#include "crashreporting/ScratchDirectory.h"
#include "kanvel/BuildInfo.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kanvel {
namespace {

using Bootstrap = CrashReportingBootstrap;
using Strings = std::vector<std::string>;

constexpr const char* kFirst = "Q4WXH27LBN.group.com.tessaforge.kanvel";
constexpr const char* kLast = "group.com.tessaforge.kanvel";

class CrashReportingBootstrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = testing::scratchDirectory() /
                ("bootstrap-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(directory);
    environment.configDirectory = directory / "config";
    environment.reporter = &reporter;
    environment.bundle = Bootstrap::BundleInfo{"1.2.0", "42", std::nullopt};
  }

  void writeSuite(const std::string& id, const std::string& json) {
    std::filesystem::create_directories(environment.configDirectory);
    std::ofstream(environment.configDirectory / (id + ".json")) << json;
  }

  std::filesystem::path directory;
  testing::RecordingCrashReporter reporter;
  Bootstrap::Environment environment;
};

TEST_F(CrashReportingBootstrapTest, CandidateGroupsFollowTheIdentifierPrefix) {
  struct Case {
    std::optional<std::string> prefix;
    Strings expected;
  };
  const Case cases[] = {
      {"ABCDE12345", {kFirst, "ABCDE12345.group.com.tessaforge.kanvel", kLast}},
      {"ABCDE12345.", {kFirst, "ABCDE12345.group.com.tessaforge.kanvel", kLast}},
      {std::nullopt, {kFirst, kLast}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix.value_or("(none)"));
    environment.bundle->appIdentifierPrefix = c.prefix;
    EXPECT_EQ(Bootstrap::candidateAppGroupIDs(environment), c.expected);
  }
  EXPECT_EQ(Bootstrap::candidateAppGroupIDs(), (Strings{kFirst, kLast}));
}

TEST_F(CrashReportingBootstrapTest, TheFirstGroupWithAContainerIsTheSuiteRead) {
  const std::string second = "ABCDE12345.group.com.tessaforge.kanvel";
  environment.bundle->appIdentifierPrefix = "ABCDE12345";
  writeSuite(kFirst, R"({"privacy.crashReportsOptIn": false})");
  writeSuite(second, R"({"privacy.crashReportsOptIn": true})");
  Strings probed;
  environment.hasContainer = [&](const std::string& id) {
    probed.push_back(id);
    return id == second;
  };
  auto suite = Bootstrap::appGroupDefaults(environment);
  ASSERT_NE(suite, nullptr);
  EXPECT_EQ(suite->name(), second);
  EXPECT_EQ(suite->boolean(Bootstrap::kOptInKey), true);
  EXPECT_EQ(probed, (Strings{kFirst, second}));

  // Nothing is cached: the next walk sees the containers as they are now.
  environment.hasContainer = [](const std::string&) { return false; };
  EXPECT_EQ(Bootstrap::appGroupDefaults(environment), nullptr);
}

TEST_F(CrashReportingBootstrapTest, DefaultContainerIsAUsableConfigFolder) {
  // Missing but creatable: the first group qualifies and its file lives in that folder.
  auto suite = Bootstrap::appGroupDefaults(environment);
  ASSERT_NE(suite, nullptr);
  EXPECT_EQ(suite->name(), kFirst);
  EXPECT_EQ(suite->filePath(), environment.configDirectory / (std::string(kFirst) + ".json"));

  // A file where the folder should be: no group has a container.
  std::filesystem::create_directories(directory);
  std::ofstream(directory / "blocked") << "x";
  environment.configDirectory = directory / "blocked";
  EXPECT_EQ(Bootstrap::appGroupDefaults(environment), nullptr);
}

TEST_F(CrashReportingBootstrapTest, ReleaseNameUsesZeroForAbsentVersions) {
  struct Case {
    Bootstrap::BundleInfo bundle;
    std::string expected;
  };
  const Case cases[] = {
      {{"1.2.0", "42", std::nullopt}, "kanvel@1.2.0+42"},
      {{std::nullopt, std::nullopt, std::nullopt}, "kanvel@0+0"},
      {{"1.2.0", std::nullopt, std::nullopt}, "kanvel@1.2.0+0"},
      {{std::nullopt, "42", std::nullopt}, "kanvel@0+42"},
  };
  for (const auto& c : cases) EXPECT_EQ(Bootstrap::releaseName(c.bundle), c.expected);
  EXPECT_EQ(Bootstrap::releaseName(),
            std::string("kanvel@") + build::kShortVersion + "+" + build::kBuildNumber);
}

TEST_F(CrashReportingBootstrapTest, OnlyTheHostTracksSessionsAndHangs) {
  environment.endpoint = "https://0123456789abcdef0123456789abcdef@crash.example.invalid/42";
  environment.reportsDirectory = directory / "reports";
  const auto host = Bootstrap::startOptions(Bootstrap::ProcessTag::host, environment);
  const auto extension = Bootstrap::startOptions(Bootstrap::ProcessTag::cameraExtension, environment);
  EXPECT_TRUE(host.autoSessionTracking);
  EXPECT_TRUE(host.appHangTracking);
  EXPECT_FALSE(extension.autoSessionTracking);
  EXPECT_FALSE(extension.appHangTracking);
  for (const auto& options : {host, extension}) {
    EXPECT_FALSE(options.sendDefaultPersonalData);
    EXPECT_FALSE(options.debug);
    EXPECT_EQ(options.tracesSampleRate, 0.0);
    EXPECT_EQ(options.releaseName, "kanvel@1.2.0+42");
    EXPECT_EQ(options.endpoint, *environment.endpoint);
    EXPECT_EQ(options.reportsDirectory, directory / "reports");
  }
}

TEST_F(CrashReportingBootstrapTest, StartTagsTheProcessAndANonEmptyMode) {
  struct Case {
    Bootstrap::ProcessTag process;
    std::optional<std::string> mode;
    Strings expected;
  };
  const Case cases[] = {
      {Bootstrap::ProcessTag::host, "faceLink", {"start kanvel@1.2.0+42", "tag process=host", "tag use_mode=faceLink"}},
      {Bootstrap::ProcessTag::host, "", {"start kanvel@1.2.0+42", "tag process=host"}},
      {Bootstrap::ProcessTag::host, std::nullopt, {"start kanvel@1.2.0+42", "tag process=host"}},
      {Bootstrap::ProcessTag::cameraExtension, std::nullopt, {"start kanvel@1.2.0+42", "tag process=cameraExtension"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode.value_or("(none)"));
    ::testing::internal::CaptureStderr();
    Bootstrap::start(c.process, c.mode, environment);
    const auto log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(reporter.takeEvents(), c.expected);
    EXPECT_NE(log.find("CrashReporting: started (process=" + Bootstrap::tagValue(c.process) + ")"), std::string::npos) << log;
  }
}

TEST_F(CrashReportingBootstrapTest, ExtensionStartsOnlyWhenTheSuiteHoldsTrue) {
  struct Case {
    const char* name;
    std::optional<std::string> suite;  // the first group's file; none: no group has a container
    bool starts;
  };
  const Case cases[] = {
      {"opted in", R"({"privacy.crashReportsOptIn": true})", true},
      {"opted out", R"({"privacy.crashReportsOptIn": false})", false},
      {"key absent", R"({})", false},
      {"not a bool", R"({"privacy.crashReportsOptIn": "true"})", false},
      {"no suite", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(directory);
    if (c.suite) writeSuite(kFirst, *c.suite);
    const bool hasSuite = c.suite.has_value();
    environment.hasContainer = [hasSuite](const std::string&) { return hasSuite; };
    ::testing::internal::CaptureStderr();
    Bootstrap::applyExtensionStartup(environment);
    const auto log = ::testing::internal::GetCapturedStderr();
    const auto events = reporter.takeEvents();
    if (c.starts) {
      EXPECT_EQ(events, (Strings{"start kanvel@1.2.0+42", "tag process=cameraExtension"}));
      EXPECT_FALSE(reporter.lastOptions.autoSessionTracking);
    } else {
      EXPECT_TRUE(events.empty());
      EXPECT_NE(log.find("CrashReporting(extension): opt-in off"), std::string::npos) << log;
    }
  }
}

}  // namespace
}  // namespace kanvel
