#include "stage/AvatarFileIntake.h"
#include "support/TestFiles.h"

#include "platform/dispatch/MainThread.h"
#include "settings/AppPreferences.h"
#include "stage/AvatarAssetSelection.h"
#include "stage/CameraVRMStagePresenter.h"
#include "support/TempDir.h"
#include "support/VRMFixtures.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

using namespace kanvel;
using kanvel::testing::TempDir;
namespace fixture = kanvel::testing::vrm_fixture;

namespace {

using kanvel::testing::writeFile;

std::vector<std::string> folderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs the main loop until nothing is left for it to do.
void drainMainLoop() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// A copy that goes on only once the main loop has turned, and says where it ran: a copy on the main
// thread would wait in vain, the loop being held by the copy itself (30 s, then it goes on anyway).
struct WatchedCopy {
  std::atomic<bool> loopTurned{false};
  std::optional<bool> sawTheLoopTurn;  // decided by the first chunk
  std::thread::id thread;

  asset_copy::ChunkWriter writer() {
    return [this](int fd, const char* bytes, std::size_t size) {
      if (!sawTheLoopTurn) {
        thread = std::this_thread::get_id();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!loopTurned && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        sawTheLoopTurn = loopTurned.load();
      }
      return asset_copy::systemWriter()(fd, bytes, size);
    };
  }
  // The loop marks its turn from an idle callback, which runs only while the main thread is free.
  void watchTheLoop() {
    g_idle_add(
        [](gpointer self) {
          static_cast<WatchedCopy*>(self)->loopTurned = true;
          return gboolean(G_SOURCE_REMOVE);
        },
        this);
  }
};

struct IntakeFixture : ::testing::Test {
  TempDir dir;
  platform::DefaultsDomain defaults{"prefs", dir.path()};
  std::filesystem::path user = dir / "user";
  std::filesystem::path webVRM = dir / "WebVRM";
  std::filesystem::path sources = dir / "sources";
  std::thread::id mainThread = std::this_thread::get_id();
};

}  // namespace

// The check and the copy ran on the main thread, so a large model (or a pipe) froze the window.
TEST_F(IntakeFixture, TheStageChecksAndCopiesOffTheMainThreadAndHearsTheOutcomeOnIt) {
  WatchedCopy copy;
  AppPreferences preferences(defaults, std::make_shared<AvatarAssetSelection>(defaults, user, webVRM));
  VRMAssetStore models(defaults, user, webVRM, copy.writer());
  BackgroundAssetStore backgrounds(defaults, user);
  AvatarFileIntake intake;
  CameraVRMStagePresenter stage(preferences, models, backgrounds, intake, StageMode::vrmOnly);
  writeFile(sources / "mine.vrm", fixture::withImages(fixture::document("mine"), {{fixture::pngHeader(256, 256) + std::string(200000, 'm'), ""}}));
  std::thread::id heardOn;
  int epochs = 0;
  auto epoch = preferences.vrmModelEpoch.signalChanged.connect([&](int64_t) {
    heardOn = std::this_thread::get_id();
    ++epochs;
  });

  copy.watchTheLoop();
  stage.installDroppedOrPickedVRM(sources / "mine.vrm");
  platform::MainThread::runUntil([&] { return epochs > 0; });
  EXPECT_EQ(copy.sawTheLoopTurn, true) << "the window stood still while the file was copied";
  EXPECT_NE(copy.thread, mainThread);
  EXPECT_EQ(heardOn, mainThread);
  EXPECT_EQ(preferences.vrmDisplayName.get(), "mine.vrm");
  EXPECT_FALSE(stage.notice().has_value());
  epoch.disconnect();
}

