// VTube Studio going away and coming back: a libsoup WebSocket server in this process, on one
// loopback port, stopped (its listener and its connections closed) and started again on that port.
// The waits between tries run on the FakeClock; the sockets are real.
#include "outputs/vts/VTubeStudioClient.h"

#include "MockVTSServer.h"
#include "platform/defaults/DefaultsDomain.h"
#include "platform/keychain/InMemoryKeychain.h"
#include "platform/time/FakeClock.h"
#include "settings/KeychainSecretStore.h"
#include "settings/L10n.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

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

// Just enough of VTube Studio's plugin API for a connection to authenticate: a token on request,
// any token accepted, no parameters, every other request answered with an empty reply.
class SoupVTubeStudio {
 public:
  // Port 0: one the system picks.
  explicit SoupVTubeStudio(uint16_t port = 0) {
    server_ = soup_server_new(nullptr, nullptr);
    soup_server_add_websocket_handler(server_, nullptr, nullptr, nullptr, &SoupVTubeStudio::accepted, this, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(server_, port, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      const std::string message = error ? error->message : "listen failed";
      g_clear_error(&error);
      throw std::runtime_error(message);
    }
    GSList* uris = soup_server_get_uris(server_);
    port_ = static_cast<uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  // VTube Studio quits: its connections close and nothing listens any more.
  ~SoupVTubeStudio() {
    for (SoupWebsocketConnection* connection : connections_) {
      g_signal_handlers_disconnect_by_data(connection, this);
      if (soup_websocket_connection_get_state(connection) == SOUP_WEBSOCKET_STATE_OPEN) {
        soup_websocket_connection_close(connection, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
      }
      g_object_unref(connection);
    }
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  SoupVTubeStudio(const SoupVTubeStudio&) = delete;
  SoupVTubeStudio& operator=(const SoupVTubeStudio&) = delete;

  uint16_t port() const { return port_; }
  size_t connections() const { return connections_.size(); }
  // The message types of every request, in order of arrival.
  std::vector<std::string> requests;

 private:
  static void accepted(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* connection,
                       gpointer self) {
    auto* peer = static_cast<SoupVTubeStudio*>(self);
    peer->connections_.push_back(static_cast<SoupWebsocketConnection*>(g_object_ref(connection)));
    g_signal_connect(connection, "message", G_CALLBACK(&SoupVTubeStudio::received), self);
  }

  static void received(SoupWebsocketConnection* connection, gint type, GBytes* bytes, gpointer self) {
    if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    const json request = json::parse(std::string(data, size), nullptr, false);
    if (request.is_discarded()) return;
    const std::string kind = request.value("messageType", "");
    static_cast<SoupVTubeStudio*>(self)->requests.push_back(kind);
    json answer = json::object();
    std::string answerType = kind;
    if (kind == "AuthenticationTokenRequest") {
      answerType = "AuthenticationTokenResponse";
      answer = {{"authenticationToken", "token-1"}};
    } else if (kind == "AuthenticationRequest") {
      answerType = "AuthenticationResponse";
      answer = {{"authenticated", true}, {"reason", "Token valid."}};
    } else if (kind == "InputParameterListRequest") {
      answerType = "InputParameterListResponse";
      answer = {{"modelLoaded", true}, {"defaultParameters", json::array()}, {"customParameters", json::array()}};
    } else if (const auto at = kind.rfind("Request"); at != std::string::npos) {
      answerType = kind.substr(0, at) + "Response";
    }
    const json reply = {{"apiName", "VTubeStudioPublicAPI"}, {"apiVersion", "1.0"}, {"timestamp", 0},
                        {"requestID", request.value("requestID", "")}, {"messageType", answerType},
                        {"data", answer}};
    soup_websocket_connection_send_text(connection, reply.dump().c_str());
  }

  SoupServer* server_ = nullptr;
  uint16_t port_ = 0;
  std::vector<SoupWebsocketConnection*> connections_;
};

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
  bool statusEndsWith(const std::string& line) {
    const std::string& message = client->status().message;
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

}  // namespace
}  // namespace kanvel::vts
