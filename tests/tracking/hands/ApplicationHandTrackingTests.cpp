#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

#include "packages/landmarka/MediaPipeDoubleControl.h"
#include "platform/files/AppPaths.h"
#include "platform/mediapipe/Sha256.h"
#include "platform/mediapipe/StoredZip.h"
#include "platform/mediapipe/TaskBundle.h"
#include "platform/time/FakeClock.h"
#include "tracking/hands/ApplicationHandTracking.h"
#include "tracking/hands/HandTracker.h"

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

namespace {

// The built libmediapipe_c.so, found where the application finds it, with its runtime beside it.
const std::filesystem::path& realLibraryFolder() {
  static const std::filesystem::path folder = std::filesystem::path(KANVEL_MEDIAPIPE_LIBRARY_PATH).parent_path();
  return folder;
}

// Hand tracking of the application over the real library with `resources`, switched on with the
// pose part off (so that only the whole-frame hand landmarker starts), after its first start.
struct StartedOnRealLibrary {
  explicit StartedOnRealLibrary(const std::filesystem::path& resources) {
    tracking = makeApplicationHandTracking(clock, {{realLibraryFolder()}, [this](std::string_view line) {
                                                     std::lock_guard lock(mutex);
                                                     reports.emplace_back(line);
                                                   },
                                                   resources});
    tracking->setPoseEnabled(false);
    tracking->setEnabled(true);
    if (auto tracker = std::dynamic_pointer_cast<HandTracker>(tracking)) tracker->processQueue().sync([] {});
  }
  std::vector<std::string> reported() {
    std::lock_guard lock(mutex);
    return reports;
  }
  time::FakeClock clock;
  std::mutex mutex;
  std::vector<std::string> reports;
  std::shared_ptr<HandTracking> tracking;
};

std::string textOf(const std::vector<std::byte>& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

}  // namespace

// A hand bundle that is there but is no bundle (a folder, a pipe, one whose manifest is past the
// library's bounds) is not told as missing: the tracker starts, and its refusal names the file and
// what the library found, in the log and in the Tracking pane's notice.
TEST(ApplicationHandTracking, ABundleThatIsThereButRefusedIsToldWhyOnTheRealLibrary) {
  struct Case {
    const char* what;
    void (*make)(const std::filesystem::path& bundle);
    std::string reason;  // after the bundle's path
  };
  const std::string graph = "graph";
  const std::string sha = mediapipe::sha256Hex({reinterpret_cast<const std::byte*>(graph.data()), graph.size()});
  static std::string repeated;
  repeated = R"({"format": "kanvel-mediapipe-task", "version": 1, "task": "hand_landmarker", "graphs": [)";
  for (int i = 0; i < 100000; ++i) repeated += std::string(i ? "," : "") + R"({"role": "hand_landmarks", "file": "g.onnx", "sha256": ")" + sha + R"("})";
  repeated += "]}";
  const Case cases[] = {
      {"a folder", [](const std::filesystem::path& bundle) { std::filesystem::create_directory(bundle); }, ": is a directory"},
      {"a pipe", [](const std::filesystem::path& bundle) { ASSERT_EQ(::mkfifo(bundle.c_str(), 0600), 0); },
       ": is a named pipe, not a regular file"},
      {"one graph listed 100000 times",
       [](const std::filesystem::path& bundle) {
         const std::string g = "graph";
         const auto zip = mediapipe::StoredZip::write(
             {{mediapipe::kManifestEntry, {reinterpret_cast<const std::byte*>(repeated.data()), repeated.size()}},
              {"g.onnx", {reinterpret_cast<const std::byte*>(g.data()), g.size()}}});
         std::ofstream(bundle, std::ios::binary) << textOf(zip);
       },
       ": its manifest.json is " + std::to_string(repeated.size()) + " bytes, more than the 65536 a manifest may have"},
  };
  for (const auto& c : cases) {
    ResourcesFolder resources{"pose_landmarker_heavy.task"};
    const auto bundle = resources.path / "MediaPipe" / "hand_landmarker.task";
    c.make(bundle);
    StartedOnRealLibrary started(resources.path);
    const std::string reason = "HandLandmarker process failed: Create: " + bundle.string() + c.reason;
    EXPECT_EQ(started.reported(), std::vector<std::string>{"UpperBodyTracker init failed: " + reason}) << c.what;
    const auto why = started.tracking->unavailability();
    ASSERT_TRUE(why) << c.what;
    EXPECT_EQ(why->reason, reason);
    EXPECT_EQ(why->unusableModel, bundle);
  }
}

// With the pose part off, a pose bundle that is no bundle keeps nothing from running: the hands start.
TEST(ApplicationHandTracking, ABadPoseBundleLeavesTheHandsRunningWithThePoseOff) {
  ResourcesFolder resources{};
  std::filesystem::copy_file(files::resourcesDirectory() / "MediaPipe" / "hand_landmarker.task",
                             resources.path / "MediaPipe" / "hand_landmarker.task");
  std::filesystem::create_directory(resources.path / "MediaPipe" / "pose_landmarker_heavy.task");
  StartedOnRealLibrary started(resources.path);
  EXPECT_TRUE(started.tracking->isAvailable());
  EXPECT_EQ(started.reported(), std::vector<std::string>{}) << "the hand landmarker's start is logged, not reported";
}
