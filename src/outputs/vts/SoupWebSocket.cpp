/*
 * Carries a WebSocket connection over libsoup. Starting it creates a session and an asynchronous
 * connect; texts sent meanwhile wait in a queue that is flushed in order once the connection is
 * there. The socket object and the pending connect callback share one state record, so the object
 * may be destroyed while the connect is under way. The first failure or a close marks that record
 * finished, which silences whatever arrives later.
 */
#include "outputs/vts/VTSWebSocket.h"

#include "platform/gobject/CallbackData.h"
#include "platform/gobject/ObjectRef.h"
#include "platform/gobject/SignalConnection.h"
#include "settings/L10n.h"

#include <libsoup/soup.h>

#include <deque>
#include <vector>

namespace kanvel::vts {
namespace {

constexpr guint64 kMaxIncomingPayload = 16 * 1024 * 1024;

// The domain is compared first because a code number has a meaning only within its domain; TLS or
// resolver errors, for example, end up as other.
SocketErrorKind socketKind(const GError* error) {
  if (error == nullptr) return SocketErrorKind::other;
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED: return SocketErrorKind::refused;
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE: return SocketErrorKind::unreachable;
      case G_IO_ERROR_CONNECTION_CLOSED:  // also G_IO_ERROR_BROKEN_PIPE
      case G_IO_ERROR_NOT_CONNECTED: return SocketErrorKind::closed;
      default: break;
    }
  }
  return SocketErrorKind::other;
}

// GLib's words follow the system's locale, not the interface's: the lead says in the user's language
// what failed, the words after it are the system's.
VTSError transportError(const GError* error) {
  const bool worded = error != nullptr && error->message != nullptr && *error->message != '\0';
  return VTSError::transport(socketKind(error), worded ? L10n::t("vts.error.transport", error->message)
                                                       : L10n::t("vts.error.transport_unworded"));
}

VTSError closedError() {
  return VTSError::transport(SocketErrorKind::closed, L10n::t("vts.error.connection_closed"));
}

// The state shared with libsoup's callbacks; it outlives the owning object until every callback
// that may still come has come.
struct Core {
  std::string url;
  VTSWebSocket::Events events;
  gobject::ObjectRef<SoupSession> session;
  gobject::ObjectRef<GCancellable> cancellable;
  gobject::ObjectRef<SoupWebsocketConnection> connection;
  std::deque<std::string> queued;
  // Declared after the connection and so destroyed before it.
  std::vector<gobject::SignalConnection> handlers;  // the connection's, which reach this record
  bool finished = false;  // closed by us or failed: no more events

  // Reports at most one failure. The callback is copied out and the events are cleared before it
  // runs, because it may close or destroy the socket; nothing of this record is touched
  // afterwards.
  void fail(const VTSError& error) {
    if (finished) return;
    finished = true;
    auto failure = events.failure;
    events = {};
    if (failure) failure(error);
  }
};

void releaseConnection(SoupWebsocketConnection* connection, SoupSession* session);

// The views passed on point into the message's own bytes, so a receiver that keeps the data beyond
// the call must copy it.
void onMessage(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
  auto core = static_cast<Core*>(data);
  if (core->finished) return;
  gsize size = 0;
  auto bytes = static_cast<const uint8_t*>(g_bytes_get_data(message, &size));
  if (type == SOUP_WEBSOCKET_DATA_TEXT) {
    if (core->events.text) core->events.text(std::string_view(reinterpret_cast<const char*>(bytes), size));
  } else if (type == SOUP_WEBSOCKET_DATA_BINARY) {
    if (core->events.binary) core->events.binary(std::span<const uint8_t>(bytes, size));
  }
}

void onError(SoupWebsocketConnection*, GError* error, gpointer data) {
  static_cast<Core*>(data)->fail(transportError(error));
}

// A close by the peer counts as a failure of kind closed, unless an error signal came first and
// already finished the record.
void onClosed(SoupWebsocketConnection*, gpointer data) { static_cast<Core*>(data)->fail(closedError()); }

using CoreData = gobject::CallbackData<std::shared_ptr<Core>>;

void onConnected(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the share of the record that start() gave the request, so it stays alive here even
  // when the socket object is gone.
  const std::shared_ptr<Core> core = *CoreData::take(data);
  g_autoptr(GError) error = nullptr;
  SoupWebsocketConnection* connection =
      soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &error);
  if (connection == nullptr) {
    // A connect cancelled by close() also ends here, already finished, and stays silent.
    if (!core->finished) core->fail(transportError(error));
    return;
  }
  if (core->finished) {  // closed while opening: say goodbye properly
    soup_websocket_connection_close(connection, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
    releaseConnection(connection, nullptr);
    return;
  }
  core->connection = gobject::ObjectRef<SoupWebsocketConnection>(connection, gobject::adopt);
  soup_websocket_connection_set_keepalive_interval(connection, 0);
  // Parameter and expression lists of a large model exceed libsoup's 128 KiB default.
  soup_websocket_connection_set_max_incoming_payload_size(connection, kMaxIncomingPayload);
  // The handlers get a plain pointer: a shared one would form a cycle, as the record owns the
  // connection.
  core->handlers.emplace_back(connection, "message", G_CALLBACK(onMessage), core.get());
  core->handlers.emplace_back(connection, "error", G_CALLBACK(onError), core.get());
  core->handlers.emplace_back(connection, "closed", G_CALLBACK(onClosed), core.get());
  while (!core->queued.empty() && !core->finished) {
    soup_websocket_connection_send_text(connection, core->queued.front().c_str());
    core->queued.pop_front();
  }
}

