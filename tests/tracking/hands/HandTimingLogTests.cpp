#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "tracking/hands/HandTimingLog.h"

using kanvel::HandTimingLog;

TEST(HandTimingLog, LineHasItsKeysInOrderWithTwoDecimals) {
  const auto line = HandTimingLog::line({7, 1.234, 2, 0, 5.5, 0, 2, 1});
  EXPECT_EQ(line,
            "{\"n\":7,\"backend\":\"mediapipe\",\"poseMs\":1.23,\"cropMs\":2.00,\"fullMs\":0.00,\"inferMs\":3.23,"
            "\"wallMs\":5.50,\"gapMs\":0.00,\"rawHands\":2,\"publishedHands\":1}\n");
  EXPECT_TRUE(nlohmann::json::accept(line));
}

TEST(HandTimingLog, AppendsToAPrivateFileAndRefusesALink) {
  const auto folder = std::filesystem::temp_directory_path() / ("hand-timing-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const auto path = folder / "hand-timing.jsonl";
  HandTimingLog log(path);
  ASSERT_TRUE(log.append({1}));
  ASSERT_TRUE(log.append({2}));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::ifstream in(path);
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_EQ(nlohmann::json::parse(second)["n"], 2);

  const auto target = folder / "elsewhere";
  std::ofstream(target) << "keep";
  const auto link = folder / "linked.jsonl";
  std::filesystem::create_symlink(target, link);
  EXPECT_FALSE(HandTimingLog(link).append({1}));
  std::ifstream kept(target);
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "keep");
  std::filesystem::remove_all(folder);
}

TEST(HandTimingLog, StartsOverAtItsCap) {
  const auto path = std::filesystem::temp_directory_path() / ("hand-timing-cap-" + std::to_string(::getpid()));
  std::filesystem::remove(path);
  const auto lineSize = HandTimingLog::line({1}).size();
  HandTimingLog log(path, lineSize * 2);
  ASSERT_TRUE(log.append({1}));
  ASSERT_TRUE(log.append({2}));
  ASSERT_TRUE(log.append({3}));
  EXPECT_EQ(std::filesystem::file_size(path), lineSize);
  std::filesystem::remove(path);
}

namespace {

std::vector<int64_t> loggedFrames(const std::filesystem::path& path) {
  std::vector<int64_t> frames;
  std::ifstream in(path);
  for (std::string text; std::getline(in, text);) frames.push_back(nlohmann::json::parse(text)["n"].get<int64_t>());
  return frames;
}

}  // namespace

TEST(HandTimingLog, LinesArriveInOrderAndTheFileStaysOpenUntilClosed) {
  const auto folder = std::filesystem::temp_directory_path() / ("hand-timing-open-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const auto path = folder / "hand-timing.jsonl";
  const auto moved = folder / "moved.jsonl";
  HandTimingLog log(path);
  std::vector<int64_t> expected;
  for (int64_t n = 1; n <= 50; ++n) {
    ASSERT_TRUE(log.append({n}));
    expected.push_back(n);
  }
  EXPECT_EQ(loggedFrames(path), expected);

  // Still open: the next line follows the file it was writing, wherever that now is.
  std::filesystem::rename(path, moved);
  ASSERT_TRUE(log.append({51}));
  expected.push_back(51);
  EXPECT_EQ(loggedFrames(moved), expected);
  EXPECT_FALSE(std::filesystem::exists(path));

  // Once closed, the next line opens the well-known name again.
  log.close();
  ASSERT_TRUE(log.append({52}));
  EXPECT_EQ(loggedFrames(path), std::vector<int64_t>{52});
  std::filesystem::remove_all(folder);
}
