#include "platform/capture/GStreamerCaptureBackend.h"
#include "support/HeldClipProbe.h"
#include "platform/dispatch/SerialQueue.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <stop_token>
#include <thread>

namespace kanvel::platform::capture {
namespace {

CaptureDevice device(std::string id, DeviceBus bus, bool sample = false) {
  CaptureDevice d;
  d.uniqueID = std::move(id);
  d.localizedName = d.uniqueID;
  d.bus = bus;
  d.isSample = sample;
  return d;
}

TEST(CaptureDeviceTests, PreferredCameraIsTheUsersPickThenBuiltInThenAnyRealCamera) {
  struct Case {
    const char* name;
    std::vector<CaptureDevice> devices;
    std::string userPick;
    std::string expected;  // empty: none
  };
  const auto sample = device(kSampleDeviceID, DeviceBus::other, true);
  const Case cases[] = {
      {"only the sample: none", {sample}, "", ""},
      {"the sample is never preferred, even when picked", {sample}, kSampleDeviceID, ""},
      {"a real camera before the sample", {sample, device("usb-1", DeviceBus::usb)}, "", "usb-1"},
      {"built-in wins over an earlier usb camera",
       {device("usb-1", DeviceBus::usb), device("lid", DeviceBus::platform)}, "", "lid"},
      {"the user's pick wins while listed",
       {device("lid", DeviceBus::platform), device("usb-1", DeviceBus::usb)}, "usb-1", "usb-1"},
      {"a missing pick falls back", {device("usb-1", DeviceBus::usb)}, "gone", "usb-1"},
  };
  for (const auto& c : cases) {
    const CaptureDevice* preferred = choosePreferredCamera(c.devices, c.userPick);
    EXPECT_EQ(preferred ? preferred->uniqueID : "", c.expected) << c.name;
  }
}

TEST(CaptureDeviceTests, FrameRateRangesHoldExactDurations) {
  const FrameRateRange range = frameRateRange(15, 1, 2997, 100);
  EXPECT_DOUBLE_EQ(range.maxFrameRate, 29.97);
  EXPECT_EQ(range.minFrameDuration, MediaTime::make(100, 2997));
  EXPECT_EQ(range.maxFrameDuration, MediaTime::make(1, 15));
}

TEST(GStreamerCaptureBackendTests, FormatsKeepCapsOrderAndCollectTheirFrameRates) {
  const auto formats = formatsFromCapsDescription(
      "video/x-raw, format=YUY2, width=1280, height=720, framerate={ (fraction)10/1, (fraction)5/1 }; "
      "image/jpeg, width=1280, height=720, framerate=60/1; "
      "video/x-raw, format=YUY2, width=640, height=480, framerate=[ 1/1, 30/1 ]; "
      "video/x-raw, format=YUY2, width=640, height=480, framerate=15/1; "
      "video/x-raw, format=YUY2, width=[ 1, 4096 ], height=[ 1, 4096 ]");
  ASSERT_EQ(formats.size(), 3u) << "a size range names no real format";
  EXPECT_EQ(formats[0].mediaType, "video/x-raw:YUY2");
  EXPECT_EQ(formats[0].frameRateRanges.size(), 2u);
  EXPECT_EQ(formats[0].frameRateRanges[0].maxFrameRate, 10.0);
  EXPECT_EQ(formats[1].mediaType, "image/jpeg");
  EXPECT_EQ(formats[1].frameRateRanges[0].minFrameDuration, MediaTime::make(1, 60));
  EXPECT_EQ(formats[2].width, 640);
  ASSERT_EQ(formats[2].frameRateRanges.size(), 2u) << "entries of one size and type merge";
  EXPECT_EQ(formats[2].frameRateRanges[0].minFrameRate, 1.0);
  EXPECT_EQ(formats[2].frameRateRanges[0].maxFrameRate, 30.0);
  EXPECT_EQ(formats[2].frameRateRanges[0].maxFrameDuration, MediaTime::make(1, 1));
  EXPECT_EQ(formats[2].frameRateRanges[1].maxFrameRate, 15.0);
}

// Collects frames delivered on the camera queue.
struct FrameSink {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::pair<std::shared_ptr<PixelBuffer>, MediaTime>> frames;
  std::vector<std::string> labels;

