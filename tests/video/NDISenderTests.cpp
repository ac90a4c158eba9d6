// The NDI sender against a double of the runtime library, loaded through dlopen the way the real
// runtime is.
#include "video/NDISender.h"

#include "FakeCameraExtensionInstaller.h"
#include "FakeNDIRecording.h"
#include "platform/defaults/DefaultsDomain.h"
#include "platform/dispatch/MainThread.h"
#include "platform/time/FakeClock.h"
#include "settings/L10n.h"
#include "support/TempDir.h"
#include "video/VirtualCameraManager.h"

#include <gtest/gtest.h>
#include <sstream>

#include <dlfcn.h>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace kanvel {
namespace {

namespace fs = std::filesystem;

fs::path doublePath() { return std::getenv("KANVEL_FAKE_NDI_RUNTIME"); }

// A copy of the double under `name` in `folder`, with the given modes.
fs::path installDouble(const fs::path& folder, const std::string& name = "libndi.so.6", fs::perms folderMode = fs::perms(0755),
                       fs::perms fileMode = fs::perms(0755)) {
  fs::create_directories(folder);
  const auto path = folder / name;
  fs::copy_file(doublePath(), path, fs::copy_options::overwrite_existing);
  fs::permissions(path, fileMode, fs::perm_options::replace);
  fs::permissions(folder, folderMode, fs::perm_options::replace);
  return path;
}

// The recording of the double loaded from `path` (each copy is a library of its own).
testing::FakeNDIRecording* recordingOf(const fs::path& path) {
  void* handle = ::dlopen(fs::canonical(path).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return nullptr;
  auto* get = reinterpret_cast<testing::FakeNDIRecording* (*)()>(::dlsym(handle, "FakeNDI_recording"));
  ::dlclose(handle);
  return get ? get() : nullptr;
}

NDISender::Options optionsFor(std::vector<fs::path> candidates) {
  return NDISender::Options{std::move(candidates), ::getuid()};
}

FrameBytes pattern2x2() {
  // Pixels named by their position: (x, y) has red 10·(y·2 + x) + 1, green +2, blue +3, alpha +4.
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 4; ++i) {
    for (int c = 1; c <= 4; ++c) bytes.push_back(static_cast<uint8_t>(10 * i + c));
  }
  return frameBytesOf(bytes);
}

std::vector<int> loggedTotals(const std::string& log, const std::string& pattern) {
  std::vector<int> totals;
  const std::regex line(pattern);
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
    totals.push_back(std::stoi((*it)[1]));
  }
  return totals;
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class NDISenderTest : public ::testing::Test {
 protected:
  testing::TempDir scratch_;
};

TEST_F(NDISenderTest, TheFrameRecordCarriesBGRAAt30FpsWithTheRuntimesTimecode) {
  const auto path = installDouble(scratch_ / "runtime");
  NDISender sender(optionsFor({scratch_ / "missing/libndi.so.6", path}));
  ASSERT_TRUE(sender.isAvailable.get());
  auto* recording = recordingOf(path);
  ASSERT_NE(recording, nullptr);

  sender.start(" \tStudio A\n");
  EXPECT_EQ(sender.lastError.get(), std::nullopt);
  EXPECT_TRUE(sender.isSending.get());
  EXPECT_EQ(sender.activeSourceName.get(), "Studio A");
  EXPECT_EQ(sender.advertisedSourceName.get(), "TESTHOST (Studio A)");
  ASSERT_TRUE(sender.sendRGBA(pattern2x2(), 2, 2, false, false));
  sender.stop();  // waits for the frame in flight

  std::lock_guard guard(recording->mutex);
  ASSERT_EQ(recording->creates.size(), 1u);
  EXPECT_EQ(recording->creates[0].name, "Studio A");
  EXPECT_TRUE(recording->creates[0].groupsNull);
  EXPECT_FALSE(recording->creates[0].clockVideo || recording->creates[0].clockAudio);
  ASSERT_EQ(recording->frames.size(), 1u);
  const auto& frame = recording->frames[0];
  EXPECT_EQ(frame.xres, 2);
  EXPECT_EQ(frame.yres, 2);
  EXPECT_EQ(frame.fourCC, static_cast<uint32_t>('B') | 'G' << 8 | 'R' << 16 | static_cast<uint32_t>('A') << 24);
  EXPECT_EQ(frame.frameRateN, 30);
  EXPECT_EQ(frame.frameRateD, 1);
  EXPECT_FLOAT_EQ(frame.pictureAspectRatio, 1.0f);
  EXPECT_EQ(frame.frameFormatType, 1);
  EXPECT_EQ(frame.timecode, INT64_MAX);
  EXPECT_EQ(frame.lineStrideInBytes, 2 * 4);
  EXPECT_TRUE(frame.metadataNull);
  EXPECT_EQ(frame.timestamp, 0);
  EXPECT_EQ(frame.bytes, (std::vector<uint8_t>{3, 2, 1, 4, 13, 12, 11, 14, 23, 22, 21, 24, 33, 32, 31, 34}));
  EXPECT_EQ(recording->destroyedSenders, 1);
}

TEST_F(NDISenderTest, FlipAndMirrorReorderRowsAndPixels) {
  const auto path = installDouble(scratch_ / "runtime");
  NDISender sender(optionsFor({path}));
  auto* recording = recordingOf(path);
  ASSERT_NE(recording, nullptr);
  sender.start("orientation");
  ASSERT_TRUE(sender.sendRGBA(pattern2x2(), 2, 2, true, true));
  sender.stop();
  std::lock_guard guard(recording->mutex);
  ASSERT_EQ(recording->frames.size(), 1u);
  // The first row sent is the last row received, reversed: pixels 3, 2, then 1, 0.
  EXPECT_EQ(recording->frames[0].bytes, (std::vector<uint8_t>{33, 32, 31, 34, 23, 22, 21, 24, 13, 12, 11, 14, 3, 2, 1, 4}));
}

TEST_F(NDISenderTest, TheRoutingStartsTheSourceUnderTheStoredName) {
  const auto path = installDouble(scratch_ / "runtime");
  NDISender ndi(optionsFor({path}));
  auto* recording = recordingOf(path);
  ASSERT_NE(recording, nullptr);
  ASSERT_TRUE(platform::DefaultsDomain::standard().setString("ndi.sourceName", "  Booth 2 \n").ok());

  struct NDIPort final : FrameSenderPort {
    NDISender& s;
    explicit NDIPort(NDISender& sender) : s(sender) {}
    std::string preferredName() const override { return NDISender::preferredSourceName(); }
    void start(const std::string& name) override { s.start(name); }
    void stop() override { s.stop(); }
    std::optional<std::string> lastError() const override { return s.lastError.get(); }
    bool sendRGBA(const FrameBytes& b, int64_t w, int64_t h, bool f, bool m) override { return s.sendRGBA(b, w, h, f, m); }
  } port(ndi);
  struct NoSink final : FrameSinkPort {
    void start(StartDone done) override { done(SinkStart{}); }
    void stop() override {}
    bool readyForFrame() const override { return false; }
    bool isStreaming() const override { return false; }
    bool enqueueRGBA(std::span<const uint8_t>, int64_t, int64_t, bool, bool) override { return false; }
    bool enqueueJPEG(std::span<const uint8_t>, bool) override { return false; }
  } sink;
  testing::FakeCameraExtensionInstaller installer;
  time::FakeClock clock;
  VirtualCameraManager manager({sink, port, port}, {installer, "/nonexistent/kanvel-camera-extension"}, clock);
  manager.applyOutputRoute(VirtualCameraManager::OutputRoute::ndi);
  EXPECT_EQ(manager.outputRoute.get(), VirtualCameraManager::OutputRoute::ndi);
  manager.ingestRGBA(pattern2x2(), 2, 2, false);
  EXPECT_EQ(manager.framesIngested.get(), 1);
  ndi.stop();
  platform::DefaultsDomain::standard().remove("ndi.sourceName");

  std::lock_guard guard(recording->mutex);
  ASSERT_FALSE(recording->creates.empty());
  EXPECT_EQ(recording->creates.back().name, "Booth 2");
  EXPECT_EQ(recording->frames.size(), 1u);
}

TEST_F(NDISenderTest, ARuntimeOthersCouldWriteIsNeverOpened) {
  struct Case {
    std::string label;
    fs::perms folderMode;
    fs::perms fileMode;
    std::optional<NDIRuntime::Refusal> expected;
  };
  const Case cases[] = {
      {"trusted", fs::perms(0755), fs::perms(0755), std::nullopt},
      {"world-writable folder", fs::perms(0777), fs::perms(0755), NDIRuntime::Refusal::writableByOthers},
      {"group-writable folder", fs::perms(0775), fs::perms(0755), NDIRuntime::Refusal::writableByOthers},
      // Others may add files there but cannot replace the trusted owner's runtime.
      {"sticky shared folder", fs::perms(01777), fs::perms(0755), std::nullopt},
      {"sticky shared folder, group-writable file", fs::perms(01777), fs::perms(0775), NDIRuntime::Refusal::writableByOthers},
      {"group-writable file", fs::perms(0755), fs::perms(0775), NDIRuntime::Refusal::writableByOthers},
  };
  for (const auto& c : cases) {
    const auto path = installDouble(scratch_ / c.label, "libndi.so.6", c.folderMode, c.fileMode);
    fs::path real;
    EXPECT_EQ(NDIRuntime::refusalFor(path, ::getuid(), real), c.expected) << c.label;
  }

  // A link in a trusted folder to a runtime in an open one is judged by where it points.
  const auto open = installDouble(scratch_ / "open", "libndi.so.6", fs::perms(0777));
  fs::create_directories(scratch_ / "linked");
  fs::create_symlink(open, scratch_ / "linked/libndi.so.6");
  fs::path real;
  EXPECT_EQ(NDIRuntime::refusalFor(scratch_ / "linked/libndi.so.6", ::getuid(), real), NDIRuntime::Refusal::writableByOthers);

  // A link that sits in an open folder is refused too, wherever it points: someone else could point it elsewhere.
  const auto trusted = installDouble(scratch_ / "trusted-target");
  fs::create_directories(scratch_ / "open-links");
  fs::permissions(scratch_ / "open-links", fs::perms(0777), fs::perm_options::replace);
  fs::create_symlink(trusted, scratch_ / "open-links/libndi.so.6");
  EXPECT_EQ(NDIRuntime::refusalFor(scratch_ / "open-links/libndi.so.6", ::getuid(), real), NDIRuntime::Refusal::writableByOthers);

  // Files of an owner other than root and the trusted one are refused.
  EXPECT_EQ(NDIRuntime::refusalFor(installDouble(scratch_ / "owned"), ::getuid() + 1, real),
            ::getuid() == 0 ? std::nullopt : std::optional(NDIRuntime::Refusal::untrustedOwner));
  const auto theirs = installDouble(scratch_ / "theirs");
  if (::lchown(theirs.c_str(), 65534, 65534) == 0) {
    EXPECT_EQ(NDIRuntime::refusalFor(theirs, ::getuid(), real), NDIRuntime::Refusal::untrustedOwner);
    // The application's default trusts root alone.
    EXPECT_EQ(NDIRuntime::refusalFor(theirs, 0, real), NDIRuntime::Refusal::untrustedOwner);
  }
}

TEST_F(NDISenderTest, ARuntimeInAUserWritableFolderLeavesNDIUnavailable) {
  const auto path = installDouble(scratch_ / "open", "libndi.so.6", fs::perms(0777));
  ::testing::internal::CaptureStderr();
  NDISender sender(optionsFor({path}));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(sender.isAvailable.get());
  EXPECT_EQ(recordingOf(path), nullptr) << "the library was never loaded";
  EXPECT_NE(log.find("writable by others"), std::string::npos) << log;
  // Not "not installed": the runtime is there, and the reason names it.
  using Kind = NDISender::Unavailability::Kind;
  ASSERT_TRUE(sender.unavailability.get());
  EXPECT_EQ(sender.unavailability.get()->kind, Kind::refused);
  EXPECT_EQ(sender.unavailability.get()->refusal, NDIRuntime::Refusal::writableByOthers);
  EXPECT_EQ(sender.unavailableHeadline(), L10n::t("settings.ndi.cannot_start.writable_fmt", path.string()));
  sender.start("kanvel");
  EXPECT_EQ(sender.lastError.get(), sender.unavailableHeadline());
  EXPECT_FALSE(sender.isSending.get());
}

// Why NDI cannot start, for each way a runtime can be missing or unusable, and where it is looked for.
TEST_F(NDISenderTest, TheReasonNamesWhatWasFoundAndWhereTheRuntimeIsLookedFor) {
  using Kind = NDISender::Unavailability::Kind;
  const auto missing = scratch_ / "nowhere/libndi.so.6";
  fs::create_directories(scratch_ / "broken");
  std::ofstream(scratch_ / "broken/libndi.so.6") << "not a library";
  fs::create_directories(scratch_ / "folder/libndi.so.6");
  const auto failing = installDouble(scratch_ / "failing", "libndi-failing.so.6");
  struct Case {
    const char* label;
    std::vector<fs::path> candidates;
    Kind kind;
    std::string headline;
  };
  const Case cases[] = {
      {"nothing anywhere", {missing}, Kind::notInstalled, L10n::t("settings.ndi.cannot_start.not_installed")},
      {"a folder by the runtime's name", {missing, scratch_ / "folder/libndi.so.6"}, Kind::refused,
       L10n::t("settings.ndi.cannot_start.not_file_fmt", (scratch_ / "folder/libndi.so.6").string())},
      {"a file that is no library", {scratch_ / "broken/libndi.so.6"}, Kind::unusable, ""},
      {"a runtime that does not initialise", {failing}, Kind::unusable,
       L10n::t("settings.ndi.cannot_start.unusable_fmt", fs::canonical(failing).string(),
               "NDIlib_initialize failed for " + fs::canonical(failing).string())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ::testing::internal::CaptureStderr();
    NDISender sender(optionsFor(c.candidates));
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(sender.isAvailable.get());
    ASSERT_TRUE(sender.unavailability.get());
    EXPECT_EQ(sender.unavailability.get()->kind, c.kind);
    if (!c.headline.empty()) EXPECT_EQ(sender.unavailableHeadline(), c.headline);
    else EXPECT_NE(sender.unavailableHeadline().find((scratch_ / "broken/libndi.so.6").string()), std::string::npos);
    for (const auto& candidate : c.candidates) {
      EXPECT_NE(sender.unavailableDetail().find(candidate.parent_path().string()), std::string::npos)
          << sender.unavailableDetail();
    }
  }
  // Found: no reason is left.
  const auto working = installDouble(scratch_ / "later");
  NDISender later(optionsFor({scratch_ / "later-missing/libndi.so.6", scratch_ / "later/libndi.so.6"}));
  EXPECT_TRUE(later.isAvailable.get());
  EXPECT_EQ(later.unavailability.get(), std::nullopt);
  EXPECT_EQ(later.unavailableHeadline(), "");
  EXPECT_EQ(later.unavailableDetail(), "");
}

// Lines of GLib's log at `level` ("INFO", "WARNING", …) that hold `text`.
size_t linesAtLevel(const std::string& log, const std::string& level, const std::string& text) {
  std::istringstream lines(log);
  size_t count = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("-" + level) != std::string::npos && line.find(text) != std::string::npos) ++count;
  }
  return count;
}

