#include "camera-extension/ExtensionDeviceSource.h"
#include "camera-extension/ExtensionSinkStreamSource.h"

#include "platform/time/FakeClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace kanvel::extension {
namespace {

constexpr time::Seconds kTick{1.0 / 30};

// First row of the white stripe in a placeholder frame, or -1 when the frame is not a placeholder.
int stripeRow(const cmio::SharedFrameBuffer& buffer) {
  const size_t stride = buffer.bytesPerRow();
  for (int y = 0; y < buffer.height(); ++y) {
    if (buffer.data()[y * stride] == 0xFF) {
      for (int k = 0; k < 10; ++k) {
        const uint8_t* row = buffer.data() + (y + k) * stride;
        if (row[0] != 0xFF || row[stride - 1] != 0xFF) return -1;
      }
      return y;
    }
  }
  return -1;
}

// A reader that looks at each frame on delivery and can keep the buffers like a socket client.
struct RecordingReader final : SourceReader {
  bool keeps = false;
  std::vector<int> stripes;
  std::vector<uint32_t> indices;
  std::vector<uint64_t> times;
  std::vector<uint8_t> firstPixels;
  bool deliver(uint32_t index, const cmio::SharedFrameBuffer& buffer, uint64_t, uint64_t hostTimeNanos) override {
    stripes.push_back(stripeRow(buffer));
    indices.push_back(index);
    times.push_back(hostTimeNanos);
    firstPixels.push_back(buffer.data()[0]);
    return keeps;
  }
};

class ExtensionDeviceSourceTest : public ::testing::Test {
 protected:
  time::FakeClock clock;
  std::vector<std::pair<log::Level, std::string>> lines;
  ExtensionDeviceSource device{clock, [this](log::Level level, const std::string& text) { lines.emplace_back(level, text); }};
  RecordingReader reader;