TEST_F(IntakeFixture, APipeChosenAsAModelOrABackgroundIsRefusedWhileTheLoopTurns) {
  VRMAssetStore models(defaults, user, webVRM);
  BackgroundAssetStore backgrounds(defaults, user);
  AvatarFileIntake intake;
  std::filesystem::create_directories(sources);
  for (const char* name : {"pipe.vrm", "pipe.png"}) ASSERT_EQ(::mkfifo((sources / name).c_str(), 0600), 0);
  std::optional<Result<std::string, VRMAssetStoreError>> model;
  std::optional<Result<std::string, BackgroundAssetStoreError>> background;
  intake.installModel(models, sources / "pipe.vrm", [&](const auto& result) { model = result; });
  intake.installBackground(backgrounds, sources / "pipe.png", [&](const auto& result) { background = result; });
  // Should the queue wait on a pipe, a writer lets it go on after 30 s and the test fails.
  bool unblocked = false;
  const guint guard = g_timeout_add_seconds(30, [](gpointer data) {
    *static_cast<bool*>(data) = true;
    return gboolean(G_SOURCE_REMOVE);
  }, &unblocked);
  platform::MainThread::runUntil([&] { return (model && background) || unblocked; });
  if (unblocked) {
    for (const char* name : {"pipe.vrm", "pipe.png"}) {
      const int writer = ::open((sources / name).c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    platform::MainThread::runUntil([&] { return model && background; });
    FAIL() << "the install waited for a writer to a pipe";
  }
  g_source_remove(guard);
  ASSERT_FALSE(model->ok());
  EXPECT_EQ(model->error(), VRMAssetStoreError::refused({VRMModelProblem::unreadable}));
  ASSERT_FALSE(background->ok());
  EXPECT_EQ(background->error(), BackgroundAssetStoreError::unreadable);
  EXPECT_TRUE(defaults.keys().empty());
}

TEST_F(IntakeFixture, InstallsEndInTheOrderTheyWereAskedFor) {
  VRMAssetStore models(defaults, user, webVRM);
  BackgroundAssetStore backgrounds(defaults, user);
  AvatarFileIntake intake;
  for (const char* name : {"a", "b"}) writeFile(sources / (std::string(name) + ".vrm"), fixture::model(name));
  writeFile(sources / "sky.jpg", fixture::jpeg(1280, 720));
  std::vector<std::string> ended;
  const auto record = [&](const auto& result) { ended.push_back(result.ok() ? result.value() : "failed"); };
  intake.installModel(models, sources / "a.vrm", record);
  intake.installBackground(backgrounds, sources / "sky.jpg", record);
  intake.installModel(models, sources / "b.vrm", record);
  platform::MainThread::runUntil([&] { return ended.size() == 3; });
  EXPECT_EQ(ended, (std::vector<std::string>{"a.vrm", "sky.jpg", "b.vrm"}));
  EXPECT_EQ(models.displayName(), "b.vrm");
  EXPECT_EQ(backgrounds.activeRelativePath(), "user/background.jpg");
  EXPECT_EQ(folderNames(user), (std::vector<std::string>{"background.jpg", "current.vrm", "previous.vrm"}));
}

// The window that asked may close while its file is copied: nothing is installed behind its back
// and no copy is left in the user folder.
TEST_F(IntakeFixture, AnInstallWhoseIntakeIsGoneEndsWithoutATraceOrACall) {
  VRMAssetStore models(defaults, user, webVRM);
  BackgroundAssetStore backgrounds(defaults, user);
  writeFile(sources / "a.vrm", fixture::model("a"));
  writeFile(sources / "sky.png", fixture::png(640, 480));
  int calls = 0;
  auto intake = std::make_unique<AvatarFileIntake>();
  intake->installModel(models, sources / "a.vrm", [&](const auto&) { ++calls; });
  intake->installBackground(backgrounds, sources / "sky.png", [&](const auto&) { ++calls; });
  intake.reset();  // the copies already asked for are made before the queue goes
  drainMainLoop();
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(folderNames(user).empty()) << folderNames(user).size();
  EXPECT_TRUE(defaults.keys().empty());
}
