/*
 * Fetches an image over HTTP and decodes it into a texture, one load at a time per loader. Each
 * load gets a fresh cancellable, shared between the loader and the request's callback data, and
 * that flag decides whether the finished request may still report.
 */
#include "vroidhub/picker/VRoidHubThumbnailLoader.h"

#include "platform/gobject/CallbackData.h"

#include <libsoup/soup.h>

#include <memory>

namespace kanvel {
namespace {

// One connection pool for every thumbnail of the process.
SoupSession* thumbnailSession() {
  static SoupSession* session = soup_session_new_with_options("timeout", 60u, nullptr);
  return session;
}

struct LoadOp {
  gobject::ObjectRef<GCancellable> cancellable;
  VRoidHubThumbnailLoader::Done done;
};
using LoadData = gobject::CallbackData<LoadOp>;

void onLoaded(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<LoadOp> op = LoadData::take(data);
  GError* raw = nullptr;
  g_autoptr(GBytes) body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &raw);
  g_autoptr(GError) error = raw;
  // Checked apart from the error, since a cancel can come after the body has arrived but before
  // this callback runs.
  if (g_cancellable_is_cancelled(op->cancellable.get())) return;
  SoupMessage* message = soup_session_get_async_result_message(SOUP_SESSION(source), result);
  // An HTTP failure such as 404 sets no GError, so the status needs its own test.
  if (error != nullptr || body == nullptr || message == nullptr || !SOUP_STATUS_IS_SUCCESSFUL(soup_message_get_status(message))) {
    return op->done({});
  }
  GError* decodeRaw = nullptr;
  GdkTexture* texture = gdk_texture_new_from_bytes(body, &decodeRaw);
  g_autoptr(GError) decodeError = decodeRaw;
  op->done(texture != nullptr ? Glib::wrap(texture) : Glib::RefPtr<Gdk::Texture>());
}

}  // namespace

void VRoidHubThumbnailLoader::load(const std::string& url, Done done) {
  cancel();
  g_autoptr(SoupMessage) message = soup_message_new("GET", url.c_str());
  // A URL that cannot be parsed reports at once, before load returns.
  if (message == nullptr) return done({});
  cancellable_ = gobject::ObjectRef<GCancellable>(g_cancellable_new(), gobject::adopt);
  soup_session_send_and_read_async(
      thumbnailSession(), message, G_PRIORITY_LOW, cancellable_.get(), onLoaded,
      LoadData::make({gobject::ObjectRef<GCancellable>(cancellable_.get(), gobject::addRef), std::move(done)}));
}

void VRoidHubThumbnailLoader::cancel() {
  if (!cancellable_) return;
  g_cancellable_cancel(cancellable_.get());
  cancellable_.reset();
}

}  // namespace kanvel