  // The sink's frame: a solid colour so that it is told apart from a placeholder.
  std::unique_ptr<cmio::SharedFrameBuffer> sinkFrame(uint8_t value) {
    auto buffer = cmio::SharedFrameBuffer::create(1920, 1080);
    std::memset(buffer->data(), value, buffer->size());
    return buffer;
  }
};

TEST_F(ExtensionDeviceSourceTest, PlaceholderStripeMovesOneRowAFrameAndBounces) {
  device.startStreaming(reader);
  clock.advance(kTick * 2200);
  ASSERT_GE(reader.stripes.size(), 2142u);
  EXPECT_EQ(reader.stripes[0], 0);
  EXPECT_EQ(reader.stripes[1], 1);
  EXPECT_EQ(reader.stripes[1070], 1070);
  EXPECT_EQ(reader.stripes[1071], 1069);
  EXPECT_EQ(reader.stripes[2139], 1);
  EXPECT_EQ(reader.stripes[2140], 0);
  EXPECT_EQ(reader.stripes[2141], 1);
}

TEST_F(ExtensionDeviceSourceTest, StripeContinuesForTheNextReader) {
  device.startStreaming(reader);
  clock.advance(kTick * 4.5);
  device.stopStreaming(reader);
  EXPECT_FALSE(device.timerRunning());
  RecordingReader later;
  device.startStreaming(later);
  EXPECT_EQ(later.stripes.front(), reader.stripes.back() + 1);
}

TEST_F(ExtensionDeviceSourceTest, OneTimerWhileAnyReaderStreams) {
  RecordingReader second;
  device.startStreaming(reader);
  device.startStreaming(second);
  device.stopStreaming(reader);
  EXPECT_TRUE(device.timerRunning());
  const size_t before = second.stripes.size();
  clock.advance(kTick * 30.5);
  EXPECT_EQ(second.stripes.size() - before, 30u) << "30 frames a second, not 60";
  device.stopStreaming(second);
  EXPECT_FALSE(device.timerRunning());
  EXPECT_EQ(device.streamingCount(), 0u);
}

// A client that never gives its buffers back must not take the whole pool from the other readers
// (the PipeWire node among them).
TEST_F(ExtensionDeviceSourceTest, AReaderThatKeepsEveryBufferDoesNotStarveTheOthers) {
  RecordingReader hoarder;
  hoarder.keeps = true;
  device.startStreaming(hoarder);
  device.startStreaming(reader);
  clock.advance(kTick * 20.5);
  EXPECT_EQ(hoarder.indices.size(), ExtensionDeviceSource::kMostHeldByOneReader);
  EXPECT_GE(reader.stripes.size(), 20u) << "the other reader starved";
}

TEST_F(ExtensionDeviceSourceTest, SinkFrameWithoutReadersIsDropped) {
  device.startSinkStreaming();
  auto frame = sinkFrame(0x42);
  device.consumeSinkFrame(*frame);
  EXPECT_FALSE(device.hasSinkFrame());
  device.startStreaming(reader);
  EXPECT_EQ(reader.stripes.back(), 0) << "the new reader sees the placeholder";
}

TEST_F(ExtensionDeviceSourceTest, SinkFrameIsForwardedStampedWithTheTimeOfForwarding) {
  device.startStreaming(reader);
  device.startSinkStreaming();
  clock.advance(kTick * 3.5);
  EXPECT_EQ(reader.stripes.back(), 3) << "placeholder until the first sink frame";
  auto frame = sinkFrame(0x42);
  device.consumeSinkFrame(*frame);
  EXPECT_EQ(reader.firstPixels.back(), 0x42);
  EXPECT_EQ(reader.times.back(), static_cast<uint64_t>(time::seconds(clock.monotonicNow()) * 1e9));
  const size_t count = reader.stripes.size();
  clock.advance(kTick * 5);
  EXPECT_EQ(reader.stripes.size(), count) << "no placeholder while application frames flow";
}

TEST_F(ExtensionDeviceSourceTest, PlaceholderReturnsWhenTheApplicationStopsSending) {
  device.startStreaming(reader);
  device.startSinkStreaming();
  auto frame = sinkFrame(0x42);
  device.consumeSinkFrame(*frame);
  clock.advance(ExtensionDeviceSource::kSenderSilence + kTick * 2);
  EXPECT_GE(reader.stripes.back(), 0) << "the last frames are placeholders again";
  device.consumeSinkFrame(*frame);
  EXPECT_EQ(reader.firstPixels.back(), 0x42);
}

// A loaded machine renders a frame a second, or slower: between its frames the reader keeps the
// last one instead of a black placeholder, for as long as the application shows itself alive.
TEST_F(ExtensionDeviceSourceTest, ASlowSenderKeepsItsLastFrameOnTheStream) {
  struct Case {
    const char* name;
    time::Seconds frameInterval;
    bool keepAlive;  // the application speaks once a second between its frames
  };
  for (const Case& c : {Case{"one frame a second", time::Seconds(1.0), false},
                        Case{"one frame in five seconds, alive", time::Seconds(5.0), true}}) {
    SCOPED_TRACE(c.name);
    RecordingReader watcher;
    device.startStreaming(watcher);
    device.startSinkStreaming();
    auto frame = sinkFrame(0x42);
    device.consumeSinkFrame(*frame);
    const size_t first = watcher.stripes.size() - 1;
    time::Seconds sinceFrame{0};
    for (int second = 0; second < 20; ++second) {
      clock.advance(time::Seconds(1.0));
      sinceFrame += time::Seconds(1.0);
      if (sinceFrame >= c.frameInterval) {
        device.consumeSinkFrame(*frame);
        sinceFrame = time::Seconds(0);
      } else if (c.keepAlive) {
        device.senderAlive();
      }
    }
    ASSERT_GT(watcher.stripes.size(), first + 3);
    for (size_t i = first; i < watcher.stripes.size(); ++i) {
      EXPECT_EQ(watcher.stripes[i], -1) << "frame " << i << " is a placeholder";
      EXPECT_EQ(watcher.firstPixels[i], 0x42) << "frame " << i;
    }
    device.stopSinkStreaming();
    device.stopStreaming(watcher);
  }
}

// The device keeps the slow sender's last frame: a reader that joins meanwhile, or that held too
// many frames when it came, gets it at once instead of a placeholder or nothing.
TEST_F(ExtensionDeviceSourceTest, AReaderThatMissedTheLastFrameGetsItAtTheNextTick) {
  RecordingReader hoarder;
  hoarder.keeps = true;
  device.startStreaming(hoarder);
  clock.advance(kTick * 1.5);
  ASSERT_EQ(hoarder.indices.size(), ExtensionDeviceSource::kMostHeldByOneReader) << "it holds all it may";
  device.startSinkStreaming();
  auto frame = sinkFrame(0x42);
  device.consumeSinkFrame(*frame);
  EXPECT_EQ(hoarder.indices.size(), ExtensionDeviceSource::kMostHeldByOneReader);

  device.startStreaming(reader);  // joins between two of the sender's frames
  clock.advance(kTick);
  ASSERT_FALSE(reader.firstPixels.empty()) << "nothing for the new reader";
  EXPECT_EQ(reader.firstPixels.back(), 0x42);
  EXPECT_EQ(reader.stripes.back(), -1);
  const size_t readerFrames = reader.stripes.size();
  clock.advance(kTick * 10);
  EXPECT_EQ(reader.stripes.size(), readerFrames) << "the last frame goes to each reader once";

  device.release(hoarder, hoarder.indices[0]);
  clock.advance(kTick);
  ASSERT_EQ(hoarder.indices.size(), ExtensionDeviceSource::kMostHeldByOneReader + 1);
  EXPECT_EQ(hoarder.firstPixels.back(), 0x42) << "given room, it gets the frame it missed";
}

// The placeholder is for a sender that stopped: one that closed its sink stream (at once) or went
// silent, neither sending nor speaking (a hung application).
TEST_F(ExtensionDeviceSourceTest, AStoppedOrSilentSenderGetsThePlaceholderBack) {
  device.startStreaming(reader);
  device.startSinkStreaming();
  auto frame = sinkFrame(0x42);
  device.consumeSinkFrame(*frame);
  clock.advance(ExtensionDeviceSource::kSenderSilence - kTick * 2);
  EXPECT_EQ(reader.stripes.back(), -1) << "still the application's frame";
  clock.advance(kTick * 3);
  EXPECT_GE(reader.stripes.back(), 0) << "silent for longer than the bound";

  device.consumeSinkFrame(*frame);
  EXPECT_EQ(reader.firstPixels.back(), 0x42);
  device.stopSinkStreaming();
  clock.advance(kTick);
  EXPECT_GE(reader.stripes.back(), 0) << "a stopped sink brings the placeholder at the next tick";
  device.senderAlive();  // a word after the stop revives nothing
  clock.advance(kTick);
  EXPECT_GE(reader.stripes.back(), 0);
}

TEST_F(ExtensionDeviceSourceTest, HeldBuffersAreNeverRedrawn) {
  // Two readers that keep what they get, one after the other: together they hold the whole pool.
  RecordingReader other;
  reader.keeps = true;
  other.keeps = true;
  device.startStreaming(reader);
  clock.advance(kTick * 1.5);
  device.startStreaming(other);
  clock.advance(kTick * 10);
  // The pool's four buffers went out once each; the ticks after found none free.
  std::vector<uint32_t> sorted = reader.indices;
  sorted.insert(sorted.end(), other.indices.begin(), other.indices.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  ASSERT_EQ(sorted.size(), FramePool::kBufferCount);
  EXPECT_EQ(reader.indices.size(), ExtensionDeviceSource::kMostHeldByOneReader);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& line) { return line.first == log::Level::error; }));
  const uint32_t givenBack = reader.indices[1];
  device.release(reader, givenBack);
  device.release(other, givenBack);
  clock.advance(kTick);
  ASSERT_EQ(reader.indices.size(), ExtensionDeviceSource::kMostHeldByOneReader + 1);
  EXPECT_EQ(reader.indices.back(), givenBack) << "only the given-back buffer is drawn into";
}

