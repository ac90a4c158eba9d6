#include "platform/updates/SoupHttpFetcher.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

namespace kanvel::updates {

struct SoupHttpFetcher::Session {
  SoupSession* session = nullptr;
  GCancellable* cancellable = g_cancellable_new();
  std::string setupError;  // a trust file that could not be loaded fails every request

  ~Session() {
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    if (session) g_object_unref(session);
  }
};

namespace {

struct Request {
  std::weak_ptr<void> owner;
  SoupMessage* message = nullptr;
  std::function<void(HttpResult)> done;
};

void finished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Request> request(static_cast<Request*>(data));
  GError* error = nullptr;
  GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
  const bool ownerGone = request->owner.expired();
  HttpResult outcome = HttpResult::failure(HttpFailure{});
  if (bytes == nullptr) {
    outcome = HttpResult::failure(HttpFailure{error && error->message ? error->message : "request failed"});
  } else {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    outcome = HttpResult::success(
        HttpResponse{static_cast<int>(soup_message_get_status(request->message)), std::string(data ? data : "", size)});
    g_bytes_unref(bytes);
  }
  if (error) g_error_free(error);
  g_object_unref(request->message);
  if (!ownerGone && request->done) request->done(std::move(outcome));
}

// The answer always comes on a later turn of the main loop, never inside get() itself.
void failLater(std::weak_ptr<void> owner, std::string message, std::function<void(HttpResult)> done) {
  struct Failure {
    std::weak_ptr<void> owner;
    std::string message;
    std::function<void(HttpResult)> done;
  };
  g_idle_add_once(
      [](gpointer data) {
        std::unique_ptr<Failure> failure(static_cast<Failure*>(data));
        if (!failure->owner.expired()) failure->done(HttpResult::failure(HttpFailure{failure->message}));
      },
      new Failure{std::move(owner), std::move(message), std::move(done)});
}

}  // namespace

SoupHttpFetcher::SoupHttpFetcher(const std::filesystem::path& trustedCertificates) : session_(std::make_shared<Session>()) {
  session_->session = soup_session_new_with_options("timeout", kTimeoutSeconds, nullptr);
  if (trustedCertificates.empty()) return;
  GError* error = nullptr;
  GTlsDatabase* database = g_tls_file_database_new(trustedCertificates.c_str(), &error);
  if (database == nullptr) {
    session_->setupError = error && error->message ? error->message : "trusted certificates unreadable";
    if (error) g_error_free(error);
    return;
  }
  soup_session_set_tls_database(session_->session, database);
  g_object_unref(database);
}

SoupHttpFetcher::~SoupHttpFetcher() = default;

void SoupHttpFetcher::get(const std::string& url, std::function<void(HttpResult)> done) {
  const std::weak_ptr<void> owner = session_;
  if (!session_->setupError.empty()) return failLater(owner, session_->setupError, std::move(done));
  SoupMessage* message = soup_message_new(SOUP_METHOD_GET, url.c_str());
  if (message == nullptr) return failLater(owner, "invalid address: " + url, std::move(done));
  soup_session_send_and_read_async(session_->session, message, G_PRIORITY_DEFAULT, session_->cancellable, finished,
                                   new Request{owner, message, std::move(done)});
}

}  // namespace kanvel::updates