// A connection that we closed stays alive until the closing handshake is over, so the close code
// reaches VTube Studio; then it and its session are released from the main loop. Takes over the
// references to both.
void releaseConnection(SoupWebsocketConnection* connection, SoupSession* session) {
  // Attached to the connection, the session is released with it and so lasts through the closing
  // handshake.
  if (session != nullptr) g_object_set_data_full(G_OBJECT(connection), "kanvel-session", session, g_object_unref);
  // No closed signal is still to come here, so the release is scheduled at once, from an idle
  // source because the caller may be inside one of this connection's signals.
  if (soup_websocket_connection_get_state(connection) == SOUP_WEBSOCKET_STATE_CLOSED) {
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, [](gpointer c) { g_object_unref(c); return G_SOURCE_REMOVE; },
                    connection, nullptr);
    return;
  }
  g_signal_connect(connection, "closed", G_CALLBACK(+[](SoupWebsocketConnection* closed, gpointer) {
                     g_idle_add_full(G_PRIORITY_DEFAULT_IDLE,
                                     [](gpointer c) { g_object_unref(c); return G_SOURCE_REMOVE; }, closed, nullptr);
                   }),
                   nullptr);
}

class SoupWebSocket final : public VTSWebSocket {
 public:
  explicit SoupWebSocket(std::string url) : core_(std::make_shared<Core>()) { core_->url = std::move(url); }

  ~SoupWebSocket() override { close(SOUP_WEBSOCKET_CLOSE_GOING_AWAY); }

  void start(Events events) override {
    // Set before anything can fail: an unusable URL reports its failure before start() returns.
    core_->events = std::move(events);
    core_->session = gobject::ObjectRef<SoupSession>(soup_session_new(), gobject::adopt);
    core_->cancellable = gobject::ObjectRef<GCancellable>(g_cancellable_new(), gobject::adopt);
    g_autoptr(SoupMessage) message = soup_message_new("GET", core_->url.c_str());
    if (message == nullptr) {
      core_->fail(VTSError::transport(SocketErrorKind::other, L10n::t("vts.error.invalid_host_port")));
      return;
    }
    soup_session_websocket_connect_async(core_->session.get(), message, nullptr, nullptr, G_PRIORITY_DEFAULT,
                                         core_->cancellable.get(), onConnected, CoreData::make(core_));
  }

  // No error means the text was accepted, not that it was delivered. Before the connection exists
  // it is queued; a failure after that comes through the events.
  std::optional<VTSError> sendText(std::string text) override {
    if (core_->finished) return closedError();
    SoupWebsocketConnection* connection = core_->connection.get();
    if (connection == nullptr) {
      core_->queued.push_back(std::move(text));
      return std::nullopt;
    }
    if (soup_websocket_connection_get_state(connection) != SOUP_WEBSOCKET_STATE_OPEN) return closedError();
    soup_websocket_connection_send_text(connection, text.c_str());
    return std::nullopt;
  }

  void close(uint16_t code) override {
    Core& core = *core_;
    // Comes before the cancelling, so that a connect callback or signal that follows finds the
    // record finished and reports nothing.
    core.finished = true;
    core.events = {};
    core.queued.clear();
    if (core.cancellable) {
      g_cancellable_cancel(core.cancellable.get());
      core.cancellable.reset();
    }
    if (core.connection) {
      // The connection may outlive this record, to which its handlers hold plain pointers, so they
      // go before it is handed on.
      core.handlers.clear();
      if (soup_websocket_connection_get_state(core.connection.get()) == SOUP_WEBSOCKET_STATE_OPEN) {
        soup_websocket_connection_close(core.connection.get(), code, nullptr);
      }
      releaseConnection(core.connection.release(), core.session.release());
    }
    // Still set only when there was no connection to hand it to, so no closing handshake is cut
    // short by the abort.
    if (core.session) {
      soup_session_abort(core.session.get());
      core.session.reset();
    }
  }

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace

std::unique_ptr<VTSWebSocket> makeSoupWebSocket(const std::string& url) { return std::make_unique<SoupWebSocket>(url); }

}  // namespace kanvel::vts
