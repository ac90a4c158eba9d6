#pragma once

#include <glib.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kanvel::vts::testing {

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

  // A frame as it goes out: its bytes and whether it is a binary frame.
  struct Frame {
    bool binary = false;
    std::string bytes;
  };
  // What goes back instead of a token, made from the request's id; unset: a token.
  std::function<Frame(const std::string& requestID)> tokenAnswer;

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
    auto* peer = static_cast<SoupVTubeStudio*>(self);
    peer->requests.push_back(kind);
    if (kind == "AuthenticationTokenRequest" && peer->tokenAnswer) {
      const Frame frame = peer->tokenAnswer(request.value("requestID", ""));
      if (frame.binary) {
        soup_websocket_connection_send_binary(connection, frame.bytes.data(), frame.bytes.size());
      } else {
        soup_websocket_connection_send_text(connection, frame.bytes.c_str());
      }
      return;
    }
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

}  // namespace kanvel::vts::testing
