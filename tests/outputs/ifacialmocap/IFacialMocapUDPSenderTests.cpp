/*
 * Exercises the sender that turns snapshots into iFacialMocap packets on UDP: stored settings,
 * opening, send outcomes, hints and signals. The fixture gives each test its own settings
 * directory and a ScriptedSockets between sender and system, which counts sockets, forces outcomes
 * or lets datagrams through to a loopback receiver. A sender reads its settings when built and
 * sends only between start() and stop(). Changing the endpoint closes its sockets, and the next
 * frame opens them again.
 */
#include "outputs/ifacialmocap/IFacialMocapUDPSender.h"

#include "outputs/LoopbackReceiver.h"
#include "outputs/ScriptedSockets.h"
#include "outputs/ifacialmocap/GoldenCases.h"
#include "settings/L10n.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kanvel {
namespace {

using Sender = IFacialMocapUDPSender;

// Each test gets an empty settings store. The sender works through the store and the sockets held
// here, so it has to be destroyed before them; as a local of the test body it is.
class IFacialMocapUDPSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fixed to English, because some tests compare hints with literal text.
    L10n::setOverrideLocale("en");
    // The process id and the test name together keep parallel runs and neighbouring tests out of
    // each other's settings.
    directory = std::filesystem::path(::testing::TempDir()) /
                ("ifacial-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A directory left by an earlier run with the same id would bring old settings into the test.
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    defaults = std::make_unique<platform::DefaultsDomain>("com.tessaforge.kanvel", directory);
  }
  void TearDown() override { std::filesystem::remove_all(directory); }

  std::unique_ptr<Sender> makeSender() { return std::make_unique<Sender>(*defaults, sockets); }

  // Built from the sender's current label, so call it after the settings it should reflect are in
  // place.
  std::string sendingHint(const Sender& sender) { return L10n::t("ifacial.hint.sending", sender.endpointLabel()); }

  std::filesystem::path directory;
  std::unique_ptr<platform::DefaultsDomain> defaults;
  testing::ScriptedSockets sockets;
};

TEST_F(IFacialMocapUDPSenderTest, DefaultsAreUnicastToLocalPort49983InVersion2AndNothingIsWritten) {
  auto sender = makeSender();
  EXPECT_EQ(sender->host(), "127.0.0.1");
  EXPECT_EQ(sender->port(), 49983);
  EXPECT_EQ(sender->dataVersionRaw(), "v2");
  EXPECT_EQ(sender->deliveryModeRaw(), "unicast");
  EXPECT_EQ(sender->endpointLabel(), "127.0.0.1:49983");
  EXPECT_FALSE(sender->isSending());
  EXPECT_EQ(sender->statusHint(), "");
  EXPECT_EQ(sender->packetsSent(), 0);
  // Falling back to the defaults must not save them, and no socket is opened before start().
  EXPECT_TRUE(defaults->keys().empty());
  EXPECT_EQ(sockets.opened, 0);
}