// The wizard, the settings, the banner and each start all ask again: one search that ends like the
// last says nothing new and is logged once; a search that ends differently is logged again.
TEST_F(NDISenderTest, AFailedSearchIsLoggedOnceUntilItsOutcomeChanges) {
  const auto path = scratch_ / "runtime/libndi.so.6";
  ::testing::internal::CaptureStderr();
  NDISender sender(optionsFor({path}));
  for (int i = 0; i < 3; ++i) sender.refreshAvailability();
  sender.start("kanvel");
  const std::string quiet = ::testing::internal::GetCapturedStderr();
  // Absent is how this build ships: one info line, no error.
  EXPECT_EQ(linesAtLevel(quiet, "INFO", "NDI: no NDI runtime (libndi.so.6) is installed"), 1u) << quiet;
  EXPECT_EQ(occurrences(quiet, "-CRITICAL"), 0u) << quiet;

  installDouble(scratch_ / "runtime", "libndi.so.6", fs::perms(0777));
  ::testing::internal::CaptureStderr();
  sender.refreshAvailability();
  sender.refreshAvailability();
  const std::string refused = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(occurrences(refused, "writable by others"), 1u) << refused;
  EXPECT_EQ(linesAtLevel(refused, "WARNING", "NDI: NDI runtime refused"), 1u) << refused;  // the user's to fix
}