TEST_F(ExtensionDeviceSourceTest, AReaderCannotGiveBackWhatItDoesNotHold) {
  reader.keeps = true;
  RecordingReader other;
  other.keeps = true;
  device.startStreaming(reader);
  device.startStreaming(other);
  clock.advance(kTick);
  const uint32_t shared = other.indices.front();
  device.release(reader, shared);
  device.release(reader, shared);  // a second release must not free it under `other`
  clock.advance(kTick * 10.5);
  ASSERT_GT(other.indices.size(), 1u);
  for (size_t i = 1; i < other.indices.size(); ++i) EXPECT_NE(other.indices[i], shared);
}

TEST_F(ExtensionDeviceSourceTest, PerFrameLoggingIsRateLimited) {
  device.startStreaming(reader);
  clock.advance(kTick * 900);
  size_t info = 0;
  for (const auto& [level, text] : lines) info += level == log::Level::info;
  EXPECT_GE(info, 1u);
  EXPECT_LE(info, 900 / ExtensionDeviceSource::kFrameLogInterval + 1);
}

TEST(ExtensionSinkStreamSourceTest, ConsumesOnlyWhileItsStreamRunsAndNeverTwice) {
  time::FakeClock clock;
  ExtensionDeviceSource device(clock, [](log::Level, const std::string&) {});
  ExtensionSinkStreamSource sink(device);
  RecordingReader reader;
  device.startStreaming(reader);

  EXPECT_FALSE(sink.consume(7)) << "not started";
  ASSERT_TRUE(sink.startStream(7, cmio::SharedFrameBuffer::create(1920, 1080)));
  ASSERT_TRUE(sink.startStream(7, cmio::SharedFrameBuffer::create(1920, 1080)));
  EXPECT_FALSE(sink.startStream(8, cmio::SharedFrameBuffer::create(1920, 1080))) << "one writer at a time";
  const size_t before = reader.indices.size();
  EXPECT_TRUE(sink.consume(7));
  EXPECT_EQ(reader.indices.size(), before + 1) << "a frame is forwarded once, whatever the number of starts";
  EXPECT_FALSE(sink.consume(8));
  sink.stopStream(7);
  EXPECT_FALSE(sink.consume(7));
  EXPECT_FALSE(device.sinking());
}

}  // namespace
}  // namespace kanvel::extension
