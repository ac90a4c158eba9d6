#include "tracking/facetracker/FaceTrackerDiagnostics.h"

#include "platform/files/SafeOpen.h"
#include "tracking/facetracker/DiagnosticsLogFile.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>

namespace kanvel {
namespace {

std::vector<std::string> readLines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class DiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::path(g_get_user_cache_dir()) /
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    paths = {dir / "timing.jsonl", dir / "input.jsonl", dir / "head.jsonl"};
  }
  std::filesystem::path dir;
  FaceTrackerDiagnostics::Paths paths;
};

// GTK sets the process locale from the environment; a German one must not turn points into commas.
TEST_F(DiagnosticsTest, LinesAreExactAndLocaleIndependent) {
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 is not generated";

  EXPECT_EQ(FaceTrackerDiagnostics::timingLine(7, {12.345, 10.5, 1.004, 0, 13.999}),
            "{\"n\":7,\"faceKit\":12.35,\"invoke\":10.50,\"callback\":1.00,\"vision\":0.00,\"total\":14.00}\n");
  EXPECT_EQ(FaceTrackerDiagnostics::inputLine(31, {1, -1, 0, 3, "Vision", false}),
            "{\"n\":31,\"in\":1,\"outDet\":-1,\"tracked\":0,\"miss\":3,\"src\":\"Vision\",\"isTracking\":false}\n");
  FaceTrackerDiagnostics::Timing sums{30 * 8.8, 30 * 8.75, 0, 30 * 3.5, 30 * 10.04};
  EXPECT_EQ(FaceTrackerDiagnostics::summaryLine(30, sums),
            "kanvel timing avg n=30 faceKit=8.8ms (invoke=8.8 callback=0.0) vision=3.5 total=10.0 \u2192 ~100fps");
  // An average below 1 ms is counted as 1 ms for the rate.
  EXPECT_NE(FaceTrackerDiagnostics::summaryLine(1, {0, 0, 0, 0, 0.2}).find("~1000fps"), std::string::npos);

  std::setlocale(LC_ALL, previous.c_str());
}

TEST_F(DiagnosticsTest, HeadLineAnglesIdentityAndTexts) {
  TrackingSnapshot identity;
  identity.status = "Tracking \"quoted\" \\ path";
  const auto line = FaceTrackerDiagnostics::headLine(1, identity);
  EXPECT_EQ(line,
            "{\"n\":1,\"tracked\":false,\"holding\":false,\"src\":\"none\",\"yaw\":0.000,\"pitch\":0.000,\"roll\":0.000,"
            "\"myaw\":0.000,\"mpitch\":0.000,\"mroll\":0.000,\"ident\":true,\"conf\":0.000,"
            "\"status\":\"Tracking 'quoted' \\\\ path\"}\n");
  EXPECT_EQ(nlohmann::json::parse(line)["status"], "Tracking 'quoted' \\ path");

  TrackingSnapshot turned;
  const float yaw = 0.3f, c = std::cos(yaw), s = std::sin(yaw);
  turned.poseRotation = {c, 0, s, 0, 1, 0, -s, 0, c};
  turned.trackedFaceCount = 1;
  turned.confidence = NAN;  // never valid JSON as a number
  const auto json = nlohmann::json::parse(FaceTrackerDiagnostics::headLine(2, turned));
  EXPECT_NEAR(json["myaw"].get<double>(), 0.3, 1e-3);
  EXPECT_NEAR(json["mpitch"].get<double>(), 0.0, 1e-3);
  EXPECT_FALSE(json["ident"].get<bool>());
  EXPECT_TRUE(json["tracked"].get<bool>());
  EXPECT_TRUE(json["conf"].is_null());
}

// The first snapshot, every 5th and every change of the hold flag are recorded.
TEST_F(DiagnosticsTest, HeadRecordCadence) {
  FaceTrackerDiagnostics diagnostics(paths);
  const bool holding[] = {false, false, false, false, false, false, true, true, false, false, false, false};
  for (bool h : holding) {
    TrackingSnapshot s;
    s.isHoldingLastFrame = h;
    diagnostics.appendHeadLog(s);
  }
  std::vector<int> recorded;
  for (const auto& line : readLines(paths.head)) recorded.push_back(nlohmann::json::parse(line)["n"].get<int>());
  EXPECT_EQ(recorded, (std::vector<int>{1, 5, 7, 9, 10}));
}