TEST_F(NDISenderTest, ARuntimeThatDoesNotInitialiseIsClosedAndTheNextTried) {
  const auto failing = installDouble(scratch_ / "a", "libndi-failing.so.6");
  const auto working = installDouble(scratch_ / "b");
  ::testing::internal::CaptureStderr();
  NDISender sender(optionsFor({failing, working}));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(sender.isAvailable.get());
  EXPECT_NE(log.find("NDIlib_initialize failed for " + fs::canonical(failing).string()), std::string::npos) << log;
  EXPECT_EQ(recordingOf(failing), nullptr);
  EXPECT_NE(recordingOf(working), nullptr);
}

TEST_F(NDISenderTest, AvailabilityIsLookedForAgainUntilARuntimeIsFound) {
  const auto path = scratch_ / "later/libndi.so.6";
  NDISender sender(optionsFor({path}));
  EXPECT_FALSE(sender.refreshAvailability());
  installDouble(scratch_ / "later");
  EXPECT_TRUE(sender.refreshAvailability());
  fs::remove(path);
  EXPECT_TRUE(sender.refreshAvailability()) << "once loaded, the runtime stays";
}

TEST_F(NDISenderTest, AFailedSenderCreationIsReported) {
  const auto path = installDouble(scratch_ / "runtime");
  NDISender sender(optionsFor({path}));
  auto* recording = recordingOf(path);
  ASSERT_NE(recording, nullptr);
  {
    std::lock_guard guard(recording->mutex);
    recording->failCreate = true;
  }
  sender.start("  ");
  EXPECT_EQ(sender.lastError.get(), L10n::t("settings.ndi.start_failed"));
  EXPECT_FALSE(sender.isSending.get());
  EXPECT_EQ(sender.activeSourceName.get(), "kanvel");
  EXPECT_FALSE(sender.sendRGBA(pattern2x2(), 2, 2, false, false));
}

