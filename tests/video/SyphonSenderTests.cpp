// The frame-sharing sender end to end: frames handed in as RGBA leave on the shared-memory socket
// and a plain GStreamer client receives them.
#include "video/SyphonSender.h"

#include "platform/dispatch/MainThread.h"
#include "platform/framesharing/FrameServer.h"
#include "platform/framesharing/ShmFrameClient.h"
#include "settings/L10n.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace kanvel {
namespace {

constexpr int kWidth = 8;
constexpr int kHeight = 4;

// Pixel (x, y) is (red x, green y, blue 100 + x + 10·y, alpha 255 − y).
FrameBytes namedPixels() {
  std::vector<uint8_t> bytes;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      bytes.insert(bytes.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(100 + x + 10 * y),
                                   static_cast<uint8_t>(255 - y)});
    }
  }
  return frameBytesOf(std::move(bytes));
}

class SyphonSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::FrameServer::isTransportAvailable()) GTEST_SKIP() << "gstreamer1.0-plugins-bad is not installed";
  }
  testing::TempDir scratch_{testing::TempDir::runtimeBase()};
};

TEST_F(SyphonSenderTest, AClientSeesTheFrameFlippedAndMirroredAsAsked) {
  SyphonSender sender({scratch_ / "kanvel"});
  ASSERT_TRUE(sender.isAvailable.get());
  sender.start("  Avatar Out ");
  ASSERT_EQ(sender.lastError.get(), std::nullopt);
  EXPECT_EQ(sender.activeServerName.get(), "Avatar Out");
  EXPECT_EQ(sender.advertisedServerName.get(), "kanvel \u2014 Avatar Out");
  ASSERT_EQ(sender.socketPath.get(), (scratch_ / "kanvel/Avatar_Out.sock").string());
  ASSERT_TRUE(sender.readerCommand.get());
  EXPECT_NE(sender.readerCommand.get()->find("socket-path=" + *sender.socketPath.get() + " "), std::string::npos)
      << *sender.readerCommand.get();

  // The first frame announces its size; clients read the caps after it.
  ASSERT_TRUE(sender.sendRGBA(namedPixels(), kWidth, kHeight, false, false));
  platform::MainThread::runUntil([&] { return sender.framesSent.get() == 1; });
  const std::string caps = testing::ShmFrameClient::readCaps(*sender.capsPath.get());
  EXPECT_EQ(caps, "video/x-raw,format=BGRA,width=8,height=4,framerate=30/1");
  std::optional<testing::ShmFrameClient> client;
  client.emplace(*sender.socketPath.get(), caps);

  const auto source = namedPixels();
  for (const bool flip : {false, true}) {
    for (const bool mirror : {false, true}) {
      SCOPED_TRACE(std::string(flip ? "flipped" : "upright") + (mirror ? ", mirrored" : ""));
      std::vector<uint8_t> expected(static_cast<size_t>(kWidth * kHeight * 4));
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          const int sx = mirror ? kWidth - 1 - x : x;
          const int sy = flip ? kHeight - 1 - y : y;
          const uint8_t* in = source->data() + (sy * kWidth + sx) * 4;
          uint8_t* out = expected.data() + (y * kWidth + x) * 4;
          out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = in[3];
        }
      }
      // A frame sent before this client connected may still reach it first; the one asked for follows.
      std::optional<testing::ShmFrameClient::Frame> frame;
      for (int attempt = 0; attempt < 5; ++attempt) {
        frame = client->receive([&] { sender.sendRGBA(source, kWidth, kHeight, flip, mirror); });
        ASSERT_TRUE(frame);
        if (frame->bytes == expected) break;
      }
      ASSERT_EQ(frame->width, kWidth);
      ASSERT_EQ(frame->height, kHeight);
      ASSERT_EQ(frame->bytes, expected);
      // Let frames still on their way drain, so the next combination reads only its own.
      sender.stop();
      sender.start("Avatar Out");
      ASSERT_TRUE(sender.sendRGBA(namedPixels(), kWidth, kHeight, false, false));
      platform::MainThread::runUntil([&] { return sender.framesSent.get() == 1; });
      client.emplace(*sender.socketPath.get(), caps);
    }
  }
}