  FrameCallback callback() {
    return [this](std::shared_ptr<PixelBuffer> buffer, MediaTime time) {
      std::lock_guard lock(mutex);
      labels.push_back(SerialQueue::currentLabel());
      frames.emplace_back(std::move(buffer), time);
      arrived.notify_all();
    };
  }
  // A hang guard only: the deadline is far beyond any expected delivery time.
  void waitFor(size_t count) {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(30), [&] { return frames.size() >= count; }));
  }
};

void configure(SerialQueue& queue, CaptureSession& session, const CaptureDevice& device, FrameSink& sink,
               std::function<bool()> superseded = {}) {
  queue.sync([&] {
    session.beginConfiguration();
    session.removeAll();
    ASSERT_EQ(session.setInput(device), InputResult::opened);
    ASSERT_TRUE(session.lockForConfiguration());
    session.setActiveFormat(0);
    session.setFrameDuration(MediaTime::make(1, 30));
    session.unlockForConfiguration();
    session.setFrameCallback(sink.callback());
    session.setAbandonCheck(std::move(superseded));
    session.commitConfiguration();
    session.startRunning();
  });
}

TEST(GStreamerCaptureBackendTests, SampleDevicePlaysTheClipAtItsOwnSize) {
  auto backend = GStreamerCaptureBackend::create({kDefaultSampleClipPath, true, false});
  const auto devices = backend->discoverDevices();
  ASSERT_EQ(devices.size(), 1u);
  const CaptureDevice& sample = devices.front();
  EXPECT_EQ(sample.uniqueID, "sample-clip");
  EXPECT_EQ(sample.localizedName, "Sample clip");
  ASSERT_EQ(sample.formats.size(), 1u);
  EXPECT_FALSE(backend->systemPreferredCamera()) << "the sample is never the preferred camera";

  SerialQueue queue("marrowby.camera");
  auto session = backend->makeSession(queue);
  FrameSink sink;
  configure(queue, *session, sample, sink);
  EXPECT_TRUE(session->isRunning());
  queue.sync([&] {
    EXPECT_EQ(session->activeWidth(), 720);
    EXPECT_EQ(session->activeHeight(), 528);
    EXPECT_EQ(session->sourceProblem(), "");
  });
  // Once a session has read the clip, the listing gives the clip's own size too.
  const auto listed = backend->discoverDevices();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].formats[0].width, 720);
  EXPECT_EQ(listed[0].formats[0].height, 528);
  sink.waitFor(5);
  queue.sync([&] { session->removeAll(); });
  std::lock_guard lock(sink.mutex);
  const auto& [buffer, time] = sink.frames.front();
  EXPECT_EQ(buffer->pixelFormat(), kPixelFormat420f);
  EXPECT_EQ(buffer->width(), 720);
  EXPECT_EQ(buffer->height(), 528);
  EXPECT_TRUE(time.isValid());
  EXPECT_EQ(sink.labels.front(), "marrowby.camera");
}

TEST(GStreamerCaptureBackendTests, MissingClipFallsBackToAMovingTestPattern) {
  auto backend = GStreamerCaptureBackend::create({"/nonexistent/clip.avi", true, false});
  const auto devices = backend->discoverDevices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].formats[0].width, 640);
  EXPECT_EQ(devices[0].formats[0].height, 480);

  SerialQueue queue("marrowby.camera");
  auto session = backend->makeSession(queue);
  FrameSink sink;
  configure(queue, *session, devices[0], sink);
  sink.waitFor(12);
  queue.sync([&] { session->removeAll(); });
  const size_t countAtStop = sink.frames.size();
  std::lock_guard lock(sink.mutex);
  // The ball moves: two frames a few apart differ in their luma plane.
  auto& first = *sink.frames[0].first;
  auto& later = *sink.frames[10].first;
  PixelBufferLock a(first, PixelBuffer::LockMode::readOnly), b(later, PixelBuffer::LockMode::readOnly);
  const size_t lumaBytes = first.bytesPerRowOfPlane(0) * first.height();
  EXPECT_NE(std::memcmp(first.baseAddressOfPlane(0), later.baseAddressOfPlane(0), lumaBytes), 0);
  EXPECT_EQ(sink.frames.size(), countAtStop) << "no frame after removeAll";
}

