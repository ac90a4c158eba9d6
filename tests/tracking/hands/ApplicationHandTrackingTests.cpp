#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "packages/landmarka/MediaPipeDoubleControl.h"
#include "platform/time/FakeClock.h"
#include "tracking/hands/ApplicationHandTracking.h"

using namespace kanvel;

TEST(ApplicationHandTracking, WithoutTheLibraryTrackingIsUnavailableAndReportedOnce) {
  const auto empty = std::filesystem::temp_directory_path() / ("no-mediapipe-" + std::to_string(::getpid()));
  std::filesystem::create_directories(empty);
  std::vector<std::string> reports;
  time::FakeClock clock;
  auto tracking = makeApplicationHandTracking(clock, {{empty}, [&](std::string_view line) { reports.emplace_back(line); }});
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
  // The settings and the status bar say why, with the folders searched; no library file was there.
  const auto why = tracking->unavailability();
  ASSERT_TRUE(why);
  EXPECT_EQ(why->libraryFolders, std::vector<std::filesystem::path>{empty});
  EXPECT_EQ(why->unusableLibrary, std::nullopt);
  EXPECT_EQ("Hand and pose tracking unavailable: " + why->reason, reports[0]);
  std::filesystem::remove_all(empty);
}

// A library that is there but refused is named as the one that could not be used.
TEST(ApplicationHandTracking, ALibraryThatIsThereButRefusedIsNamed) {
  const auto base = std::filesystem::temp_directory_path() / ("refused-mediapipe-" + std::to_string(::getpid()));
  const auto empty = base / "empty";
  const auto open = base / "open";
  std::filesystem::create_directories(empty);
  std::filesystem::create_directories(open);
  std::filesystem::copy_file(MediaPipeDoubleControl::libraryPath(), open / "libmediapipe_c.so");
  std::filesystem::permissions(open / "libmediapipe_c.so", std::filesystem::perms(0666), std::filesystem::perm_options::replace);
  time::FakeClock clock;
  auto tracking = makeApplicationHandTracking(clock, {{empty, open}, [](std::string_view) {}});
  EXPECT_FALSE(tracking->isAvailable());
  const auto why = tracking->unavailability();
  ASSERT_TRUE(why);
  EXPECT_EQ(why->libraryFolders, (std::vector<std::filesystem::path>{empty, open}));
  EXPECT_EQ(why->unusableLibrary, open / "libmediapipe_c.so");
  EXPECT_NE(why->reason.find("writable"), std::string::npos) << why->reason;
  std::filesystem::remove_all(base);
}

namespace {

// A resources folder holding what `bundles` names in its MediaPipe folder.
struct ResourcesFolder {
  explicit ResourcesFolder(std::initializer_list<const char*> bundles)
      : path(std::filesystem::temp_directory_path() / ("hand-resources-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path / "MediaPipe");
    for (const char* name : bundles) std::ofstream(path / "MediaPipe" / name) << "bundle";
  }
  ~ResourcesFolder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

}  // namespace

TEST(ApplicationHandTracking, WithTheLibraryAndItsBundlesTheHandTrackerRuns) {
  MediaPipeDoubleControl control;
  ResourcesFolder resources{"hand_landmarker.task", "pose_landmarker_heavy.task"};
  std::vector<std::string> reports;
  time::FakeClock clock;
  auto tracking = makeApplicationHandTracking(
      clock, {{MediaPipeDoubleControl::libraryFolder()}, [&](std::string_view line) { reports.emplace_back(line); }, resources.path});
  EXPECT_TRUE(tracking->isAvailable());
  EXPECT_TRUE(reports.empty());
}

// Without a bundle the Tracking pane can say so in every mode, before anything asks for hands.
TEST(ApplicationHandTracking, AMissingBundleIsNamedAtStart) {
  MediaPipeDoubleControl control;
  struct Case {
    std::initializer_list<const char*> present;
    const char* missing;
  };
  for (const Case& c : {Case{{"hand_landmarker.task"}, "pose_landmarker_heavy.task"},
                        Case{{"pose_landmarker_heavy.task"}, "hand_landmarker.task"}}) {
    ResourcesFolder resources(c.present);
    std::vector<std::string> reports;
    time::FakeClock clock;
    auto tracking = makeApplicationHandTracking(
        clock, {{MediaPipeDoubleControl::libraryFolder()}, [&](std::string_view line) { reports.emplace_back(line); }, resources.path});
    EXPECT_FALSE(tracking->isAvailable()) << c.missing;
    const auto why = tracking->unavailability();
    ASSERT_TRUE(why);
    EXPECT_EQ(why->unusableModel, resources.path / "MediaPipe" / c.missing);
    EXPECT_EQ(why->reason, std::string("Missing resource ") + c.missing);
    EXPECT_EQ(reports, std::vector<std::string>{"Hand and pose tracking unavailable: Missing resource " + std::string(c.missing)});
  }
}
