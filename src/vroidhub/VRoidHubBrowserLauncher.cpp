#include "vroidhub/VRoidHubBrowserLauncher.h"

#include "platform/log/Log.h"

#include <gtk/gtk.h>

#include <memory>

namespace kanvel {
namespace {

void onShown(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void(bool)>> done(static_cast<std::function<void(bool)>*>(data));
  g_autoptr(GError) error = nullptr;
  const bool opened = gtk_show_uri_full_finish(GTK_WINDOW(source), result, &error);
  if (!opened) log::warning("vroidhub", std::string("The browser could not be opened: ") + (error ? error->message : "unknown"));
  (*done)(opened);
}

}  // namespace

VRoidHubBrowserLauncher gtkBrowserLauncher() {
  return [](const std::string& url, std::function<void(bool opened)> done) {
    auto* held = new std::function<void(bool)>(std::move(done));
    gtk_show_uri_full(nullptr, url.c_str(), GDK_CURRENT_TIME, nullptr, onShown, held);
  };
}

}  // namespace kanvel