// A half-second clip written at test time, so that one test sees several passes of the loop.
std::filesystem::path writeShortClip() {
  const auto path = std::filesystem::path(g_get_user_cache_dir()) / "short-clip.avi";
  std::filesystem::create_directories(path.parent_path());
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(
      "videotestsrc num-buffers=12 pattern=ball ! video/x-raw,width=160,height=120,framerate=24/1 ! jpegenc ! "
      "avimux ! filesink name=out",
      &error);
  EXPECT_TRUE(pipeline) << (error ? error->message : "");
  g_clear_error(&error);
  GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  g_object_set(out, "location", path.c_str(), nullptr);
  gst_object_unref(out);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* done = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND,
                                                static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  EXPECT_TRUE(done && GST_MESSAGE_TYPE(done) == GST_MESSAGE_EOS);
  if (done) gst_message_unref(done);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return path;
}

TEST(GStreamerCaptureBackendTests, TheClipLoopsWithRisingTimesAtThirtyPerSecond) {
  gst_init(nullptr, nullptr);
  auto backend = GStreamerCaptureBackend::create({writeShortClip(), true, false});
  const auto devices = backend->discoverDevices();
  ASSERT_EQ(devices.size(), 1u);

  SerialQueue queue("marrowby.camera");
  auto session = backend->makeSession(queue);
  FrameSink sink;
  configure(queue, *session, devices[0], sink);
  queue.sync([&] { EXPECT_EQ(session->activeWidth(), 160); });
  sink.waitFor(45);  // three passes of a clip of half a second
  queue.sync([&] { session->removeAll(); });
  std::lock_guard lock(sink.mutex);
  for (size_t i = 1; i < 45; ++i) {
    const double step = sink.frames[i].second.seconds() - sink.frames[i - 1].second.seconds();
    EXPECT_GE(step, 1.0 / 30.0 - 0.001) << "frame " << i;
  }
}

// Holds up GStreamer's reading of AVI files at its first step, typefinding, which the clip's probe and
// the playing pipeline both go through: for a given time, or until the test lets it go. Registered
// once per process, in front of GStreamer's own typefinders; off unless a test turns it on.
class SlowAviReads {
 public:
  static SlowAviReads& instance() {
    static SlowAviReads reads;
    return reads;
  }
  void delayBy(std::chrono::milliseconds delay) { set(delay, false); }
  void holdUntilReleased() { set({}, true); }
  void off() { set({}, false); }
  int entered() {
    std::lock_guard lock(mutex_);
    return entered_;
  }
  bool inside() {
    std::lock_guard lock(mutex_);
    return inside_ > 0;
  }
  void waitUntilEntered(int count) {
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(60), [&] { return entered_ >= count; }));
  }

 private:
  SlowAviReads() {
    gst_init(nullptr, nullptr);
    gst_type_find_register(nullptr, "kanvel-test-slow-avi", GST_RANK_PRIMARY + 100, &SlowAviReads::find, "avi",
                           nullptr, this, nullptr);
  }
  void set(std::chrono::milliseconds delay, bool hold) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
    hold_ = hold;
    entered_ = 0;
    changed_.notify_all();
  }
  static void find(GstTypeFind*, gpointer data) {
    auto& self = *static_cast<SlowAviReads*>(data);
    std::unique_lock lock(self.mutex_);
    if (self.delay_.count() == 0 && !self.hold_) return;
    ++self.entered_;
    ++self.inside_;
    self.changed_.notify_all();
    if (self.hold_) self.changed_.wait(lock, [&] { return !self.hold_; });
    else self.changed_.wait_until(lock, std::chrono::steady_clock::now() + self.delay_, [] { return false; });
    --self.inside_;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::milliseconds delay_{0};
  bool hold_ = false;
  int entered_ = 0, inside_ = 0;
};

