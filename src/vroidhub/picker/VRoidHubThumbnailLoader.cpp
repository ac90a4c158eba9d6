#include "vroidhub/picker/VRoidHubThumbnailLoader.h"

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
  GCancellable* cancellable;
  VRoidHubThumbnailLoader::Done done;
  ~LoadOp() { g_object_unref(cancellable); }
};

void onLoaded(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<LoadOp> op(static_cast<LoadOp*>(data));
  GError* raw = nullptr;
  g_autoptr(GBytes) body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &raw);
  g_autoptr(GError) error = raw;
  if (g_cancellable_is_cancelled(op->cancellable)) return;
  SoupMessage* message = soup_session_get_async_result_message(SOUP_SESSION(source), result);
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
  SoupMessage* message = soup_message_new("GET", url.c_str());
  if (message == nullptr) return done({});
  cancellable_ = g_cancellable_new();
  auto* op = new LoadOp{G_CANCELLABLE(g_object_ref(cancellable_)), std::move(done)};
  soup_session_send_and_read_async(thumbnailSession(), message, G_PRIORITY_LOW, cancellable_, onLoaded, op);
  g_object_unref(message);
}

void VRoidHubThumbnailLoader::cancel() {
  if (cancellable_ == nullptr) return;
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  cancellable_ = nullptr;
}

}  // namespace kanvel
