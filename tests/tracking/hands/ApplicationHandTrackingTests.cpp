#include <gtest/gtest.h>
#include <unistd.h>

#include "packages/landmarka/MediaPipeDoubleControl.h"
#include "tracking/hands/ApplicationHandTracking.h"

using namespace kanvel;

TEST(ApplicationHandTracking, WithoutTheLibraryTrackingIsUnavailableAndReportedOnce) {
  const auto empty = std::filesystem::temp_directory_path() / ("no-mediapipe-" + std::to_string(::getpid()));
  std::filesystem::create_directories(empty);
  std::vector<std::string> reports;
  auto tracking = makeApplicationHandTracking({{empty}, [&](std::string_view line) { reports.emplace_back(line); }});
  ASSERT_TRUE(tracking);
  EXPECT_FALSE(tracking->isAvailable());
  int published = 0;
  tracking->setPublisher([&](const HandTrackingSnapshot&) { ++published; });
  tracking->setEnabled(true);
  for (int i = 0; i < 30; ++i) tracking->enqueue(platform::PixelBuffer::create(platform::kPixelFormat420f, 8, 8));
  EXPECT_EQ(published, 0);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].starts_with("Hand and pose tracking unavailable: MediaPipe library unavailable: "));
  EXPECT_NE(reports[0].find(empty.string()), std::string::npos);
  std::filesystem::remove_all(empty);
}

TEST(ApplicationHandTracking, WithTheLibraryTheHandTrackerRuns) {
  MediaPipeDoubleControl control;
  std::vector<std::string> reports;
  auto tracking = makeApplicationHandTracking(
      {{MediaPipeDoubleControl::libraryFolder()}, [&](std::string_view line) { reports.emplace_back(line); }});
  EXPECT_TRUE(tracking->isAvailable());
  EXPECT_TRUE(reports.empty());
}