TEST_F(IFacialMocapUDPSenderTest, StoredSettingsAreReadWithTheirFallbacks) {
  // A stored value that is out of range, of the wrong type or unknown gives way to the default:
  // 70000 and the text "50000" both yield port 49983. The host is trimmed, and a blank one becomes
  // 127.0.0.1.
  struct Case {
    // Writes straight to the store, past the sender's setters, as if the value had been saved
    // earlier.
    std::function<void(platform::DefaultsDomain&)> store;
    std::string host;
    int64_t port;
    IFacialMocapUDPDeliveryMode mode;
    IFacialMocapDataVersion version;
  } cases[] = {
      {[](auto& d) { d.setInteger(Sender::kPortKey, 0); }, "127.0.0.1", 49983, IFacialMocapUDPDeliveryMode::unicast,
       IFacialMocapDataVersion::v2},
      {[](auto& d) { d.setInteger(Sender::kPortKey, 70000); }, "127.0.0.1", 49983,
       IFacialMocapUDPDeliveryMode::unicast, IFacialMocapDataVersion::v2},
      {[](auto& d) { d.setString(Sender::kPortKey, "50000"); }, "127.0.0.1", 49983,
       IFacialMocapUDPDeliveryMode::unicast, IFacialMocapDataVersion::v2},
      {[](auto& d) { d.setInteger(Sender::kPortKey, 50001); }, "127.0.0.1", 50001,
       IFacialMocapUDPDeliveryMode::unicast, IFacialMocapDataVersion::v2},
      {[](auto& d) { d.setString(Sender::kHostKey, "  127.0.0.9\n"); }, "127.0.0.9", 49983,
       IFacialMocapUDPDeliveryMode::unicast, IFacialMocapDataVersion::v2},
      {[](auto& d) { d.setString(Sender::kHostKey, " \t "); }, "127.0.0.1", 49983,
       IFacialMocapUDPDeliveryMode::unicast, IFacialMocapDataVersion::v2},
      {[](auto& d) { d.setString(Sender::kDeliveryModeKey, "both"); }, "127.0.0.1", 49983,
       IFacialMocapUDPDeliveryMode::both, IFacialMocapDataVersion::v2},
      {[](auto& d) { d.setString(Sender::kDeliveryModeKey, "multicast"); }, "127.0.0.1", 49983,
       IFacialMocapUDPDeliveryMode::unicast, IFacialMocapDataVersion::v2},
      {[](auto& d) { d.setString(Sender::kDataVersionKey, "v1"); }, "127.0.0.1", 49983,
       IFacialMocapUDPDeliveryMode::unicast, IFacialMocapDataVersion::v1},
      {[](auto& d) { d.setString(Sender::kDataVersionKey, "v3"); }, "127.0.0.1", 49983,
       IFacialMocapUDPDeliveryMode::unicast, IFacialMocapDataVersion::v2},
  };
  int index = 0;
  for (const auto& c : cases) {
    // All rows share one store, so the keys of the row before must go first.
    for (const auto& key : defaults->keys()) defaults->remove(key);
    c.store(*defaults);
    const auto before = defaults->keys();
    auto sender = makeSender();
    EXPECT_EQ(sender->host(), c.host) << index;
    EXPECT_EQ(sender->port(), c.port) << index;
    EXPECT_EQ(sender->deliveryMode(), c.mode) << index;
    EXPECT_EQ(sender->dataVersion(), c.version) << index;
    // Reading a bad value neither adds nor removes a key; the fallback is held by the sender
    // alone.
    EXPECT_EQ(defaults->keys(), before) << index;
    ++index;
  }
}

TEST_F(IFacialMocapUDPSenderTest, EndpointLabelFollowsTheDeliveryMode) {
  auto sender = makeSender();
  sender->setHost("127.0.0.5");
  sender->setPort(5000);
  struct Case {
    const char* mode;
    const char* label;
  } cases[] = {{"unicast", "127.0.0.5:5000"}, {"broadcast", "255.255.255.255:5000"},
               {"both", "127.0.0.5:5000 + LAN"}, {"other", "127.0.0.5:5000"}};
  // An unknown mode is labelled like unicast, yet its raw text is stored unchanged.
  for (const auto& c : cases) {
    sender->setDeliveryModeRaw(c.mode);
    EXPECT_EQ(sender->endpointLabel(), c.label) << c.mode;
    EXPECT_EQ(defaults->string(Sender::kDeliveryModeKey), c.mode);
  }
}

TEST_F(IFacialMocapUDPSenderTest, SendsGoldenPacketsToALoopbackReceiverAndSwitchesVersionWithoutReopening) {
  const auto cases = testing::loadIFacialGoldenCases();
  testing::LoopbackReceiver receiver;
  auto sender = makeSender();
  // The receiver's port was picked by the system, so the sender has to be pointed at it before
  // start().
  sender->setPort(receiver.port());
  sender->setDataVersionRaw("v1");
  sender->start();
  ASSERT_TRUE(sender->isSending());
  EXPECT_EQ(sender->statusHint(), sendingHint(*sender));
  // The literal text backs up the check above, which builds its expectation from the same
  // translation and would pass with a wrong one.
  EXPECT_EQ(sender->statusHint(), "Sending to 127.0.0.1:" + std::to_string(receiver.port()));

  sender->send(cases.at("edges-v1").snapshot);
  EXPECT_EQ(receiver.receive(), cases.at("edges-v1").expected);
  // The version is applied per frame. An unchanged count at the end shows that switching it needed
  // no new socket.
  const int openedBefore = sockets.opened;
  sender->setDataVersionRaw("v2");
  sender->send(cases.at("edges-v2").snapshot);
  EXPECT_EQ(receiver.receive(), cases.at("edges-v2").expected);
  sender->send(cases.at("zeros-mirrored-v2").snapshot);
  EXPECT_EQ(receiver.receive(), cases.at("zeros-mirrored-v2").expected);
  EXPECT_EQ(sockets.opened, openedBefore);
  EXPECT_EQ(sender->packetsSent(), 3);
  EXPECT_EQ(sender->sendFailures(), 0);
}

