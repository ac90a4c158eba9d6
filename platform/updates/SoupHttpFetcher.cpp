/*
 * Fetches documents asynchronously through one libsoup session and reports each outcome on the
 * main loop. get() hands a heap-allocated Request to libsoup, and finished() takes it back, turns
 * the answer into an HttpResult and calls the callback. Requests that cannot be sent go through
 * failLater() instead, so callers see the same timing either way. The shared Session doubles as a
 * sign of life: requests hold it weakly and stay silent once the fetcher has let go of it.
 */
#include "platform/updates/SoupHttpFetcher.h"

#include "platform/gobject/CallbackData.h"
#include "platform/gobject/ObjectRef.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

namespace kanvel::updates {

struct SoupHttpFetcher::Session {
  gobject::ObjectRef<SoupSession> session;
  gobject::ObjectRef<GCancellable> cancellable{g_cancellable_new(), gobject::adopt};
  std::string setupError;  // a trust file that could not be loaded fails every request

  // Cancelling makes libsoup complete the pending requests with an error, so finished() still runs
  // for them and frees their data.
  ~Session() { g_cancellable_cancel(cancellable.get()); }
};

namespace {

// Travels through libsoup as the callback's user data. It keeps the message referenced because
// finished() reads the status from it, and holds the owner weakly so that a pending request does
// not keep the session alive.
struct Request {
  std::weak_ptr<void> owner;
  gobject::ObjectRef<SoupMessage> message;
  std::function<void(HttpResult)> done;
};
using RequestData = gobject::CallbackData<Request>;

void finished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Request> request = RequestData::take(data);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GBytes) bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
  // An expired owner means the fetcher was destroyed while the request was pending; the request is
  // then cleaned up without calling `done`.
  const bool ownerGone = request->owner.expired();
  HttpResult outcome = HttpResult::failure(HttpFailure{});
  if (bytes == nullptr) {
    outcome = HttpResult::failure(HttpFailure{error && error->message ? error->message : "request failed"});
  } else {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // Any HTTP status counts as success here, a 404 included; the caller judges the number. An
    // empty body may come with a null data pointer, which std::string must not be given.
    outcome = HttpResult::success(HttpResponse{static_cast<int>(soup_message_get_status(request->message.get())),
                                               std::string(data ? data : "", size)});
  }
  request->message.reset();
  if (!ownerGone && request->done) request->done(std::move(outcome));
}

// The answer always comes on a later turn of the main loop, never inside get() itself.
void failLater(std::weak_ptr<void> owner, std::string message, std::function<void(HttpResult)> done) {
  struct Failure {
    std::weak_ptr<void> owner;
    std::string message;
    std::function<void(HttpResult)> done;
  };
  using FailureData = gobject::CallbackData<Failure>;
  g_idle_add_once(
      [](gpointer data) {
        std::unique_ptr<Failure> failure = FailureData::take(data);
        if (!failure->owner.expired()) failure->done(HttpResult::failure(HttpFailure{failure->message}));
      },
      FailureData::make({std::move(owner), std::move(message), std::move(done)}));
}

}  // namespace

SoupHttpFetcher::SoupHttpFetcher(const std::filesystem::path& trustedCertificates) : session_(std::make_shared<Session>()) {
  session_->session =
      gobject::ObjectRef<SoupSession>(soup_session_new_with_options("timeout", kTimeoutSeconds, nullptr), gobject::adopt);
  if (trustedCertificates.empty()) return;
  g_autoptr(GError) error = nullptr;
  g_autoptr(GTlsDatabase) database = g_tls_file_database_new(trustedCertificates.c_str(), &error);
  // The error is kept rather than thrown, and get() then refuses every request; going on without
  // the database would quietly fall back to the system's trust store.
  if (database == nullptr) {
    session_->setupError = error && error->message ? error->message : "trusted certificates unreadable";
    return;
  }
  soup_session_set_tls_database(session_->session.get(), database);
}

SoupHttpFetcher::~SoupHttpFetcher() = default;

void SoupHttpFetcher::get(const std::string& url, std::function<void(HttpResult)> done) {
  const std::weak_ptr<void> owner = session_;
  if (!session_->setupError.empty()) return failLater(owner, session_->setupError, std::move(done));
  gobject::ObjectRef<SoupMessage> message(soup_message_new(SOUP_METHOD_GET, url.c_str()), gobject::adopt);
  if (!message) return failLater(owner, "invalid address: " + url, std::move(done));
  // The raw pointer is taken first because the call below also moves `message` into the request,
  // and C++ does not fix the order in which arguments are evaluated.
  SoupMessage* sent = message.get();
  soup_session_send_and_read_async(session_->session.get(), sent, G_PRIORITY_DEFAULT, session_->cancellable.get(),
                                   finished, RequestData::make({owner, std::move(message), std::move(done)}));
}

}  // namespace kanvel::updates
