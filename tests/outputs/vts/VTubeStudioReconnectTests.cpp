// VTube Studio going away and coming back: a libsoup WebSocket server in this process, on one
// loopback port, stopped (its listener and its connections closed) and started again on that port.
// The waits between tries run on the FakeClock; the sockets are real.
#include "outputs/vts/VTubeStudioClient.h"

#include "MockVTSServer.h"
#include "SoupVTubeStudio.h"
#include "platform/defaults/DefaultsDomain.h"
#include "platform/keychain/InMemoryKeychain.h"
#include "platform/time/FakeClock.h"
#include "settings/KeychainSecretStore.h"
#include "settings/L10n.h"
#include "support/CapturedStderr.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kanvel::vts {
namespace {

using testing::pumpFor;
using testing::pumpUntil;
using Kind = VTubeStudioClient::Status::Kind;
using nlohmann::json;

using testing::SoupVTubeStudio;

class VTubeStudioReconnectTest : public ::testing::Test {
 protected:
  VTubeStudioReconnectTest() {
    L10n::setOverrideLocale("en");
    peer = std::make_unique<SoupVTubeStudio>();
    port = peer->port();
    defaults.setInteger("vts.port", port);
    client = std::make_unique<VTubeStudioClient>(defaults, KeychainSecretStore(keychain), clock);
  }
  ~VTubeStudioReconnectTest() override {
    client.reset();
    peer.reset();
    pumpFor(0.05);
    L10n::setOverrideLocale(std::nullopt);
  }

  void connectAuthenticated() {
    client->connect();
    ASSERT_TRUE(pumpUntil([&] { return client->status().kind == Kind::authenticated; })) << client->status().message;
  }
  // The status once a failure has been told, with the wait before the next try if one is planned.
  bool waitForError() {
    return pumpUntil([&] { return client->status().kind == Kind::error && client->pendingRequestCount() == 0; });
  }
  std::string retryLine(int64_t seconds) { return L10n::t("vts.status.reconnect_in", seconds); }
  // What the status says, as the banner and the settings show it.
  bool statusEndsWith(const std::string& line) {
    const std::string message = client->status().details();
    return message.size() >= line.size() && message.compare(message.size() - line.size(), line.size(), line) == 0;
  }

  kanvel::testing::TempDir dir;
  platform::DefaultsDomain defaults{"com.tessaforge.kanvel", dir.path()};
  platform::keychain::InMemoryKeychain keychain;
  time::FakeClock clock;
  std::unique_ptr<SoupVTubeStudio> peer;
  uint16_t port = 0;
  std::unique_ptr<VTubeStudioClient> client;
};

TEST_F(VTubeStudioReconnectTest, AConnectionVTubeStudioEndedComesBackWhenItDoesAfterAGrowingWait) {
  client->setAutoReconnect(true);
  connectAuthenticated();
  ASSERT_EQ(peer->connections(), 1u);

  peer.reset();  // VTube Studio quits
  ASSERT_TRUE(waitForError());
  EXPECT_TRUE(statusEndsWith(retryLine(1))) << client->status().message;
  EXPECT_TRUE(client->preferConnected());
  ASSERT_TRUE(client->nextReconnectIn().has_value());
  EXPECT_DOUBLE_EQ(*client->nextReconnectIn(), 1);

  // Nothing listens: each try is refused and the wait grows.
  for (const int64_t wait : {1, 2, 4, 8}) {
    SCOPED_TRACE(wait);
    clock.advance(time::Seconds(static_cast<double>(wait) - 0.01));
    EXPECT_NE(client->status().kind, Kind::connecting) << "tried before its time";
    clock.advance(time::Seconds(0.01));
    EXPECT_EQ(client->status().kind, Kind::connecting);
    ASSERT_TRUE(waitForError());
    EXPECT_EQ(client->status().message.rfind(L10n::t("vts.error.connect_failed", std::string("127.0.0.1"), int64_t{port}), 0), 0u)
        << client->status().message;
    EXPECT_TRUE(statusEndsWith(retryLine(wait == 8 ? 15 : wait * 2))) << client->status().message;
  }

  // VTube Studio is back on its port: the next try authenticates with the token it gave before.
  peer = std::make_unique<SoupVTubeStudio>(port);
  clock.advance(time::Seconds(15));
  ASSERT_TRUE(pumpUntil([&] { return client->status().kind == Kind::authenticated; })) << client->status().message;
  EXPECT_EQ(peer->connections(), 1u);
  EXPECT_EQ(peer->requests.front(), "AuthenticationRequest");
  EXPECT_FALSE(client->nextReconnectIn().has_value());

  // Authenticated, the count starts over: the next loss waits 1 s again.
  peer.reset();
  ASSERT_TRUE(waitForError());
  EXPECT_TRUE(statusEndsWith(retryLine(1))) << client->status().message;
}

TEST_F(VTubeStudioReconnectTest, TheWaitStopsGrowingAtThirtySeconds) {
  client->setAutoReconnect(true);
  connectAuthenticated();
  peer.reset();
  ASSERT_TRUE(waitForError());
  std::vector<double> waits;
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(client->nextReconnectIn().has_value());
    waits.push_back(*client->nextReconnectIn());
    clock.advance(time::Seconds(*client->nextReconnectIn()));
    ASSERT_TRUE(waitForError());
  }
  EXPECT_EQ(waits, (std::vector<double>{1, 2, 4, 8, 15, 30, 30, 30}));
}

