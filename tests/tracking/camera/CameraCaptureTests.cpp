/*
 * Checks how a capture size and a frame-rate lock are chosen, then drives a whole CameraCapture
 * against a scripted backend, with no camera or stream involved. A fixture test scripts the fake
 * backend's devices, permissions and failures first, then stores preferences and starts the
 * capture, because the first configuration reads that script. Work passes back and forth between
 * the main loop and the camera queue, so settle() has to run between an action and a check on its
 * outcome. Results are read from the capture's published values and from the counters and settings
 * that the fake session records.
 */
#include "tracking/camera/CameraCapture.h"
#include "support/FakeAvatarSelection.h"
#include "tracking/camera/CaptureFormatChoice.h"

#include "FakeCaptureBackend.h"
#include "settings/AppPreferences.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace kanvel {
namespace {

using namespace kanvel::testing;
using platform::MediaTime;

// The default range runs from 1 to 30 frames a second, so a format made without ranges locks at
// 1/30 s. The media type is the same for all formats made here, which leaves size and rate as the
// only differences.
CaptureFormat format(int width, int height, std::vector<FrameRateRange> ranges = {frameRateRange(1, 1, 30, 1)}) {
  return CaptureFormat{width, height, "video/x-raw:YUY2", std::move(ranges)};
}

// The two formats have fixed places that later checks rely on: index 0 is 640×480 and index 1 is
// 1280×720, so an activeFormat of 1 means the larger one was set.
CaptureDevice camera(std::string id, std::string name, DevicePosition position = DevicePosition::unspecified,
                     DeviceBus bus = DeviceBus::usb) {
  CaptureDevice device;
  device.uniqueID = std::move(id);
  device.localizedName = std::move(name);
  device.position = position;
  device.bus = bus;
  device.formats = {format(640, 480), format(1280, 720)};
  return device;
}

// ---------------------------------------------------------------------------------------------

TEST(CaptureFormatChoiceTests, NearestLargeEnoughFormatElseNearestOfAll) {
  // `expected` is an index into `formats`, not a size, so that two formats of equal dimensions can
  // still be told apart. It is empty when there is nothing to choose from.
  struct Case {
    const char* name;
    std::vector<CaptureFormat> formats;
    CaptureResolutionPreset preset;
    std::optional<size_t> expected;
  };
  // Distance is the width difference plus the height difference. For 640×480, 800×600 is 160 + 120
  // = 280 away and 1280×720 is 640 + 240 = 880. Size comes before distance: 1280×700 misses
  // 1280×720 by only 20 but is too short, so 1920×1080 wins at 640 + 360 = 1000. When nothing is
  // large enough, as for 1080 on a 720 camera, the same distance is taken over all formats: 1000
  // for 1280×720 against 1880 for 640×480.
  const Case cases[] = {
      {"exact match", {format(640, 480), format(1280, 720)}, CaptureResolutionPreset::vga, 0},
      {"800×600 beats 1280×720 for VGA (280 against 880)", {format(1280, 720), format(800, 600)},
       CaptureResolutionPreset::vga, 1},
      {"1080 on a 720 camera takes the nearest of all", {format(640, 480), format(1280, 720)},
       CaptureResolutionPreset::hd1080, 1},
      {"a smaller format never beats a large-enough one", {format(1280, 700), format(1920, 1080)},
       CaptureResolutionPreset::hd720, 1},
      {"equal dimensions: the first listed", {format(1280, 720), format(1280, 720, {frameRateRange(60, 1, 60, 1)})},
       CaptureResolutionPreset::hd720, 0},
      {"equal distance: the first listed", {format(1290, 720), format(1280, 730)}, CaptureResolutionPreset::hd720, 0},
      {"no formats", {}, CaptureResolutionPreset::vga, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto [w, h] = targetSize(c.preset);
    EXPECT_EQ(chooseFormat(c.formats, w, h), c.expected) << c.name;
  }
}

// The stored text must use the multiplication sign U+00D7. Text that does not match a preset gives
// VGA instead of an error, so changing the spelling of a stored value would silently drop a user's
// choice to 640×480.
TEST(CaptureFormatChoiceTests, StoredPresetValues) {
  EXPECT_EQ(presetFromStoredRaw("1280\u00D7720"), CaptureResolutionPreset::hd720);
  EXPECT_EQ(presetFromStoredRaw("1920\u00D71080"), CaptureResolutionPreset::hd1080);
  EXPECT_EQ(presetFromStoredRaw("1280x720"), CaptureResolutionPreset::vga) << "the letter x is not the sign";
  EXPECT_EQ(presetFromStoredRaw(""), CaptureResolutionPreset::vga);
}

TEST(CaptureFormatChoiceTests, FrameRateLock) {
  // The same length as 1/30, written with another timescale. It can stand beside
  // MediaTime::make(1, 30) in the table because results are matched with compare(), which goes by
  // duration and not by the two numbers.
  const MediaTime oneThirtieth = MediaTime::make(1'000'000, 30'000'000);
  FrameRateRange slowFirst = frameRateRange(1, 1, 30, 1);
  FrameRateRange sameMaximumLater = slowFirst;
  // Both ranges top out at 30, so their rates cannot show which one was picked. With 1/31 planted
  // in the later one, a result of 1/30 proves that the first was used.
  sameMaximumLater.minFrameDuration = MediaTime::make(1, 31);  // tells the two apart
  struct Case {
    const char* name;
    std::vector<FrameRateRange> ranges;
    std::optional<MediaTime> expected;
  };
  // 751/25 is 30.04 and 1503/50 is 30.06: the tolerance above 30 ends between them, so the first
  // keeps its own 25/751 and the second is locked at 1/30. A camera fixed at 60 cannot hold a
  // frame for 1/30 s, so the lock is cut to the longest duration it offers, 1/60. Below 30 the
  // range's own shortest duration is used, as 1001/30000 is for 29.97.
  const Case cases[] = {
      {"2 to 60 locks at 1/30", {frameRateRange(2, 1, 60, 1)}, oneThirtieth},
      {"topping out at 30 takes its own minimum duration", {frameRateRange(15, 1, 30, 1)}, MediaTime::make(1, 30)},
      {"30.04 takes its own minimum duration", {frameRateRange(15, 1, 751, 25)}, MediaTime::make(25, 751)},
      {"30.06 is locked at 1/30", {frameRateRange(15, 1, 1503, 50)}, oneThirtieth},
      {"fixed at 60 is lowered to its maximum duration", {frameRateRange(60, 1, 60, 1)}, MediaTime::make(1, 60)},
      {"29.97 keeps its own rate", {frameRateRange(30000, 1001, 30000, 1001)}, MediaTime::make(1001, 30000)},
      {"the highest maximum wins", {frameRateRange(5, 1, 15, 1), frameRateRange(1, 1, 25, 1)}, MediaTime::make(1, 25)},
      {"the first of equal maxima", {slowFirst, sameMaximumLater}, MediaTime::make(1, 30)},
      {"no ranges: no lock", {}, std::nullopt},
      {"a zero maximum: no lock", {frameRateRange(0, 1, 0, 1)}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = frameRateLockDuration(c.ranges);
    // Has to be an ASSERT: it ends the test on a mismatch, so once `got` holds a value,
    // `c.expected` is known to hold one too and can be dereferenced below.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got->compare(*c.expected), 0) << c.name << ": " << got->value << "/" << got->timescale;
    }
  }
}

// ---------------------------------------------------------------------------------------------

class CameraCaptureTest : public ::testing::Test {
 protected:
  // The preferences live in a domain of their own with its own folder, so storing a mode or camera
  // here does not touch the settings of another domain.
  CameraCaptureTest()
      : domain_("camera-tests", std::filesystem::path(g_get_user_config_dir()) / "camera-tests"),
        preferences_(domain_, std::make_shared<kanvel::testing::FakeAvatarSelection>()) {
    backend_ = std::make_shared<FakeCaptureBackend>();
  }
  // The capture goes first, while the backend and preferences it was given still exist. The drain
  // then runs main-loop work that was already posted, so that none of it is left for the next
  // test's main loop.
  ~CameraCaptureTest() override {
    capture_.reset();
    drainMainContext();
  }

  // Passing FALSE makes an iteration return at once when nothing is ready, and its result says
  // whether anything was dispatched. The loop therefore ends at the first idle pass and does not
  // wait for a timer that is due later.
  static void drainMainContext() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  // Runs the main-thread and camera-queue work that is due until neither has any left.
  void settle() {
    // One round runs the main-loop work, then waits for the camera queue: the empty block returns
    // only after the blocks queued before it have run. Four rounds cover a chain that crosses from
    // the main loop to the queue up to four times, and the last drain takes what the final round
    // posted back. A longer chain would need more rounds.
    for (int round = 0; round < 4; ++round) {
      drainMainContext();
      capture_->sessionQueue().sync([] {});
    }
    drainMainContext();
  }

  // Replaces the capture of an earlier call, so a reference returned before is no longer valid.
  // The new capture uses whatever `backend_` points to now, which is why the table tests swap the
  // backend first.
  CameraCapture& makeCapture() {
    capture_ = CameraCapture::create(backend_);
    return *capture_;
  }

  // Takes raw strings so that tests can store values that no setting would write, such as a mode
  // in the wrong case or the id of a camera that is gone.
  void store(const std::string& mode, const std::string& deviceID, const std::string& preset = "640\u00D7480") {
    preferences_.selectionModeRaw.set(mode);
    preferences_.selectedDeviceID.set(deviceID);
    preferences_.resolutionPresetRaw.set(preset);
  }

  // The backend must be scripted before this call, since the first configuration has already run
  // when it returns. Preferences are applied before start() so that this configuration already
  // uses the stored mode, camera and preset.
  CameraCapture& startWith(const std::string& mode, const std::string& deviceID, const std::string& preset = "640\u00D7480") {
    store(mode, deviceID, preset);
    auto& capture = makeCapture();
    capture.applyPreferences(preferences_);
    capture.start();
    settle();
    return capture;
  }

  // Delivers one frame through the callback the session holds now, on the camera queue.
  void deliverThrough(const FrameCallback& callback, int width = 4) {
    // The width serves as a label by which a test recognises the frame. Because sync() waits for
    // the callback to return, a test can read what its frame handler recorded straight afterwards,
    // without a lock.
    auto buffer = platform::PixelBuffer::create(platform::kPixelFormat420f, width, 2);
    capture_->sessionQueue().sync([&] { callback(buffer, MediaTime::make(1, 30)); });
  }

  // Must stay declared before `preferences_`, which is constructed from it: members are built in
  // the order of their declaration and destroyed in reverse.
  platform::DefaultsDomain domain_;
  AppPreferences preferences_;
  std::shared_ptr<FakeCaptureBackend> backend_;
  std::shared_ptr<CameraCapture> capture_;
};

TEST_F(CameraCaptureTest, SelectionRules) {
  // `expected` is the id of the camera in use once the capture has settled, which may differ from
  // `storedID` when that camera is missing or the mode is automatic.
  struct Case {
    const char* name;
    std::vector<CaptureDevice> devices;
    std::optional<std::string> systemPreferred;
    std::string mode;
    std::string storedID;
    std::string expected;
  };
  const auto lid = camera("lid", "Built-in", DevicePosition::front, DeviceBus::platform);
  const auto usb = camera("usb-1", "Studio");
  const auto usb2 = camera("usb-2", "Desk");
  const auto own = camera("v4l2:platform:v4l2loopback-000", "kanvel Camera");
  const auto nameAlike = camera("usb-kanvel-fan-edition", "Kanvel Fan Cam");
  // Several rows are built so that a wrong rule gives a different id. In the third, the front
  // camera is listed second and still wins; in the fourth, usb-2 wins by its place in the list
  // although usb-1 sorts first. "Automatic" with a capital would give the preferred "lid" if case
  // were ignored. With the own camera both preferred and stored, both choices fall away and the
  // first remaining camera, usb-1, is taken.
  const Case cases[] = {
      {"manual: the stored camera", {lid, usb}, "lid", "manual", "usb-1", "usb-1"},
      {"manual ignores the system's preference", {lid, usb, usb2}, "usb-2", "manual", "usb-1", "usb-1"},
      {"manual, stored camera missing: the first front camera", {usb, lid}, std::nullopt, "manual", "gone", "lid"},
      {"manual, no front camera: the first listed", {usb2, usb}, std::nullopt, "manual", "gone", "usb-2"},
      {"automatic: the system's preference over the stored id", {lid, usb, usb2}, "usb-2", "automatic", "usb-1", "usb-2"},
      {"automatic, preference not listed: the stored id", {lid, usb}, "elsewhere", "automatic", "usb-1", "usb-1"},
      {"any mode other than exactly automatic is manual", {lid, usb}, "lid", "Automatic", "usb-1", "usb-1"},
      {"the own virtual camera is never taken, even as the system's preference", {own, usb}, own.uniqueID, "automatic",
       own.uniqueID, "usb-1"},
      {"a real camera whose id merely contains kanvel is a camera", {nameAlike, usb}, std::nullopt, "manual",
       nameAlike.uniqueID, nameAlike.uniqueID},
  };
  for (const auto& c : cases) {
    // A new backend for each row, so that devices, the preferred camera and the session's recorded
    // state do not carry over from the row before.
    backend_ = std::make_shared<FakeCaptureBackend>();
    backend_->devices = c.devices;
    backend_->systemPreferredID = c.systemPreferred;
    auto& capture = startWith(c.mode, c.storedID);
    EXPECT_EQ(capture.selectedDeviceID.get(), c.expected) << c.name;
    EXPECT_TRUE(capture.isRunning.get()) << c.name;
    for (const auto& info : capture.availableDevices.get()) EXPECT_NE(info.localizedName, "kanvel Camera") << c.name;
  }
}

TEST_F(CameraCaptureTest, OwnVirtualCameraAloneMeansNoCamera) {
  // The id says nothing about kanvel, so the name alone is enough to hide the device. Storing its
  // id does not bring it back either: the result is the same as with no camera connected.
  backend_->devices = {camera("loop", "kanvel Camera")};
  auto& capture = startWith("manual", "loop");
  EXPECT_TRUE(capture.availableDevices.get().empty());
  EXPECT_EQ(capture.statusMessage.get(), "No camera available");
  EXPECT_FALSE(capture.isRunning.get());
}

TEST_F(CameraCaptureTest, DeviceListKeepsDiscoveryOrderAndMapsKinds) {
  auto continuity = camera("phone", "Phone");
  // Its bus is still usb, the helper's default, so the expected kind below shows that this flag
  // counts for more than the bus.
  continuity.isContinuityCamera = true;
  backend_->devices = {camera("usb-9", "Zeta"), camera("lid", "Alpha", DevicePosition::front, DeviceBus::platform),
                       continuity};
  auto& capture = startWith("manual", "usb-9");
  // Zeta stays ahead of Alpha, and usb-9 ahead of lid, so the list is sorted neither by name nor
  // by id.
  const std::vector<CameraDeviceInfo> expected = {
      {"usb-9", "Zeta", CameraDeviceKind::usb, false},
      {"lid", "Alpha", CameraDeviceKind::builtIn, false},
      {"phone", "Phone", CameraDeviceKind::continuity, true},
  };
  EXPECT_EQ(capture.availableDevices.get(), expected);
}

TEST_F(CameraCaptureTest, RunningStatusFormatAndPresetReports) {
  auto studio = camera("usb-1", "Studio");  // largest format 1280×720
  backend_->devices = {studio};
  // Asks for more than the camera has. The preset goes on reporting the request, 1080, while the
  // status, the active size and the capture identity give what is really delivered, 1280×720.
  auto& capture = startWith("manual", "usb-1", "1920\u00D71080");
  EXPECT_EQ(capture.statusMessage.get(), "Camera \u00B7 Studio \u00B7 1280\u00D7720");
  EXPECT_EQ(capture.activeWidth.get(), 1280);
  EXPECT_EQ(capture.activeHeight.get(), 720);
  EXPECT_EQ(capture.resolutionPreset.get(), CaptureResolutionPreset::hd1080);
  EXPECT_EQ(backend_->session->activeFormat, 1u);
  ASSERT_TRUE(backend_->session->frameDuration);
  EXPECT_EQ(backend_->session->frameDuration->compare(MediaTime::make(1, 30)), 0);
  EXPECT_EQ(capture.captureIdentity(), (CameraCapture::CaptureIdentity{"usb-1", 1280, 720}));

  const int before = backend_->session->configurations;
  capture.selectResolution(CaptureResolutionPreset::hd1080);
  settle();
  EXPECT_EQ(backend_->session->configurations, before + 1) << "the same preset still reconfigures";
  capture.selectResolution(CaptureResolutionPreset::vga);
  settle();
  EXPECT_EQ(capture.statusMessage.get(), "Camera \u00B7 Studio \u00B7 640\u00D7480");
}

TEST_F(CameraCaptureTest, FailureStatuses) {
  // `arrange` breaks one thing on a working backend with a single camera, so the status can be put
  // down to that one change. `denied` separates a refusal, which the user can lift, from a camera
  // that is absent or fails.
  struct Case {
    const char* name;
    std::function<void(FakeCaptureBackend&)> arrange;
    std::string status;
    bool denied;
  };
  // A refusal of access as a whole and a refusal at the one camera's device node end in the same
  // status and flag. An input that is merely unavailable reads like having no camera and must
  // leave the flag down.
  const Case cases[] = {
      {"access refused", [](FakeCaptureBackend& b) { b.access = AccessStatus::denied; }, "Camera permission denied", true},
      {"access asked and refused",
       [](FakeCaptureBackend& b) {
         b.access = AccessStatus::notDetermined;
         b.grantOnRequest = false;
       },
       "Camera permission denied", true},
      {"camera node not permitted",
       [](FakeCaptureBackend& b) { b.session->inputResults["usb-1"] = InputResult::permissionDenied; },
       "Camera permission denied", true},
      {"camera cannot be opened",
       [](FakeCaptureBackend& b) { b.session->inputResults["usb-1"] = InputResult::unavailable; }, "No camera available",
       false},
      {"no camera at all", [](FakeCaptureBackend& b) { b.devices.clear(); }, "No camera available", false},
      {"platform exception while configuring", [](FakeCaptureBackend& b) { b.session->throwAt = {"setInput"}; },
       "Camera configure failed", false},
      {"session does not run", [](FakeCaptureBackend& b) { b.session->failToRun = true; }, "Camera failed to start", false},
  };
  for (const auto& c : cases) {
    backend_ = std::make_shared<FakeCaptureBackend>();
    backend_->devices = {camera("usb-1", "Studio")};
    // Runs after the device list is filled, so that a row can empty it, and before the start, so
    // that the first configuration meets the failure.
    c.arrange(*backend_);
    auto& capture = startWith("manual", "usb-1");
    EXPECT_EQ(capture.statusMessage.get(), c.status) << c.name;
    EXPECT_EQ(capture.authorizationDenied.get(), c.denied) << c.name;
    EXPECT_FALSE(capture.isRunning.get()) << c.name;
  }
}

TEST_F(CameraCaptureTest, AccessRefusedRegistersNothingAndConfiguresNothing) {
  backend_->devices = {camera("usb-1", "Studio")};
  backend_->access = AccessStatus::restricted;
  auto& capture = startWith("automatic", "usb-1");
  EXPECT_EQ(backend_->session->configurations, 0);
  EXPECT_FALSE(capture.hasDeviceChangeObservers());
  EXPECT_EQ(backend_->watcherCount(), 1u) << "only the preferred-camera observer made by applyPreferences";

  // The same capture is started again without being rebuilt: start() looks at the access status
  // afresh, so a permission granted later takes effect and the earlier refusal is cleared.
  backend_->access = AccessStatus::authorized;
  capture.start();
  settle();
  EXPECT_FALSE(capture.authorizationDenied.get());
  EXPECT_TRUE(capture.isRunning.get());
}

// A refusal met during a reconfiguration (another camera, a hot-plug) is not followed by a new
// start(): the frames of the next configuration that opens the camera clear it.
TEST_F(CameraCaptureTest, FramesFlowingAgainClearARefusalFromAReconfiguration) {
  backend_->devices = {camera("usb-1", "Studio")};
  auto& capture = startWith("manual", "usb-1");
  ASSERT_TRUE(capture.isRunning.get());

  // Set only after a good start, so the refusal comes from the reconfiguration that the preset
  // change sets off and not from start().
  backend_->session->inputResults["usb-1"] = InputResult::permissionDenied;
  capture.selectResolution(CaptureResolutionPreset::hd720);
  settle();
  ASSERT_TRUE(capture.authorizationDenied.get());

  backend_->session->inputResults.erase("usb-1");
  capture.selectResolution(CaptureResolutionPreset::vga);
  settle();
  ASSERT_TRUE(capture.isRunning.get());
  // The fake session sends no frames by itself, so one is delivered by hand. The settle() after it
  // lets main-loop work caused by the frame finish before the flag is read.
  deliverThrough(backend_->session->callback);
  settle();
  EXPECT_FALSE(capture.authorizationDenied.get());
}

TEST_F(CameraCaptureTest, FormatExceptionsFallBackAsTheyShould) {
  backend_->devices = {camera("usb-1", "Studio")};
  // `throwAt` names the session calls that throw. Here the format has already been set when the
  // frame duration is refused, so index 1 stays active and the 640×480 preset is not requested.
  backend_->session->throwAt = {"setFrameDuration"};
  auto& capture = startWith("manual", "usb-1", "1280\u00D7720");
  EXPECT_TRUE(capture.isRunning.get()) << "a refused frame-rate lock keeps the format";
  EXPECT_EQ(backend_->session->activeFormat, 1u);
  EXPECT_EQ(backend_->session->presetRequests, 0);

  backend_->session->throwAt = {"setActiveFormat"};
  capture.selectResolution(CaptureResolutionPreset::hd720);
  settle();
  EXPECT_EQ(backend_->session->presetRequests, 1) << "a refused format asks for 640×480";
  EXPECT_TRUE(capture.isRunning.get());

  // Cleared so that the failed lock is the only cause left. Without the lock no format may be set,
  // so the preset is requested a second time, and the format index 1 from the first configuration
  // must be gone.
  backend_->session->throwAt.clear();
  backend_->session->lockFails = true;
  capture.selectResolution(CaptureResolutionPreset::hd720);
  settle();
  EXPECT_EQ(backend_->session->presetRequests, 2);
  EXPECT_FALSE(backend_->session->activeFormat);
}

TEST_F(CameraCaptureTest, NoStaleFrameAfterAReconfiguration) {
  backend_->devices = {camera("usb-1", "Studio"), camera("usb-2", "Desk")};
  auto& capture = startWith("manual", "usb-1");
  std::vector<int> widths;
  capture.setFrameHandler([&](std::shared_ptr<platform::PixelBuffer> buffer, MediaTime) { widths.push_back(buffer->width()); });

  // A copy, since the reconfiguration gives the session another callback. Calling the copy later
  // plays the part of a stream that was replaced but still had a frame under way.
  const FrameCallback first = backend_->session->callback;
  ASSERT_TRUE(first);
  deliverThrough(first, 2);
  capture.selectDevice("usb-2");
  settle();
  deliverThrough(first, 4);  // a frame of the old stream that was still on its way
  deliverThrough(backend_->session->callback, 6);
  // The missing 4 is the point: the old callback still runs without harm, but its frame is dropped
  // before it reaches the handler.
  EXPECT_EQ(widths, (std::vector<int>{2, 6}));
  EXPECT_EQ(capture.session()->latest()->width(), 6);
  // A camera picked with selectDevice is passed on to the system as the user's preference. The
  // start with the stored usb-1 is not, hence the single entry.
  EXPECT_EQ(backend_->userPreferredHistory, (std::vector<std::string>{"usb-2"}));

  // The handler survives stop and start.
  capture.stop();
  settle();
  EXPECT_EQ(capture.statusMessage.get(), "Camera stopped");
  EXPECT_FALSE(capture.hasDeviceChangeObservers());
  capture.start();
  settle();
  deliverThrough(backend_->session->callback, 8);
  EXPECT_EQ(widths.back(), 8);
}

TEST_F(CameraCaptureTest, ManualModeFollowsOnlyTheLossOfTheCameraInUse) {
  backend_->devices = {camera("usb-1", "Studio"), camera("usb-2", "Desk")};
  auto& capture = startWith("manual", "usb-1");
  ASSERT_EQ(capture.selectedDeviceID.get(), "usb-1");

  // The list is changed before the event fires, because the event carries no device: the capture
  // has to discover the cameras again to learn what is left.
  backend_->devices = {camera("usb-2", "Desk")};
  backend_->fireDisconnected();
  settle();
  EXPECT_EQ(capture.selectedDeviceID.get(), "usb-2") << "moved to the fallback";

  const int before = backend_->session->configurations;
  backend_->devices = {camera("usb-1", "Studio"), camera("usb-2", "Desk")};
  backend_->fireConnected();
  settle();
  EXPECT_EQ(capture.availableDevices.get().size(), 2u) << "the list is refreshed";
  EXPECT_EQ(backend_->session->configurations, before) << "the camera in use is still present";
  EXPECT_EQ(capture.selectedDeviceID.get(), "usb-2");

  // The fallback did not overwrite the stored choice. `selectedDeviceID` reports the camera in
  // use, usb-2, while usb-1 stays remembered, so any later configuration, even one for an
  // unchanged preset, goes back to it.
  capture.selectResolution(CaptureResolutionPreset::vga);
  settle();
  EXPECT_EQ(capture.selectedDeviceID.get(), "usb-1") << "the next configuration returns to the stored camera";
}

TEST_F(CameraCaptureTest, AutomaticModeFollowsThePreferredCamera) {
  backend_->devices = {camera("usb-1", "Studio"), camera("usb-2", "Desk")};
  backend_->systemPreferredID = "usb-1";
  auto& capture = startWith("automatic", "");
  ASSERT_TRUE(capture.hasSystemPreferredObserver());
  EXPECT_EQ(capture.selectedDeviceID.get(), "usb-1");

  int configurations = backend_->session->configurations;
  // The event alone is not enough to reconfigure: the preferred camera is compared with the one in
  // use, which avoids interrupting a running picture for nothing.
  backend_->firePreferredChanged();  // unchanged: the camera already in use
  settle();
  EXPECT_EQ(backend_->session->configurations, configurations);

  backend_->systemPreferredID = "usb-2";
  backend_->firePreferredChanged();
  settle();
  EXPECT_EQ(capture.selectedDeviceID.get(), "usb-2");

  configurations = backend_->session->configurations;
  // The device list has not changed here, yet automatic mode reconfigures. In manual mode the same
  // event only refreshes the list while the camera in use is present.
  backend_->fireConnected();
  settle();
  EXPECT_EQ(backend_->session->configurations, configurations + 1) << "automatic reconfigures on every change";

  // Choosing a camera by hand ends automatic mode and drops its observer. The system still prefers
  // usb-2 at this point, so usb-1 shows that the choice by hand wins.
  capture.selectDevice("usb-1");
  settle();
  EXPECT_FALSE(capture.hasSystemPreferredObserver());
  EXPECT_EQ(capture.selectionMode.get(), CameraSelectionMode::manual);
  EXPECT_EQ(capture.selectedDeviceID.get(), "usb-1");
}

TEST_F(CameraCaptureTest, SwitchingToAutomaticWaitsForTheNextConfiguration) {
  backend_->devices = {camera("usb-1", "Studio"), camera("usb-2", "Desk")};
  backend_->systemPreferredID = "usb-2";
  auto& capture = startWith("manual", "usb-1");
  const int configurations = backend_->session->configurations;
  store("automatic", "usb-1");
  // Applying preferences to a running capture records the new mode but leaves the stream alone.
  // The preferred usb-2 is taken only when something else, here the preset change, brings a
  // configuration.
  capture.applyPreferences(preferences_);
  settle();
  EXPECT_EQ(backend_->session->configurations, configurations);
  EXPECT_EQ(capture.selectedDeviceID.get(), "usb-1");
  capture.selectResolution(CaptureResolutionPreset::vga);
  settle();
  EXPECT_EQ(capture.selectedDeviceID.get(), "usb-2");
}

TEST_F(CameraCaptureTest, Mirroring) {
  struct Case {
    const char* name;
    DevicePosition position;
    bool overrideEnabled;
    bool overrideValue;
    bool expected;
  };
  // The second row stores an override value of true with the override disabled, which shows that
  // the value is ignored until it is enabled. Once enabled, it decides against the camera's
  // position in both directions.
  const Case cases[] = {
      {"front camera mirrors", DevicePosition::front, false, false, true},
      {"other camera does not", DevicePosition::unspecified, false, true, false},
      {"override off on a front camera", DevicePosition::front, true, false, false},
      {"override on on another camera", DevicePosition::back, true, true, true},
  };
  for (const auto& c : cases) {
    backend_ = std::make_shared<FakeCaptureBackend>();
    backend_->devices = {camera("cam", "Cam", c.position)};
    // Both are set before startWith(), which applies the preferences to a new capture.
    preferences_.mirrorOverrideEnabled.set(c.overrideEnabled);
    preferences_.mirrorPreview.set(c.overrideValue);
    auto& capture = startWith("manual", "cam");
    EXPECT_EQ(capture.mirrorsPreview.get(), c.expected) << c.name;
  }
  // Follows on from the last row, whose capture was mirroring, so false is a real change. There is
  // no settle() before the check: the override has to show at once, without a reconfiguration.
  capture_->setMirrorOverride(true, false);
  EXPECT_FALSE(capture_->mirrorsPreview.get());
}

}  // namespace
}  // namespace kanvel