TEST_F(NDISenderTest, FramesOfTheWrongSizeAreRefused) {
  const auto path = installDouble(scratch_ / "runtime");
  NDISender sender(optionsFor({path}));
  EXPECT_FALSE(sender.sendRGBA(pattern2x2(), 2, 2, false, false)) << "not sending yet";
  sender.start("sizes");
  auto fifteen = frameBytesOf(std::vector<uint8_t>(15));
  EXPECT_FALSE(sender.sendRGBA(fifteen, 2, 2, false, false));
  EXPECT_FALSE(sender.sendRGBA(pattern2x2(), 0, 4, false, false));
  EXPECT_FALSE(sender.sendRGBA(pattern2x2(), INT32_MAX, 1, false, false));
  auto twenty = frameBytesOf(std::vector<uint8_t>(20, 1));
  EXPECT_TRUE(sender.sendRGBA(twenty, 2, 2, false, false));
  sender.stop();
  EXPECT_EQ(sender.dropBusyFrames(), 0);
}

TEST_F(NDISenderTest, OneFrameInFlightRefusalsCountedAndLoggedOnTheFirstAndEvery120th) {
  const auto path = installDouble(scratch_ / "runtime");
  NDISender sender(optionsFor({path}));
  auto* recording = recordingOf(path);
  ASSERT_NE(recording, nullptr);
  sender.start("busy");
  {
    std::lock_guard guard(recording->mutex);
    recording->holdSends = true;
  }
  ASSERT_TRUE(sender.sendRGBA(pattern2x2(), 2, 2, false, false));
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 240; ++i) EXPECT_FALSE(sender.sendRGBA(pattern2x2(), 2, 2, false, false));
  const std::string log = ::testing::internal::GetCapturedStderr();
  {
    std::lock_guard guard(recording->mutex);
    recording->holdSends = false;
  }
  recording->released.notify_all();
  sender.stop();
  EXPECT_EQ(sender.dropBusyFrames(), 240);
  EXPECT_EQ(loggedTotals(log, "NDI drop busy frame \\(total=(\\d+)\\)"), (std::vector<int>{1, 120, 240}));
  std::lock_guard guard(recording->mutex);
  EXPECT_EQ(recording->frames.size(), 1u);
}

