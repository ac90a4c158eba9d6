#include "video/VirtualCameraSink.h"

#include "FrameFixtures.h"
#include "platform/time/FakeClock.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

namespace kanvel {
namespace {

using testing::BGRA;
using testing::coordinateFrame;
using testing::expectedBGRA;
using testing::pixelAt;

// The fake device answers at once, inside the call.
bool started(VirtualCameraSink& sink) {
  bool ok = false;
  sink.start([&ok](const SinkStart& start) { ok = start.ok; });
  return ok;
}

// Stands in for the device: records each frame with a copy of the shared buffer's pixels, and
// answers "taken out" only when the test says so.
struct FakeDevice {
  struct Channel final : VirtualCameraSink::Channel {
    FakeDevice& device;
    const cmio::SharedFrameBuffer& buffer;
    Channel(FakeDevice& d, const cmio::SharedFrameBuffer& b) : device(d), buffer(b) {}
    bool sendFrame(uint64_t, uint64_t presentationTimeNanos) override {
      if (device.failNextSend) {
        device.failNextSend = false;
        return false;
      }
      device.times.push_back(presentationTimeNanos);
      device.lastFrame.assign(buffer.data(), buffer.data() + buffer.size());
      return true;
    }
    bool keepAlive() override {
      ++device.keepAlives;
      return device.connected;
    }
    bool connected() const override { return device.connected; }
  };

  VirtualCameraSink::ChannelOpener opener() {
    return [this](const cmio::SharedFrameBuffer& buffer, std::function<void()> onConsumed,
                  cmio::Interruption&) -> VirtualCameraSink::Opened {
      ++opens;
      if (!present) return {};
      if (!refusal.empty()) return {nullptr, CameraServiceAnswer{ServiceReply::refused, std::nullopt, refusal}};
      consumed = std::move(onConsumed);
      connected = true;
      return {std::make_unique<Channel>(*this, buffer), CameraServiceAnswer{ServiceReply::described, std::nullopt, ""}};
    };
  }

  bool present = true;
  std::string refusal;  // set: the device answers and will not start the stream, for this reason
  bool failNextSend = false;
  bool connected = true;  // the open channel's; false as when the device process ended
  int opens = 0;
  int keepAlives = 0;
  std::function<void()> consumed;
  std::vector<uint64_t> times;
  std::vector<uint8_t> lastFrame;