// What is missing is named, with what to do, so the performer is not sent to install a package
// that is there or to look for a folder that exists; a start says the same.
TEST(SyphonSenderAvailability, SaysWhichPieceIsMissing) {
  testing::TempDir scratch{testing::TempDir::runtimeBase()};
  struct Case {
    const char* name;
    bool hasFolder;
    bool transport;
    const char* headlineKey;  // nullptr: available
    const char* detailKey;
  };
  const Case cases[] = {
      {"no runtime folder", false, true, "settings.syphon.no_runtime_folder", "settings.syphon.no_runtime_folder_detail"},
      {"neither: the folder first", false, false, "settings.syphon.no_runtime_folder", "settings.syphon.no_runtime_folder_detail"},
      {"no transport", true, false, "settings.syphon.no_transport", "settings.syphon.no_transport_detail"},
      {"both there", true, true, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SyphonSender::Options options;
    if (c.hasFolder) options.folder = scratch / "kanvel";
    options.transportAvailable = [&c] { return c.transport; };
    SyphonSender sender(options);
    if (c.headlineKey == nullptr) {
      EXPECT_TRUE(sender.isAvailable.get()) << c.name;
      EXPECT_EQ(sender.unavailableHeadline(), "") << c.name;
      EXPECT_EQ(sender.unavailableDetail(), "") << c.name;
      continue;
    }
    EXPECT_FALSE(sender.isAvailable.get()) << c.name;
    EXPECT_EQ(sender.unavailableHeadline(), L10n::t(c.headlineKey)) << c.name;
    EXPECT_EQ(sender.unavailableDetail(), L10n::t(c.detailKey)) << c.name;
    sender.start("kanvel");
    EXPECT_EQ(sender.lastError.get(), L10n::t(c.headlineKey)) << c.name;
    EXPECT_FALSE(sender.isSending.get()) << c.name;
  }
}

TEST_F(SyphonSenderTest, ACheckOnRequestPublishesTheAvailabilityAgain) {
  SyphonSender sender(SyphonSender::Options{scratch_.path()});
  sender.isAvailable = false;  // as left by an earlier failed start
  EXPECT_TRUE(sender.refreshAvailability());
  EXPECT_TRUE(sender.isAvailable.get());

  SyphonSender folderless(SyphonSender::Options{});
  EXPECT_FALSE(folderless.refreshAvailability());
  EXPECT_FALSE(folderless.isAvailable.get());
}

TEST_F(SyphonSenderTest, ANameAnotherServerHoldsIsReported) {
  SyphonSender first({scratch_ / "kanvel"});
  SyphonSender second({scratch_ / "kanvel"});
  first.start("shared");
  ASSERT_TRUE(first.isSending.get());
  second.start("shared");
  EXPECT_FALSE(second.isSending.get());
  EXPECT_EQ(second.lastError.get(), L10n::t("settings.syphon.name_in_use", std::string("shared")));
}

TEST_F(SyphonSenderTest, FramesAreRefusedWhileStoppedShortOrEmpty) {
  SyphonSender sender({scratch_ / "kanvel"});
  EXPECT_FALSE(sender.sendRGBA(namedPixels(), kWidth, kHeight, false, false));
  sender.start("sizes");
  EXPECT_FALSE(sender.sendRGBA(namedPixels(), kWidth + 1, kHeight, false, false));
  EXPECT_FALSE(sender.sendRGBA(namedPixels(), 0, kHeight, false, false));
  sender.stop();
  EXPECT_FALSE(sender.isSending.get());
  EXPECT_EQ(sender.socketPath.get(), std::nullopt);
  EXPECT_EQ(sender.readerCommand.get(), std::nullopt);
}

TEST_F(SyphonSenderTest, ARestartCountsFromZeroWhateverThePreviousRunLeftInFlight) {
  SyphonSender sender({scratch_ / "kanvel"});
  sender.start("first");
  ASSERT_EQ(sender.lastError.get(), std::nullopt);
  ASSERT_TRUE(sender.sendRGBA(namedPixels(), kWidth, kHeight, false, false));
  sender.start("second");  // the first run's frame is published and counted while the restart drains it
  bool drained = false;
  platform::MainThread::post([&] { drained = true; });
  platform::MainThread::runUntil([&] { return drained; });
  EXPECT_EQ(sender.framesSent.get(), 0);
  ASSERT_TRUE(sender.sendRGBA(namedPixels(), kWidth, kHeight, false, false));
  platform::MainThread::runUntil([&] { return sender.framesSent.get() != 0; });
  EXPECT_EQ(sender.framesSent.get(), 1) << "the new run's first frame";
  sender.stop();
}

}  // namespace
}  // namespace kanvel