TEST_F(IFacialMocapUDPSenderTest, NothingIsSentWhileStopped) {
  testing::LoopbackReceiver receiver;
  auto sender = makeSender();
  sender->setPort(receiver.port());
  // Before start() a frame is dropped without a trace: no count and no system call.
  sender->send(TrackingSnapshot{});
  EXPECT_EQ(sender->packetsSent(), 0);
  EXPECT_EQ(sockets.sendCalls, 0);
  sender->start();
  sender->stop();
  EXPECT_FALSE(sender->isSending());
  EXPECT_EQ(sender->statusHint(), "");
  // stop() must close every descriptor it opened, or each start and stop would leak one.
  EXPECT_EQ(sockets.closed, sockets.opened);
  sender->send(TrackingSnapshot{});
  EXPECT_EQ(sockets.sendCalls, 0);
  // A wait of 0 is enough, because the call count has already shown that nothing was sent.
  EXPECT_FALSE(receiver.receive(0));
}

TEST_F(IFacialMocapUDPSenderTest, APortWhereNobodyListensStillCountsEveryFrame) {
  uint16_t closedPort = 0;
  {
    // Borrows a free port and gives it back at the end of the block, so that nobody is listening
    // there when the frames go out.
    testing::LoopbackReceiver gone;
    closedPort = gone.port();
  }
  auto sender = makeSender();
  sender->setPort(closedPort);
  sender->start();
  // UDP has no acknowledgement, so an absent receiver is no failure. Should the system report a
  // refusal, it still counts as delivered, as the outcome table further down shows.
  for (int i = 0; i < 3; ++i) sender->send(TrackingSnapshot{});
  EXPECT_EQ(sender->packetsSent(), 3);
  EXPECT_EQ(sender->sendFailures(), 0);
  EXPECT_EQ(sender->statusHint(), sendingHint(*sender));
}

TEST_F(IFacialMocapUDPSenderTest, HostIsTrimmedAtSocketOpeningAndStoredTrimmed) {
  auto sender = makeSender();
  sender->setHost("  127.0.0.1 \n");
  // The setter stores the text as given; start() is what trims it and writes the trimmed form
  // back.
  EXPECT_EQ(defaults->string(Sender::kHostKey), "  127.0.0.1 \n");
  sender->start();
  EXPECT_TRUE(sender->isSending());
  EXPECT_EQ(sender->host(), "127.0.0.1");
  EXPECT_EQ(defaults->string(Sender::kHostKey), "127.0.0.1");
}

TEST_F(IFacialMocapUDPSenderTest, FailedStartsShowTheirHintAndLeaveTheSenderStopped) {
  struct Case {
    const char* mode;
    const char* host;
    int64_t port;
    // Makes the lookup fail inside ScriptedSockets, so no row asks a real name server; the rows
    // with 0 use a numeric address or never get that far.
    int failResolves;
    bool failOpen;
    std::string hint;
    int socketsOpened;
  } cases[] = {
      {"unicast", "127.0.0.1", 0, 0, false, L10n::t("ifacial.hint.invalid_endpoint"), 0},
      {"unicast", "127.0.0.1", 65536, 0, false, L10n::t("ifacial.hint.invalid_endpoint"), 0},
      {"unicast", "   ", 49983, 0, false, L10n::t("ifacial.hint.invalid_endpoint"), 0},
      {"broadcast", "   ", 0, 0, false, L10n::t("ifacial.hint.invalid_port"), 0},
      {"unicast", " receiver.example ", 49983, 1, false, L10n::t("ifacial.hint.resolve_failed", "receiver.example"), 0},
      {"both", "receiver.example", 49983, 1, false, L10n::t("ifacial.hint.resolve_failed", "receiver.example"), 0},
      {"unicast", "127.0.0.1", 49983, 0, true, L10n::t("ifacial.hint.socket_failed"), 0},
      {"broadcast", "127.0.0.1", 49983, 0, true, L10n::t("ifacial.hint.broadcast_socket_failed"), 0},
  };
  for (const auto& c : cases) {
    // Fresh sockets per row keep counts and scripted faults apart. The settings store is shared,
    // so every row sets mode, host and port itself.
    testing::ScriptedSockets scripted;
    scripted.failResolveCalls = c.failResolves;
    scripted.failOpen = c.failOpen;
    Sender sender(*defaults, scripted);
    sender.setDeliveryModeRaw(c.mode);
    sender.setHost(c.host);
    sender.setPort(c.port);
    sender.start();
    EXPECT_FALSE(sender.isSending()) << c.mode << " " << c.host << " " << c.port;
    // Broadcast needs only a port, so a blank host with port 0 complains about the port alone.
    // Unicast reports the whole endpoint, and a failed lookup names the trimmed host.
    EXPECT_EQ(sender.statusHint(), c.hint) << c.mode << " " << c.host << " " << c.port;
    EXPECT_EQ(scripted.opened, c.socketsOpened);
    // The message keys contain no spaces, so a hint that is just its untranslated key is caught
    // here.
    EXPECT_NE(c.hint.find(' '), std::string::npos) << "hint text missing for " << c.hint;
  }
}

