#include "outputs/vts/VTSWebSocket.h"

#include "settings/L10n.h"
#include "support/EnglishWords.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace kanvel::vts {
namespace {

// Pumps the default main context until `done` holds; the deadline only guards against a hang.
bool pumpUntil(const std::function<bool()>& done) {
  bool expired = false;
  const guint guard = g_timeout_add_seconds(10, [](gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &expired);
  while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
  if (!expired) g_source_remove(guard);
  return done();
}

// A loopback peer that answers the WebSocket handshake with a plain web page, so that libsoup
// refuses the connection in its own words, which follow the system's locale and not the
// interface's. Served on a thread of its own: reading the request blocks.
class PlainPagePeer {
 public:
  PlainPagePeer() : service_(g_threaded_socket_service_new(1)) {
    g_autoptr(GInetAddress) loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    g_autoptr(GSocketAddress) any = g_inet_socket_address_new(loopback, 0);
    g_autoptr(GSocketAddress) bound = nullptr;
    g_socket_listener_add_address(G_SOCKET_LISTENER(service_), any, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP,
                                  nullptr, &bound, nullptr);
    port_ = bound ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound)) : 0;
    g_signal_connect(service_, "run", G_CALLBACK(&PlainPagePeer::answer), nullptr);
    g_socket_service_start(service_);
  }
  ~PlainPagePeer() {
    g_socket_service_stop(service_);
    g_socket_listener_close(G_SOCKET_LISTENER(service_));
    g_object_unref(service_);
  }
  PlainPagePeer(const PlainPagePeer&) = delete;
  PlainPagePeer& operator=(const PlainPagePeer&) = delete;

  uint16_t port() const { return port_; }

 private:
  static gboolean answer(GThreadedSocketService*, GSocketConnection* connection, GObject*, gpointer) {
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
    std::string request;
    char buffer[512];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
      const gssize read = g_input_stream_read(in, buffer, sizeof buffer, nullptr, nullptr);
      if (read <= 0) break;
      request.append(buffer, static_cast<size_t>(read));
    }
    static constexpr char kPage[] = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";
    g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection)), kPage, sizeof kPage - 1,
                              nullptr, nullptr, nullptr);
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    return TRUE;
  }

  GSocketService* service_;
  uint16_t port_ = 0;
};

// The status line says in the user's language that the connection failed, then GLib's words.
TEST(SoupWebSocket, ARefusedHandshakeIsToldInTheUsersLanguageWithTheSystemsWordsAfter) {
  PlainPagePeer peer;
  ASSERT_NE(peer.port(), 0);
  L10n::setOverrideLocale(std::string("ja"));
  std::optional<VTSError> failed;
  auto socket = makeSoupWebSocket("ws://127.0.0.1:" + std::to_string(peer.port()));
  socket->start({{}, {}, [&failed](const VTSError& error) { failed = error; }});
  ASSERT_TRUE(pumpUntil([&] { return failed.has_value(); }));
  const std::string lead = L10n::t("vts.error.transport", "");
  ASSERT_EQ(failed->message.rfind(lead, 0), 0u) << failed->message;
  EXPECT_GT(failed->message.size(), lead.size()) << "the system's own words follow the lead";
  EXPECT_EQ(kanvel::testing::englishWordsIn(lead, {"VTube", "Studio"}), std::vector<std::string>{}) << lead;
  EXPECT_EQ(failed->localizedDescription(), failed->message);
  L10n::setOverrideLocale(std::nullopt);
}

}  // namespace
}  // namespace kanvel::vts