  BGRA at(int x, int y) const { return pixelAt(lastFrame.data(), 1920 * 4, x, y); }
};

class VirtualCameraSinkTest : public ::testing::Test {
 protected:
  time::FakeClock clock;
  FakeDevice device;
  VirtualCameraSink sink{device.opener(), clock};
};

TEST_F(VirtualCameraSinkTest, FullSizeFrameSwapsRedAndBlueAndHonoursMirrorAndFlip) {
  struct Case {
    bool mirror;
    bool flip;
  };
  const auto frame = coordinateFrame(1920, 1080);
  ASSERT_TRUE(started(sink));
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(::testing::Message() << "mirror " << c.mirror << " flip " << c.flip);
    ASSERT_TRUE(sink.enqueueRGBA(frame, 1920, 1080, c.mirror, c.flip));
    for (auto [x, y] : {std::pair{0, 0}, {1919, 0}, {17, 1079}, {960, 540}, {1234, 77}}) {
      const int sx = c.mirror ? 1919 - x : x;
      const int sy = c.flip ? 1079 - y : y;
      EXPECT_EQ(device.at(x, y), expectedBGRA(sx, sy)) << x << "," << y;
    }
    device.consumed();
  }
}

TEST_F(VirtualCameraSinkTest, OtherSizesAreStretchedToFillTheFrame) {
  struct Case {
    int width, height;
    int outX, outY;
    int sourceX, sourceY;
  };
  ASSERT_TRUE(started(sink));
  for (const Case c : {Case{1280, 720, 1500, 900, 1000, 600},  // 1.5 on both axes
                       Case{1000, 1000, 1919, 1079, 999, 999},  // 1.92 across, 1.08 down
                       Case{1000, 1000, 192, 108, 100, 100},
                       Case{1921, 1080, 1919, 500, 1919, 500}}) {  // within 0.001 of 1: drawn unscaled
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    ASSERT_TRUE(sink.enqueueRGBA(coordinateFrame(c.width, c.height), c.width, c.height, false, false));
    EXPECT_EQ(device.at(c.outX, c.outY), expectedBGRA(c.sourceX, c.sourceY));
    device.consumed();
  }
}

TEST_F(VirtualCameraSinkTest, ExtraBytesAreIgnoredAndTooFewRefused) {
  ASSERT_TRUE(started(sink));
  auto frame = coordinateFrame(1920, 1080);
  frame.resize(frame.size() + 100, 0xAB);
  EXPECT_TRUE(sink.enqueueRGBA(frame, 1920, 1080, false, false));
  device.consumed();
  frame.resize(1920 * 1080 * 4 - 1);
  EXPECT_FALSE(sink.enqueueRGBA(frame, 1920, 1080, false, false));
  EXPECT_FALSE(sink.enqueueRGBA(frame, int64_t{1} << 40, int64_t{1} << 40, false, false));
  EXPECT_TRUE(sink.readyForFrame()) << "a refused frame leaves the slot free";
}

TEST_F(VirtualCameraSinkTest, OneFrameInFlightUntilTheDeviceTakesItOut) {
  const auto frame = coordinateFrame(1920, 1080);
  EXPECT_FALSE(sink.readyForFrame());
  EXPECT_FALSE(sink.enqueueRGBA(frame, 1920, 1080, false, false)) << "not started";
  ASSERT_TRUE(started(sink));
  EXPECT_TRUE(sink.readyForFrame());
  EXPECT_TRUE(sink.enqueueRGBA(frame, 1920, 1080, false, false));
  EXPECT_FALSE(sink.readyForFrame());
  EXPECT_FALSE(sink.enqueueRGBA(frame, 1920, 1080, false, false));
  device.consumed();
  EXPECT_TRUE(sink.enqueueRGBA(frame, 1920, 1080, false, false));
  EXPECT_EQ(device.times.size(), 2u);
}

TEST_F(VirtualCameraSinkTest, AFrameTheDeviceNeverGotFreesTheSlot) {
  ASSERT_TRUE(started(sink));
  const auto frame = coordinateFrame(1920, 1080);
  device.failNextSend = true;
  EXPECT_FALSE(sink.enqueueRGBA(frame, 1920, 1080, false, false));
  EXPECT_TRUE(sink.readyForFrame());
  EXPECT_TRUE(sink.enqueueRGBA(frame, 1920, 1080, false, false));
}

TEST_F(VirtualCameraSinkTest, FramesAreStampedWhenTheEnqueueBegins) {
  ASSERT_TRUE(started(sink));
  ASSERT_TRUE(sink.enqueueRGBA(coordinateFrame(1920, 1080), 1920, 1080, false, false));
  EXPECT_EQ(device.times.at(0), static_cast<uint64_t>(time::seconds(clock.monotonicNow()) * 1e9));
}

TEST_F(VirtualCameraSinkTest, StartWhileStreamingTouchesNothingAndStopResets) {
  ASSERT_TRUE(started(sink));
  ASSERT_TRUE(sink.enqueueRGBA(coordinateFrame(1920, 1080), 1920, 1080, false, false));
  EXPECT_TRUE(started(sink));
  EXPECT_EQ(device.opens, 1);
  EXPECT_FALSE(sink.readyForFrame()) << "the frame in flight stays in flight";
  sink.stop();
  sink.stop();
  EXPECT_FALSE(sink.isStreaming());
  device.consumed();  // a late answer after the stop
  EXPECT_FALSE(sink.readyForFrame());
}

// A running sink speaks once a second, frames or none, so the device can tell a slow renderer
// from a hung application; a stopped one is silent.
TEST_F(VirtualCameraSinkTest, AStreamingSinkSpeaksOnceASecond) {
  clock.advance(time::Seconds(3));
  EXPECT_EQ(device.keepAlives, 0) << "not started";
  ASSERT_TRUE(started(sink));
  clock.advance(time::Seconds(5.5));
  EXPECT_EQ(device.keepAlives, 5);
  sink.stop();
  clock.advance(time::Seconds(5));
  EXPECT_EQ(device.keepAlives, 5);
}

// The device went away under a running sink (it stopped, or an install replaced it): the sink says
// it no longer streams, takes no frame, and a start opens a new connection.
TEST_F(VirtualCameraSinkTest, ALostDeviceEndsTheStreamingAndAStartReconnects) {
  ASSERT_TRUE(started(sink));
  device.connected = false;
  EXPECT_FALSE(sink.isStreaming());
  EXPECT_FALSE(sink.readyForFrame());
  EXPECT_FALSE(sink.enqueueRGBA(coordinateFrame(1920, 1080), 1920, 1080, false, false));
  ASSERT_TRUE(started(sink));
  EXPECT_EQ(device.opens, 2);
  EXPECT_TRUE(sink.isStreaming());
  EXPECT_TRUE(sink.enqueueRGBA(coordinateFrame(1920, 1080), 1920, 1080, false, false));
}

TEST_F(VirtualCameraSinkTest, MissingDeviceFailsTheStart) {
  device.present = false;
  EXPECT_FALSE(started(sink));
  EXPECT_FALSE(sink.isStreaming());
}

// A start that found no device says nothing listens (the routing waits for one); a device that
// answered and refused gives its reason.
TEST_F(VirtualCameraSinkTest, AStartTellsARefusingDeviceFromAMissingOne) {
  struct Case {
    bool present;
    std::string refusal;
    bool started;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {true, "the camera service at /run/camera.sock offers no sink stream", false,
       "the camera service at /run/camera.sock offers no sink stream"},
      {false, "", false, std::nullopt},
      {true, "the camera service at /run/camera.sock refused the sink stream", false,
       "the camera service at /run/camera.sock refused the sink stream"},
      {true, "", true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    device.present = c.present;
    device.refusal = c.refusal;
    SinkStart start;
    sink.start([&start](const SinkStart& answer) { start = answer; });
    EXPECT_EQ(start.ok, c.started);
    EXPECT_EQ(start.answer.reply, !c.present ? ServiceReply::absent : c.expected ? ServiceReply::refused : ServiceReply::described);
    EXPECT_EQ(start.answer.refusal, c.expected.value_or(""));
  }
}

std::vector<uint8_t> jpegOf(int width, int height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  // Left half red, right half blue: survives JPEG compression.
  for (int y = 0; y < height; ++y) {
    guchar* row = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf);
    for (int x = 0; x < width; ++x) {
      row[x * 3] = x < width / 2 ? 255 : 0;
      row[x * 3 + 1] = 0;
      row[x * 3 + 2] = x < width / 2 ? 0 : 255;
    }
  }
  gchar* data = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &data, &size, "jpeg", nullptr, "quality", "95", nullptr);
  std::vector<uint8_t> bytes(data, data + size);
  g_free(data);
  g_object_unref(pixbuf);
  return bytes;
}

TEST_F(VirtualCameraSinkTest, JPEGIsScaledToFillAndMirroredOnRequest) {
  ASSERT_TRUE(started(sink));
  const auto jpeg = jpegOf(64, 48);
  ASSERT_TRUE(sink.enqueueJPEG(jpeg, false));
  EXPECT_GT(device.at(100, 500).r, 200);
  EXPECT_LT(device.at(100, 500).b, 50);
  EXPECT_EQ(device.at(100, 500).a, 255);
  device.consumed();
  ASSERT_TRUE(sink.enqueueJPEG(jpeg, true));
  EXPECT_GT(device.at(100, 500).b, 200);
  EXPECT_LT(device.at(100, 500).r, 50);
}

TEST_F(VirtualCameraSinkTest, UndecodableJPEGIsRefused) {
  ASSERT_TRUE(started(sink));
  const std::vector<uint8_t> garbage{0xFF, 0xD8, 0x00, 0x01, 0x02};
  EXPECT_FALSE(sink.enqueueJPEG(garbage, false));
  EXPECT_FALSE(sink.enqueueJPEG({}, false));
  EXPECT_TRUE(sink.readyForFrame());
}

}  // namespace
}  // namespace kanvel