TEST_F(DiagnosticsTest, TimingAndInputRecordsFollowTheEngineFrames) {
  FaceTrackerDiagnostics diagnostics(paths);
  std::vector<std::string> summaries;
  for (int frame = 1; frame <= 61; ++frame) {
    if (diagnostics.inputRecordDue()) diagnostics.writeInputRecord({1, 1, 1, 0, "FaceKit", true});
    if (auto summary = diagnostics.recordTiming({2, 1, 0.5, 0, 3})) summaries.push_back(*summary);
  }
  EXPECT_EQ(readLines(paths.timing).size(), 61u);
  std::vector<int> inputs;
  for (const auto& line : readLines(paths.input)) inputs.push_back(nlohmann::json::parse(line)["n"].get<int>());
  EXPECT_EQ(inputs, (std::vector<int>{1, 31, 61}));
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_NE(summaries[1].find("n=60 faceKit=2.0ms"), std::string::npos);
}

TEST_F(DiagnosticsTest, FilesArePrivateRefuseLinksAndRollOverAtTheCap) {
  ASSERT_TRUE(FaceTrackerDiagnostics::appendLine(paths.timing, "{\"n\":1}\n", 1024));
  struct stat status {};
  ASSERT_EQ(stat(paths.timing.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  // A planted link is never followed: its target stays untouched.
  const auto target = dir / "victim";
  std::ofstream(target) << "keep";
  std::filesystem::create_symlink(target, paths.head);
  EXPECT_FALSE(FaceTrackerDiagnostics::appendLine(paths.head, "{}\n", 1024));
  EXPECT_EQ(readLines(target), (std::vector<std::string>{"keep"}));

  // At the cap the file moves to ".1" and starts over with the new record; the next cap replaces
  // the older ".1", so the recent history survives and at most two files are kept.
  const auto rolled = FaceTrackerDiagnostics::rolledOverPath(paths.timing);
  EXPECT_EQ(rolled, dir / "timing.jsonl.1");
  const uint64_t cap = 20;
  ASSERT_TRUE(FaceTrackerDiagnostics::appendLine(paths.timing, "{\"n\":2}\n", cap));
  EXPECT_EQ(readLines(paths.timing).size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(rolled));
  ASSERT_TRUE(FaceTrackerDiagnostics::appendLine(paths.timing, "{\"n\":3}\n", cap));
  EXPECT_EQ(readLines(paths.timing), (std::vector<std::string>{"{\"n\":3}"}));
  EXPECT_EQ(readLines(rolled), (std::vector<std::string>{"{\"n\":1}", "{\"n\":2}"}));
  ASSERT_EQ(stat(rolled.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_TRUE(FaceTrackerDiagnostics::appendLine(paths.timing, "{\"n\":4}\n", cap));
  ASSERT_TRUE(FaceTrackerDiagnostics::appendLine(paths.timing, "{\"n\":5}\n", cap));
  EXPECT_EQ(readLines(paths.timing), (std::vector<std::string>{"{\"n\":5}"}));
  EXPECT_EQ(readLines(rolled), (std::vector<std::string>{"{\"n\":3}", "{\"n\":4}"}));
}

// Something planted at "<name>.1" is neither written through nor replaced; the live file still
// keeps to the cap by starting over.
TEST_F(DiagnosticsTest, RollOverRefusesWhatIsPlantedAtTheOlderFile) {
  const auto target = dir / "victim";
  struct Case {
    const char* name;
    std::function<bool(const std::filesystem::path&)> plant;
  };
  const Case cases[] = {
      {"link", [&](const std::filesystem::path& at) { std::filesystem::create_symlink(target, at); return true; }},
      {"folder", [](const std::filesystem::path& at) { return std::filesystem::create_directory(at); }},
      {"foreign file",
       [](const std::filesystem::path& at) {
         std::ofstream(at) << "theirs\n";
         return geteuid() == 0 && chown(at.c_str(), 65534, 65534) == 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(target) << "keep\n";
    const auto live = dir / "input.jsonl";
    const auto rolled = FaceTrackerDiagnostics::rolledOverPath(live);
    if (!c.plant(rolled)) {
      std::cout << "skipped (needs root): " << c.name << "\n";
      continue;
    }
    struct stat before {};
    ASSERT_EQ(lstat(rolled.c_str(), &before), 0);
    ASSERT_TRUE(FaceTrackerDiagnostics::appendLine(live, "{\"n\":1}\n", 12));
    ASSERT_TRUE(FaceTrackerDiagnostics::appendLine(live, "{\"n\":2}\n", 12));
    EXPECT_EQ(readLines(live), (std::vector<std::string>{"{\"n\":2}"}));
    struct stat after {};
    ASSERT_EQ(lstat(rolled.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(readLines(target), (std::vector<std::string>{"keep"}));
  }
}

// The file is opened once and stays open: every record after the first is one write. A roll-over
// opens the fresh live file, and the count of bytes carried over from an existing file holds.
TEST_F(DiagnosticsTest, TheFileStaysOpenBetweenRecords) {
  int opens = 0;
  auto opener = [&](const std::filesystem::path& at) {
    ++opens;
    return files::openPrivateFile(at, files::OpenMode::append);
  };
  {
    DiagnosticsLogFile file(paths.timing, 1024, opener);
    EXPECT_TRUE(file.append("{\"n\":1}\n"));
    EXPECT_TRUE(file.append("{\"n\":2}\n"));
    EXPECT_EQ(opens, 1);
  }
  EXPECT_EQ(readLines(paths.timing), (std::vector<std::string>{"{\"n\":1}", "{\"n\":2}"}));
  struct stat status {};
  ASSERT_EQ(stat(paths.timing.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  // 16 bytes already there, a cap of 24: the third line rolls over, the fourth does not.
  opens = 0;
  DiagnosticsLogFile file(paths.timing, 24, opener);
  EXPECT_TRUE(file.append("{\"n\":3}\n"));
  EXPECT_TRUE(file.append("{\"n\":4}\n"));
  EXPECT_TRUE(file.append("{\"n\":5}\n"));
  EXPECT_EQ(opens, 2);
  EXPECT_EQ(readLines(DiagnosticsLogFile::rolledOverPath(paths.timing)),
            (std::vector<std::string>{"{\"n\":1}", "{\"n\":2}", "{\"n\":3}"}));
  EXPECT_EQ(readLines(paths.timing), (std::vector<std::string>{"{\"n\":4}", "{\"n\":5}"}));
}

// The diagnostics keep their three files open across frames too.
TEST_F(DiagnosticsTest, RecordsOfSeveralFramesGoToTheFileOpenedFirst) {
  FaceTrackerDiagnostics diagnostics(paths);
  diagnostics.recordTiming({1, 1, 0, 0, 1});
  // Moved away after the first record, the file still receives the second: it was not reopened.
  std::filesystem::rename(paths.timing, dir / "moved.jsonl");
  diagnostics.recordTiming({2, 2, 0, 0, 2});
  EXPECT_EQ(readLines(dir / "moved.jsonl").size(), 2u);
}

// The running averages are a line a second: they reach the log only while the user has diagnostics
// on, and the files are written either way.
TEST_F(DiagnosticsTest, TheTimingSummaryIsLoggedOnlyWhileDiagnosticsAreOn) {
  struct Case {
    bool diagnosticsOn;
    size_t loggedSummaries;
  };
  for (const Case c : {Case{false, 0}, Case{true, 2}}) {
    FaceTrackerDiagnostics diagnostics(paths);
    diagnostics.setSummaryLogged(c.diagnosticsOn);
    ::testing::internal::CaptureStderr();
    for (int frame = 1; frame <= 60; ++frame) diagnostics.recordTiming({2, 1, 0.5, 0, 3});
    const std::string log = ::testing::internal::GetCapturedStderr();
    size_t logged = 0;
    for (size_t at = log.find("timing avg"); at != std::string::npos; at = log.find("timing avg", at + 1)) ++logged;
    EXPECT_EQ(logged, c.loggedSummaries) << log;
  }
  EXPECT_EQ(readLines(paths.timing).size(), 120u);
}

}  // namespace
}  // namespace kanvel