// The first picture of the clip took 20 s on a busy machine at a first start: a read slower than
// five seconds (the reader's limit was once that) must still end in the clip, not the test pattern.
TEST(GStreamerCaptureBackendTests, AReadSlowerThanFiveSecondsStillPlaysTheClip) {
  SlowAviReads& slow = SlowAviReads::instance();
  slow.delayBy(std::chrono::milliseconds(7000));
  auto backend = GStreamerCaptureBackend::create({kDefaultSampleClipPath, true, false});
  const auto devices = backend->discoverDevices();
  ASSERT_EQ(devices.size(), 1u);

  SerialQueue queue("marrowby.camera");
  auto session = backend->makeSession(queue);
  FrameSink sink;
  // Configured from a thread of its own, which waits for the camera queue as the main thread's post would.
  std::thread configurer([&] { configure(queue, *session, devices[0], sink); });
  slow.waitUntilEntered(1);
  // While the clip is being read, listing (as the main thread does) never waits for it.
  EXPECT_EQ(backend->discoverDevices().size(), 1u);
  configurer.join();
  EXPECT_GE(slow.entered(), 2) << "both the probe and the playing pipeline were slowed";
  slow.off();

  sink.waitFor(3);
  queue.sync([&] {
    EXPECT_EQ(session->sourceProblem(), "");
    session->removeAll();
  });
  std::lock_guard lock(sink.mutex);
  EXPECT_EQ(sink.frames.front().first->width(), 720) << "the clip, not the 640×480 test pattern";
  EXPECT_EQ(sink.frames.front().first->height(), 528);
}