// Where no try is planned, VTube Studio coming back connects nothing, however long one waits.
TEST_F(VTubeStudioReconnectTest, NoTryWithoutTheWishTheModeOrAfterTheUsersDisconnect) {
  struct Case {
    const char* what;
    std::function<void(VTubeStudioClient&)> before;  // after authenticating, before VTube Studio quits
    std::function<void(VTubeStudioClient&)> after;   // once the loss is told
  } cases[] = {
      {"the mode or protocol does not send to VTube Studio", [](auto& c) { c.setAutoReconnect(false); }, {}},
      {"\"Reconnect automatically\" is off", [](auto& c) { c.setPreferConnected(false); }, {}},
      {"the user disconnected while a try was planned", {}, [](auto& c) { c.disconnect(); }},
      {"the main window closed while a try was planned", {}, [](auto& c) {
         c.setAutoReconnect(false);
         c.closeConnection();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!peer) peer = std::make_unique<SoupVTubeStudio>(port);
    client->setAutoReconnect(true);
    connectAuthenticated();
    if (c.before) c.before(*client);
    peer.reset();
    ASSERT_TRUE(pumpUntil([&] { return client->status().kind == Kind::error; }));
    if (c.after) c.after(*client);
    EXPECT_FALSE(client->nextReconnectIn().has_value());
    EXPECT_FALSE(client->status().retryIn.has_value()) << "a try that will not come is still announced";
    peer = std::make_unique<SoupVTubeStudio>(port);
    clock.advance(time::Seconds(120));
    pumpFor(0.2);
    EXPECT_EQ(peer->connections(), 0u);
    EXPECT_NE(client->status().kind, Kind::connecting);
    peer.reset();
  }
}

// A user's own connect that finds nothing listening forgets the wish, as before: nothing is tried
// again until the user or the main window asks.
TEST_F(VTubeStudioReconnectTest, AFailedFirstConnectOfTheUsersIsNotTriedAgain) {
  client->setAutoReconnect(true);
  peer.reset();
  client->connect();
  ASSERT_TRUE(waitForError());
  EXPECT_FALSE(client->preferConnected());
  EXPECT_FALSE(client->nextReconnectIn().has_value());
}

// The status says what is left of the wait, not what the wait was: once a second, down to the try,
// which comes when the status said it would.
TEST_F(VTubeStudioReconnectTest, TheStatusCountsDownToTheTryEverySecond) {
  client->setAutoReconnect(true);
  connectAuthenticated();
  peer.reset();
  ASSERT_TRUE(waitForError());
  for (const double refused : {1.0, 2.0, 4.0, 8.0}) {  // nothing listens: the wait grows to 15 s
    clock.advance(time::Seconds(refused));
    ASSERT_TRUE(waitForError());
  }
  std::vector<std::string> changes;
  sigc::connection watch = client->signalStatusChanged().connect(
      [&](const VTubeStudioClient::Status& status) { changes.push_back(status.details()); });

  std::vector<int64_t> shown;
  for (int passed = 0; passed < 15; ++passed) {
    ASSERT_EQ(client->status().kind, Kind::error) << "tried after " << passed << " s";
    ASSERT_TRUE(client->status().retryIn.has_value()) << passed;
    shown.push_back(*client->status().retryIn);
    EXPECT_TRUE(statusEndsWith(retryLine(15 - passed))) << client->status().details();
    clock.advance(time::Seconds(0.5));  // half-way through a second the count stands
    EXPECT_EQ(client->status().retryIn, 15 - passed);
    clock.advance(time::Seconds(0.5));
  }
  EXPECT_EQ(client->status().kind, Kind::connecting);
  EXPECT_EQ(shown, (std::vector<int64_t>{15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
  ASSERT_GE(changes.size(), 15u);  // 14 counts and the try
  EXPECT_NE(changes[0].find(retryLine(14)), std::string::npos) << changes[0];
  watch.disconnect();
}

// What VTube Studio sends back to the token request that is no token: said as what the peer did,
// logged once, and tried again as for a lost connection, where the next try meets a working peer.
TEST_F(VTubeStudioReconnectTest, AnAnswerToTheTokenRequestThatCannotBeReadIsToldLoggedAndTriedAgain) {
  using Frame = SoupVTubeStudio::Frame;
  auto reply = [](const std::string& id, const std::string& type, const json& data) {
    return Frame{false, json{{"apiName", "VTubeStudioPublicAPI"}, {"apiVersion", "1.0"}, {"requestID", id},
                             {"messageType", type}, {"data", data}}.dump()};
  };
  auto unreadable = [&](const char* problem) {
    return L10n::t("vts.error.unreadable_answer", std::string("127.0.0.1"), int64_t{port}, L10n::t(problem));
  };
  struct Case {
    const char* what;
    std::function<Frame(const std::string& id)> answer;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"a binary frame of bytes that are no text", [](auto&) { return Frame{true, std::string("\x89PNG\r\n\x1a\n\xff\xfe\x00\x01", 12)}; },
       unreadable("vts.frame.binary_not_text")},
      {"JSON text cut off in the middle",
       [](const std::string& id) {
         return Frame{false, R"({"apiName":"VTubeStudioPublicAPI","requestID":")" + id + R"(","messageType":"AuthenticationTokenRes)"};
       },
       unreadable("vts.frame.cut_short")},
      {"random text", [](auto&) { return Frame{false, "Hello from a program that is not VTube Studio"}; },
       unreadable("vts.frame.not_json")},
      {"JSON that is no message", [](auto&) { return Frame{false, "[1,2,3]"}; }, unreadable("vts.frame.not_an_object")},
      {"a token response whose data is an array",
       [&](const std::string& id) { return reply(id, "AuthenticationTokenResponse", json::array({"token-1"})); },
       L10n::t("vts.error.token_reply_data")},
      {"a token response whose token is a number",
       [&](const std::string& id) { return reply(id, "AuthenticationTokenResponse", {{"authenticationToken", 42}}); },
       L10n::t("vts.error.token_reply_token")},
      {"a reply of another type",
       [&](const std::string& id) { return reply(id, "AuthenticationResponse", {{"authenticated", true}}); },
       L10n::t("vts.error.token_reply_type", std::string("AuthenticationResponse"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::keychain::InMemoryKeychain noToken;  // each case asks for a token
    peer.reset();
    peer = std::make_unique<SoupVTubeStudio>(port);
    client = std::make_unique<VTubeStudioClient>(defaults, KeychainSecretStore(noToken), clock);
    peer->tokenAnswer = c.answer;
    client->setAutoReconnect(true);
    client->setPreferConnected(true);
    kanvel::testing::CapturedStderr log;

    client->restoreConnection();
    ASSERT_TRUE(waitForError()) << "still " << static_cast<int>(client->status().kind);
    EXPECT_EQ(client->status().message, c.shown);
    EXPECT_NE(client->status().message, "token denied");
    EXPECT_EQ(client->status().retryIn, 1) << client->status().details();
    EXPECT_TRUE(client->preferConnected());

    // The same again on the next try: told again, not logged again.
    clock.advance(time::Seconds(1));
    ASSERT_TRUE(pumpUntil([&] {
      return std::count(peer->requests.begin(), peer->requests.end(), "AuthenticationTokenRequest") == 2 &&
             client->status().kind == Kind::error;
    }));
    EXPECT_EQ(client->status().message, c.shown);
    const std::string written = log.text();
    size_t lines = 0;
    for (size_t at = written.find("VTS peer at"); at != std::string::npos; at = written.find("VTS peer at", at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << written;
    EXPECT_EQ(written.find("token-1"), std::string::npos) << "a token in the log";

    // The peer answers properly now: the next try, 2 s on, is allowed in.
    peer->tokenAnswer = nullptr;
    clock.advance(time::Seconds(2));
    ASSERT_TRUE(pumpUntil([&] { return client->status().kind == Kind::authenticated; })) << client->status().details();
    client.reset();
    peer.reset();
  }
}

// The user's own connect meets the same as a lost connection would: the failure is told and the
// wish forgotten, nothing waits for permission that cannot come.
TEST_F(VTubeStudioReconnectTest, AnUnreadableAnswerToTheUsersConnectIsToldAndNotWaitedOn) {
  peer->tokenAnswer = [](auto&) { return SoupVTubeStudio::Frame{false, "{\"requestID\":"}; };
  client->setAutoReconnect(true);
  client->connect();
  ASSERT_TRUE(waitForError());
  EXPECT_EQ(client->status().message, L10n::t("vts.error.unreadable_answer", std::string("127.0.0.1"), int64_t{port},
                                              L10n::t("vts.frame.cut_short")));
  EXPECT_FALSE(client->preferConnected());
  EXPECT_FALSE(client->status().retryIn.has_value());
}

// Once a connection knows its token, the tries after a loss never ask the keychain again: an
// unlock prompt that the keychain raises would otherwise come back at every reconnect.
TEST_F(VTubeStudioReconnectTest, TheKeychainIsAskedOnceWhileTheApplicationRuns) {
  class CountingKeychain final : public platform::keychain::GenericPasswordStore {
   public:
    explicit CountingKeychain(GenericPasswordStore& inner) : inner_(inner) {}
    int loads = 0, saves = 0;
    void loadAsync(std::string_view s, std::string_view a, LoadDone done) override {
      ++loads;
      inner_.loadAsync(s, a, std::move(done));
    }
    void saveAsync(std::string_view s, std::string_view a, std::string_view secret, WriteDone done) override {
      ++saves;
      inner_.saveAsync(s, a, secret, std::move(done));
    }
    void removeAsync(std::string_view s, std::string_view a, WriteDone done) override { inner_.removeAsync(s, a, std::move(done)); }
    platform::keychain::LoadResult load(std::string_view s, std::string_view a) override { return inner_.load(s, a); }
    platform::keychain::WriteResult save(std::string_view s, std::string_view a, std::string_view secret) override {
      return inner_.save(s, a, secret);
    }
    platform::keychain::WriteResult remove(std::string_view s, std::string_view a) override { return inner_.remove(s, a); }

   private:
    GenericPasswordStore& inner_;
  };
  struct Case {
    const char* what;
    std::optional<platform::keychain::KeychainStatus> loadFails;
    std::optional<platform::keychain::KeychainStatus> saveFails;
  } cases[] = {
      {"the keychain answers", {}, {}},
      {"the unlock prompt is dismissed at every call", platform::keychain::KeychainStatus::userCanceled,
       platform::keychain::KeychainStatus::userCanceled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::keychain::InMemoryKeychain inner;
    inner.failLoads(c.loadFails);
    inner.failSaves(c.saveFails);
    CountingKeychain counting(inner);
    peer.reset();
    peer = std::make_unique<SoupVTubeStudio>(port);
    client = std::make_unique<VTubeStudioClient>(defaults, KeychainSecretStore(counting), clock);
    client->setAutoReconnect(true);
    connectAuthenticated();
    EXPECT_EQ(counting.loads, 1);
    EXPECT_EQ(counting.saves, 1);
    for (int loss = 0; loss < 3; ++loss) {
      peer.reset();  // VTube Studio restarts
      ASSERT_TRUE(waitForError());
      peer = std::make_unique<SoupVTubeStudio>(port);
      clock.advance(time::Seconds(*client->nextReconnectIn()));
      ASSERT_TRUE(pumpUntil([&] { return client->status().kind == Kind::authenticated; })) << client->status().details();
      EXPECT_EQ(peer->requests.front(), "AuthenticationRequest") << "asked for permission again";
    }
    EXPECT_EQ(counting.loads, 1);
    EXPECT_EQ(counting.saves, 1);

    // Nor does the user's own connect: the token VTube Studio granted is known.
    client->disconnect();
    connectAuthenticated();
    EXPECT_EQ(counting.loads, 1);
    EXPECT_EQ(std::count(peer->requests.begin(), peer->requests.end(), "AuthenticationTokenRequest"), 0);
    client.reset();
    peer.reset();
  }
}

}  // namespace
}  // namespace kanvel::vts
