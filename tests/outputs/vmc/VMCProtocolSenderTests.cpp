#include "outputs/vmc/VMCProtocolSender.h"

#include "outputs/LoopbackReceiver.h"
#include "outputs/ScriptedSockets.h"
#include "outputs/vmc/LibloReceiver.h"
#include "outputs/vmc/VMCBlendFrame.h"
#include "outputs/vmc/VMCHeadBone.h"
#include "outputs/vmc/VMCTestSupport.h"
#include "settings/L10n.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kanvel {
namespace {

using Sender = VMCProtocolSender;

class VMCProtocolSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L10n::setOverrideLocale("en");
    directory = std::filesystem::path(::testing::TempDir()) /
                ("vmc-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    defaults = std::make_unique<platform::DefaultsDomain>("com.tessaforge.kanvel", directory);
  }
  void TearDown() override { std::filesystem::remove_all(directory); }

  std::unique_ptr<Sender> makeSender() { return std::make_unique<Sender>(*defaults, sockets); }
  std::string sendingHint(const Sender& sender) { return L10n::t("vmc.hint.sending", sender.endpointLabel()); }

  static uint16_t closedPort() {
    testing::LoopbackReceiver gone;
    return gone.port();
  }

  std::filesystem::path directory;
  std::unique_ptr<platform::DefaultsDomain> defaults;
  testing::ScriptedSockets sockets;
};

TEST_F(VMCProtocolSenderTest, DefaultsAreLocalPort39539AndNothingIsWritten) {
  auto sender = makeSender();
  EXPECT_EQ(sender->host(), "127.0.0.1");
  EXPECT_EQ(sender->port(), 39539);
  EXPECT_EQ(sender->endpointLabel(), "127.0.0.1:39539");
  EXPECT_FALSE(sender->isSending());
  EXPECT_EQ(sender->statusHint(), "");
  EXPECT_TRUE(defaults->keys().empty());
}

TEST_F(VMCProtocolSenderTest, StoredSettingsAreReadWithTheirFallbacks) {
  struct Case {
    std::function<void(platform::DefaultsDomain&)> store;
    std::string host;
    int64_t port;
  } cases[] = {
      {[](auto& d) { d.setInteger(Sender::kPortKey, 0); }, "127.0.0.1", 39539},
      {[](auto& d) { d.setInteger(Sender::kPortKey, 65536); }, "127.0.0.1", 39539},
      {[](auto& d) { d.setString(Sender::kPortKey, "39000"); }, "127.0.0.1", 39539},
      {[](auto& d) { d.setInteger(Sender::kPortKey, 39000); }, "127.0.0.1", 39000},
      {[](auto& d) { d.setString(Sender::kHostKey, "\t127.0.0.3 "); }, "127.0.0.3", 39539},
      {[](auto& d) { d.setString(Sender::kHostKey, "  "); }, "127.0.0.1", 39539},
  };
  for (const auto& c : cases) {
    for (const auto& key : defaults->keys()) defaults->remove(key);
    c.store(*defaults);
    const auto before = defaults->keys();
    auto sender = makeSender();
    EXPECT_EQ(sender->host(), c.host);
    EXPECT_EQ(sender->port(), c.port);
    EXPECT_EQ(defaults->keys(), before);
  }
}

TEST_F(VMCProtocolSenderTest, LibloDecodesTheFullBlendshapeSetFollowedByApply) {
  testing::LibloReceiver receiver;
  ASSERT_TRUE(receiver.ok());
  auto sender = makeSender();
  sender->setPort(receiver.port());
  sender->start();
  ASSERT_TRUE(sender->isSending()) << sender->statusHint();
  EXPECT_EQ(sender->statusHint(), "Sending to 127.0.0.1:" + std::to_string(receiver.port()));

  const auto snapshot = testing::fullTrackerFrame();
  sender->send(snapshot);
  receiver.receiveUntil("/VMC/Ext/Blend/Apply");

  const auto units = blendshapeUnits(snapshot);
  ASSERT_EQ(units.size(), snapshot.blendshapes.size() + 1);  // the tracker's shapes and TongueOut
  ASSERT_EQ(receiver.messages.size(), units.size() + 2);
  size_t i = 0;
  for (const auto& [name, value] : units) {
    const auto& m = receiver.messages[i++];
    EXPECT_EQ(m.path, "/VMC/Ext/Blend/Val");
    EXPECT_EQ(m.types, "sf");
    EXPECT_EQ(m.name, name);
    EXPECT_FLOAT_EQ(m.value, value) << name;
  }
  const auto& head = receiver.messages[i];
  EXPECT_EQ(head.path, "/VMC/Ext/Bone/Pos");
  EXPECT_EQ(head.types, "sfffffff");
  EXPECT_EQ(head.name, "Head");
  const Quatf q = vmcHeadRotation(snapshot.angleYaw, snapshot.anglePitch, snapshot.angleRoll);
  EXPECT_EQ(head.floats, (std::vector<float>{0, 0, 0, q.x, q.y, q.z, q.w}));
  EXPECT_LT(q.y, 0.0f) << "a turn to the performer's left is a turn to the avatar's left";
  EXPECT_EQ(receiver.messages.back().path, "/VMC/Ext/Blend/Apply");
  EXPECT_EQ(receiver.messages.back().types, "");
  EXPECT_EQ(sender->packetsSent(), 1);
  EXPECT_NE(units.find("EyeBlinkLeft"), units.end());
  EXPECT_FLOAT_EQ(units.at("TongueOut"), 0.75f);
}