// Runs `work` on a thread and answers whether it finished within a limit far beyond its need; a
// configuration stuck behind the probe never does.
bool finishes(std::function<void()> work) {
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  std::thread([work = std::move(work), done] {
    work();
    done->set_value();
  }).detach();
  return finished.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

// A configuration waiting for a probe that never answers gives up as soon as it is superseded: it
// builds nothing, asks the probe to stop, and the camera queue is free. The next configuration of the
// sample device starts a reading of its own instead of waiting on the one given up.
TEST(GStreamerCaptureBackendTests, AWaitForANeverEndingProbeEndsOnceSuperseded) {
  kanvel::testing::HeldClipProbe probe([](const std::filesystem::path& path) { return probeSampleClipFile(path); });
  GStreamerCaptureBackend::Options options{kDefaultSampleClipPath, true, false};
  options.probeSampleClip = probe.probe();
  auto backend = GStreamerCaptureBackend::create(options);
  const auto devices = backend->discoverDevices();
  SerialQueue queue("marrowby.camera");
  auto session = backend->makeSession(queue);
  FrameSink sink;
  std::atomic<bool> superseded{false};
  std::thread configurer([&] { configure(queue, *session, devices[0], sink, [&] { return superseded.load(); }); });
  probe.waitUntilCalled(1);
  EXPECT_EQ(backend->discoverDevices().size(), 1u) << "listing never waits for the probe";
  superseded = true;
  EXPECT_TRUE(finishes([&] { configurer.join(); }));
  EXPECT_TRUE(probe.stopRequested(0));
  EXPECT_TRUE(finishes([&] { queue.sync([&] { EXPECT_FALSE(session->isRunning()); }); }));

  FrameSink again;
  std::thread second([&] { configure(queue, *session, devices[0], again); });
  probe.waitUntilCalled(2);
  EXPECT_FALSE(probe.stopRequested(1));
  probe.release();
  second.join();
  again.waitFor(2);
  queue.sync([&] {
    EXPECT_EQ(session->activeWidth(), 720) << "the clip plays once its reading answers";
    session->removeAll();
  });
  std::lock_guard lock(sink.mutex);
  EXPECT_TRUE(sink.frames.empty()) << "the configuration that gave up delivered nothing";
}

// The clip read at once but its first picture never comes: the wait for it ends once superseded too,
// while the read is still stuck, and the stuck pipeline goes down off the camera queue.
TEST(GStreamerCaptureBackendTests, AWaitForTheFirstPictureEndsOnceSuperseded) {
  SlowAviReads& slow = SlowAviReads::instance();
  slow.holdUntilReleased();
  GStreamerCaptureBackend::Options options{kDefaultSampleClipPath, true, false};
  options.probeSampleClip = [](const std::filesystem::path&, std::stop_token) {
    return SampleClipInfo{SampleClipInfo::State::readable, 720, 528, ""};
  };
  auto backend = GStreamerCaptureBackend::create(options);
  const auto devices = backend->discoverDevices();
  SerialQueue queue("marrowby.camera");
  auto session = backend->makeSession(queue);
  FrameSink sink;
  std::atomic<bool> superseded{false};
  std::thread configurer([&] { configure(queue, *session, devices[0], sink, [&] { return superseded.load(); }); });
  slow.waitUntilEntered(1);
  superseded = true;
  EXPECT_TRUE(finishes([&] { configurer.join(); }));
  EXPECT_TRUE(slow.inside()) << "the queue was free while the read was still stuck";
  EXPECT_TRUE(finishes([&] { queue.sync([&] { EXPECT_FALSE(session->isRunning()); }); }));
  slow.off();
  std::lock_guard lock(sink.mutex);
  EXPECT_TRUE(sink.frames.empty());
}

// The application's own probe ends as soon as it is asked to, with the reason.
TEST(GStreamerCaptureBackendTests, TheProbeStopsWhenAsked) {
  std::stop_source stop;
  stop.request_stop();
  const SampleClipInfo info = probeSampleClipFile(kDefaultSampleClipPath, stop.get_token());
  EXPECT_EQ(info.state, SampleClipInfo::State::unreadable);
  EXPECT_EQ(info.problem, "reading it was cancelled");
  EXPECT_EQ(probeSampleClipFile(kDefaultSampleClipPath).state, SampleClipInfo::State::readable);
}

TEST(GStreamerCaptureBackendTests, AnUnreadableClipIsReportedAndReadAgainWhenChosenAgain) {
  gst_init(nullptr, nullptr);
  const auto path = std::filesystem::path(g_get_user_cache_dir()) / "not-a-clip.avi";
  std::filesystem::create_directories(path.parent_path());
  { std::ofstream(path) << "RIFF this is no video at all"; }
  int calls = 0;
  GStreamerCaptureBackend::Options options{path, true, false};
  options.probeSampleClip = [&calls](const std::filesystem::path& clip, std::stop_token) {
    ++calls;
    return probeSampleClipFile(clip);
  };
  auto backend = GStreamerCaptureBackend::create(options);
  const auto devices = backend->discoverDevices();
  EXPECT_EQ(calls, 0) << "listing never reads the clip";

  SerialQueue queue("marrowby.camera");
  auto session = backend->makeSession(queue);
  FrameSink sink;
  configure(queue, *session, devices[0], sink);
  queue.sync([&] {
    EXPECT_NE(session->sourceProblem(), "") << "the reason is told";
    EXPECT_EQ(session->activeWidth(), 640) << "the test pattern's size";
  });
  sink.waitFor(2);
  EXPECT_EQ(calls, 1);

  // Chosen again once the file is a real clip: it is read again and played.
  std::filesystem::copy_file(writeShortClip(), path, std::filesystem::copy_options::overwrite_existing);
  FrameSink again;
  configure(queue, *session, devices[0], again);
  again.waitFor(2);
  queue.sync([&] {
    EXPECT_EQ(session->sourceProblem(), "");
    EXPECT_EQ(session->activeWidth(), 160);
    session->removeAll();
  });
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace kanvel::platform::capture