TEST_F(IFacialMocapUDPSenderTest, BroadcastModeIgnoresTheHostAndOpensOneBroadcastSocket) {
  auto sender = makeSender();
  sender->setDeliveryModeRaw("broadcast");
  sender->setHost("   ");
  sender->setPort(40123);
  sender->start();
  EXPECT_TRUE(sender->isSending());
  EXPECT_EQ(sockets.opened, 1);
  // The broadcast address is fixed, so a blank host neither blocks the start nor leads to a
  // lookup.
  EXPECT_TRUE(sockets.resolvedHosts.empty());
  EXPECT_EQ(sender->statusHint(), "Sending to 255.255.255.255:40123");
}

// Datagrams here are scripted, never sent: broadcast leaves the machine's own namespace only in the
// namespace test.
TEST_F(IFacialMocapUDPSenderTest, SendOutcomesDecideBetweenDeliveredAndFailed) {
  using O = DatagramSendOutcome;
  struct Case {
    const char* mode;
    // One result per datagram, in the order they are sent; in "both" mode that is unicast, then
    // broadcast.
    std::vector<DatagramSendResult> results;
    int64_t delivered;
    int64_t failures;
    std::vector<std::string> destinations;
  } cases[] = {
      {"unicast", {{O::sent, 0}}, 1, 0, {"127.0.0.1:40000"}},
      {"unicast", {{O::refused, ECONNREFUSED}}, 1, 0, {"127.0.0.1:40000"}},
      {"unicast", {{O::wouldBlock, EAGAIN}}, 1, 0, {"127.0.0.1:40000"}},
      {"unicast", {{O::failed, ENOBUFS}}, 0, 1, {"127.0.0.1:40000"}},
      {"both", {{O::sent, 0}, {O::sent, 0}}, 1, 0, {"127.0.0.1:40000", "255.255.255.255:40000"}},
      {"both", {{O::sent, 0}, {O::failed, EACCES}}, 1, 1, {"127.0.0.1:40000", "255.255.255.255:40000"}},
      {"both", {{O::failed, ENETUNREACH}, {O::failed, ENETUNREACH}}, 0, 1,
       {"127.0.0.1:40000", "255.255.255.255:40000"}},
      {"broadcast", {{O::failed, EPERM}}, 0, 1, {"255.255.255.255:40000"}},
  };
  // Sent, refused and would-block all count as delivered. A frame adds at most one to each
  // counter, however many datagrams it has: in "both" mode, one sent and one failed give 1 and 1,
  // while two failures give 0 and 1.
  for (const auto& c : cases) {
    testing::ScriptedSockets scripted;
    Sender sender(*defaults, scripted);
    sender.setDeliveryModeRaw(c.mode);
    sender.setPort(40000);
    sender.start();
    ASSERT_TRUE(sender.isSending());
    // Queued after start(), and exactly as many as the frame has datagrams, so that no send
    // reaches the system.
    scripted.scriptedSends.assign(c.results.begin(), c.results.end());
    sender.send(TrackingSnapshot{});
    EXPECT_EQ(scripted.destinations, c.destinations) << c.mode;
    EXPECT_EQ(sender.packetsSent(), c.delivered) << c.mode << " " << c.results.back().error;
    EXPECT_EQ(sender.sendFailures(), c.failures) << c.mode << " " << c.results.back().error;
    // One failure is enough for the failure hint, even if the other datagram went out. The last
    // error is the one to expect, because every failing row ends with a failure.
    const auto expectedHint = c.failures > 0
                                  ? L10n::t("ifacial.hint.send_failed", describeSocketError(c.results.back().error))
                                  : L10n::t("ifacial.hint.sending", sender.endpointLabel());
    EXPECT_EQ(sender.statusHint(), expectedHint) << c.mode;
    // A failed send does not stop the sender; the next frame tries again.
    EXPECT_TRUE(sender.isSending());
  }
}