TEST_F(VMCProtocolSenderTest, TheSocketNeverBlocksTheMainThread) {
  auto sender = makeSender();
  sender->setPort(closedPort());
  sender->start();
  ASSERT_EQ(sockets.openedFds.size(), 1u);
  EXPECT_NE(::fcntl(sockets.openedFds[0], F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(VMCProtocolSenderTest, FailedStartsShowTheirHintAndLeaveTheSenderStopped) {
  struct Case {
    std::string host;
    int64_t port;
    int failResolves;
    bool failOpen;
    std::string hint;
  } cases[] = {
      {"127.0.0.1", 0, 0, false, L10n::t("vmc.hint.invalid_port")},
      {"127.0.0.1", 70000, 0, false, L10n::t("vmc.hint.invalid_port")},
      {" \n", 39539, 0, false, L10n::t("vmc.hint.invalid_endpoint")},
      {" receiver.example ", 39539, 2, false, L10n::t("vmc.hint.resolve_failed", "receiver.example")},
      {"127.0.0.1", 39539, 0, true, L10n::t("vmc.hint.socket_failed")},
  };
  for (const auto& c : cases) {
    testing::ScriptedSockets scripted;
    scripted.failResolveCalls = c.failResolves;
    scripted.failOpen = c.failOpen;
    Sender sender(*defaults, scripted);
    sender.setHost(c.host);
    sender.setPort(c.port);
    sender.start();
    EXPECT_FALSE(sender.isSending()) << c.host << " " << c.port;
    EXPECT_EQ(sender.statusHint(), c.hint);
    EXPECT_EQ(scripted.opened, 0);
    EXPECT_EQ(c.hint.find("vmc.hint"), std::string::npos) << "hint text missing: " << c.hint;
  }
}

TEST_F(VMCProtocolSenderTest, ANumericAddressResolvesAtOnceAndANameOnTheSecondAttempt) {
  struct Case {
    const char* host;
    std::vector<int> flags;
  } cases[] = {{"127.0.0.1", {AI_NUMERICHOST}}, {"localhost", {AI_NUMERICHOST, 0}}};
  for (const auto& c : cases) {
    testing::ScriptedSockets scripted;
    Sender sender(*defaults, scripted);
    sender.setHost(c.host);
    sender.setPort(closedPort());
    sender.start();
    EXPECT_TRUE(sender.isSending()) << c.host << ": " << sender.statusHint();
    EXPECT_EQ(scripted.resolveFlags, c.flags) << c.host;
    EXPECT_EQ(sender.host(), c.host);
  }
}

TEST_F(VMCProtocolSenderTest, StopClosesTheSocketAndStartingAgainKeepsTheCount) {
  auto sender = makeSender();
  sender->setPort(closedPort());
  sender->start();
  sender->send(TrackingSnapshot{});
  sender->stop();
  EXPECT_FALSE(sender->isSending());
  EXPECT_EQ(sender->statusHint(), L10n::t("vmc.hint.stopped"));
  EXPECT_EQ(sockets.closed, 1);
  const int callsBefore = sockets.sendCalls;
  sender->send(TrackingSnapshot{});
  EXPECT_EQ(sockets.sendCalls, callsBefore);
  sender->start();
  sender->start();  // a second start while sending changes nothing
  EXPECT_EQ(sockets.opened, 2);
  sender->send(TrackingSnapshot{});
  EXPECT_EQ(sender->packetsSent(), 2);
}

TEST_F(VMCProtocolSenderTest, HostOrPortChangesCloseTheSocketAndTheNextFrameReopensIt) {
  testing::LibloReceiver receiver;
  auto sender = makeSender();
  sender->setPort(closedPort());
  sender->start();
  sender->setPort(receiver.port());
  EXPECT_EQ(sockets.closed, 1);
  EXPECT_EQ(defaults->integer(Sender::kPortKey), receiver.port());
  sender->send(TrackingSnapshot{});
  receiver.receiveUntil("/VMC/Ext/Blend/Apply");
  ASSERT_EQ(receiver.messages.size(), 3u);
  EXPECT_EQ(receiver.messages[0].name, "TongueOut");
  EXPECT_EQ(receiver.messages[1].name, "Head");
  sender->setHost(" 127.0.0.1");
  EXPECT_EQ(sockets.closed, 2);
  EXPECT_EQ(sender->host(), " 127.0.0.1");  // the trimmed form is used, not written back
  sender->send(TrackingSnapshot{});
  EXPECT_EQ(sockets.opened, 3);
  EXPECT_EQ(sender->packetsSent(), 2);
}

TEST_F(VMCProtocolSenderTest, DatagramOutcomesDecideTheFrame) {
  using O = DatagramSendOutcome;
  struct Case {
    std::vector<DatagramSendResult> results;  // for the frame's first datagrams
    int datagramsTried;
    int64_t sent;
    int64_t dropped;
    int64_t failures;
    bool failureHint;
  } cases[] = {
      {{}, 4, 1, 0, 0, false},
      {{{O::refused, ECONNREFUSED}}, 4, 1, 0, 0, false},
      {{{O::sent, 0}, {O::wouldBlock, EAGAIN}}, 2, 0, 1, 0, false},
      {{{O::failed, ENOBUFS}}, 1, 0, 0, 1, true},
      {{{O::sent, 0}, {O::sent, 0}, {O::failed, EPERM}}, 3, 0, 0, 1, true},
  };
  for (const auto& c : cases) {
    testing::ScriptedSockets scripted;
    Sender sender(*defaults, scripted);
    sender.setPort(closedPort());
    sender.start();
    scripted.scriptedSends.assign(c.results.begin(), c.results.end());
    TrackingSnapshot snapshot;
    snapshot.blendshapes = {{"jawOpen", 0.5f}};  // JawOpen, TongueOut, Head, Apply
    sender.send(snapshot);
    const auto label = c.results.empty() ? std::string("clean") : std::to_string(c.results.back().error);
    EXPECT_EQ(scripted.sendCalls, c.datagramsTried) << label;
    EXPECT_EQ(sender.packetsSent(), c.sent) << label;
    EXPECT_EQ(sender.framesDropped(), c.dropped) << label;
    EXPECT_EQ(sender.sendFailures(), c.failures) << label;
    EXPECT_TRUE(sender.isSending());
    const auto expectedHint = c.failureHint
                                  ? L10n::t("vmc.hint.send_failed", describeSocketError(c.results.back().error))
                                  : sendingHint(sender);
    EXPECT_EQ(sender.statusHint(), expectedHint) << label;
  }
}

TEST_F(VMCProtocolSenderTest, TheSendingHintReturnsOnTheFirstAndEvery120thDeliveredFrame) {
  auto sender = makeSender();
  sender->setPort(closedPort());
  sender->start();
  sender->send(TrackingSnapshot{});
  ASSERT_EQ(sender->packetsSent(), 1);
  sockets.scriptedSends.push_back({DatagramSendOutcome::failed, ENOBUFS});
  sender->send(TrackingSnapshot{});
  const auto failureHint = L10n::t("vmc.hint.send_failed", describeSocketError(ENOBUFS));
  EXPECT_EQ(sender->statusHint(), failureHint);
  while (sender->packetsSent() < 120) sender->send(TrackingSnapshot{});
  EXPECT_EQ(sender->statusHint(), failureHint);
  sender->send(TrackingSnapshot{});
  EXPECT_EQ(sender->packetsSent(), 121);
  EXPECT_EQ(sender->statusHint(), sendingHint(*sender));
}

TEST_F(VMCProtocolSenderTest, AnEndpointBrokenWhileSendingShowsItsErrorEveryFrameAndKeepsSending) {
  auto sender = makeSender();
  sender->setPort(closedPort());
  sender->start();
  sender->setPort(0);
  sender->send(TrackingSnapshot{});
  EXPECT_TRUE(sender->isSending());
  EXPECT_EQ(sender->statusHint(), L10n::t("vmc.hint.invalid_port"));
  EXPECT_EQ(sender->packetsSent(), 0);
}

TEST_F(VMCProtocolSenderTest, AFrameArrivingDuringASendIsDroppedAndTheSocketClosesOnDestruction) {
  auto sender = makeSender();
  sender->setPort(closedPort());
  sender->start();
  int nested = 0;
  sender->signalCountersChanged.connect([&] {
    ++nested;
    sender->send(TrackingSnapshot{});
  });
  sender->send(TrackingSnapshot{});
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(sender->packetsSent(), 1);
  sender.reset();
  EXPECT_EQ(sockets.closed, sockets.opened);
}

}  // namespace
}  // namespace kanvel