TEST_F(NDISenderTest, FramesSentIsPublishedOnTheFirstAndEvery60th) {
  const auto path = installDouble(scratch_ / "runtime");
  NDISender sender(optionsFor({path}));
  sender.start("count");
  ASSERT_TRUE(sender.isAvailable.get()) << "the test runtime was not loaded";
  std::vector<int64_t> published;
  sender.framesSent.signalChanged.connect([&](int64_t n) { published.push_back(n); });
  ::testing::internal::CaptureStderr();
  int taken = 0;
  while (taken < 120) {
    if (sender.sendRGBA(pattern2x2(), 2, 2, false, false)) ++taken;
  }
  sender.stop();
  platform::MainThread::runUntil([&] { return published.size() >= 3; });
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(published, (std::vector<int64_t>{1, 60, 120}));
  EXPECT_EQ(loggedTotals(log, "NDI frame sent #(\\d+) 2x2"), (std::vector<int>{1, 60, 120}));
}

// Runs the main loop until everything posted to it so far has run.
void drainMainLoop() {
  bool drained = false;
  platform::MainThread::post([&] { drained = true; });
  platform::MainThread::runUntil([&] { return drained; });
}

TEST_F(NDISenderTest, ARestartCountsFromZeroWhateverThePreviousRunLeftInFlight) {
  const auto path = installDouble(scratch_ / "runtime");
  NDISender sender(optionsFor({path}));
  sender.start("first");
  ASSERT_TRUE(sender.sendRGBA(pattern2x2(), 2, 2, false, false));
  sender.start("second");  // the first run's frame is sent and counted while the restart drains it
  drainMainLoop();
  EXPECT_EQ(sender.framesSent.get(), 0);
  ASSERT_TRUE(sender.sendRGBA(pattern2x2(), 2, 2, false, false));
  platform::MainThread::runUntil([&] { return sender.framesSent.get() != 0; });
  EXPECT_EQ(sender.framesSent.get(), 1) << "the new run's first frame";
  sender.stop();
}

}  // namespace
}  // namespace kanvel