TEST_F(IFacialMocapUDPSenderTest, AFailureHintGivesWayToTheSendingHintOnTheNextCleanFrame) {
  testing::LoopbackReceiver receiver;
  auto sender = makeSender();
  sender->setPort(receiver.port());
  sender->start();
  // Just one outcome is queued, so the first frame fails and the second goes through the real
  // socket to the receiver.
  sockets.scriptedSends.push_back({DatagramSendOutcome::failed, ENOBUFS});
  sender->send(TrackingSnapshot{});
  EXPECT_EQ(sender->statusHint(), "Sending failed: " + describeSocketError(ENOBUFS));
  sender->send(TrackingSnapshot{});
  EXPECT_TRUE(receiver.receive());
  EXPECT_EQ(sender->statusHint(), sendingHint(*sender));
  EXPECT_EQ(sender->packetsSent(), 1);
  EXPECT_EQ(sender->sendFailures(), 1);
}

TEST_F(IFacialMocapUDPSenderTest, AnEndpointBrokenWhileSendingRetriesEveryFrameUntilCorrected) {
  testing::LoopbackReceiver receiver;
  auto sender = makeSender();
  sender->setPort(receiver.port());
  sender->start();
  // A bad port is accepted and stored even while sending; the error appears only when the next
  // frame tries to open a socket.
  sender->setPort(0);
  EXPECT_EQ(defaults->integer(Sender::kPortKey), 0);
  sender->send(TrackingSnapshot{});
  sender->send(TrackingSnapshot{});
  // The sender stays on through the failed attempts, which is why correcting the port below is
  // enough and start() is not called again.
  EXPECT_TRUE(sender->isSending());
  EXPECT_EQ(sender->statusHint(), L10n::t("ifacial.hint.invalid_endpoint"));
  EXPECT_EQ(sender->packetsSent(), 0);
  sender->setPort(receiver.port());
  sender->send(TrackingSnapshot{});
  EXPECT_TRUE(receiver.receive());
  EXPECT_EQ(sender->packetsSent(), 1);
  EXPECT_EQ(sender->statusHint(), sendingHint(*sender));
}

TEST_F(IFacialMocapUDPSenderTest, SettingChangesCloseTheSocketsButTheVersionDoesNot) {
  testing::LoopbackReceiver receiver;
  auto sender = makeSender();
  sender->setPort(receiver.port());
  sender->start();
  ASSERT_EQ(sockets.opened, 1);
  sender->setDataVersionRaw("v1");
  EXPECT_EQ(sockets.closed, 0);
  // The same host as before, yet the socket is closed: setting an endpoint value closes it without
  // comparing old and new.
  sender->setHost("127.0.0.1");
  EXPECT_EQ(sockets.closed, 1);
  // The setter only closes. The replacement is opened by the next frame, which brings the count to
  // 2.
  sender->send(TrackingSnapshot{});
  EXPECT_EQ(sockets.opened, 2);
  sender->setDeliveryModeRaw("unicast");
  EXPECT_EQ(sockets.closed, 2);
}

TEST_F(IFacialMocapUDPSenderTest, AFrameArrivingDuringASendIsDroppedAndDescriptorsCloseOnDestruction) {
  testing::LoopbackReceiver receiver;
  auto sender = makeSender();
  sender->setPort(receiver.port());
  sender->start();
  int nested = 0;
  // The signal fires inside send(), so this handler calls send() while the outer one is still
  // running. The inner frame must be dropped, or the two would call each other without end.
  sender->signalCountersChanged.connect([&] {
    ++nested;
    sender->send(TrackingSnapshot{});
  });
  sender->send(TrackingSnapshot{});
  // Exactly 1, because a dropped frame changes no counter and so raises no further signal.
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(sender->packetsSent(), 1);
  // Destroyed without stop(), so the destructor has to close the descriptors.
  sender.reset();
  EXPECT_EQ(sockets.closed, sockets.opened);
}

TEST_F(IFacialMocapUDPSenderTest, ObserversHearOnlyRealChanges) {
  auto sender = makeSender();
  int changes = 0;
  sender->signalChanged.connect([&] { ++changes; });
  // Both values equal the defaults, so observers hear nothing, although setting them again is
  // enough to close an open socket.
  sender->setHost("127.0.0.1");
  sender->setPort(49983);
  EXPECT_EQ(changes, 0);
  sender->setPort(49984);
  EXPECT_EQ(changes, 1);
  sender->start();
  EXPECT_EQ(changes, 3);  // isSending and statusHint
}

}  // namespace
}  // namespace kanvel
