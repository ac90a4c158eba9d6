#pragma once

#include "vroidhub/VRoidHubBrowserLauncher.h"
#include "vroidhub/VRoidHubCallbackCenter.h"

#include <libsoup/soup.h>

#include <functional>
#include <string>
#include <vector>

namespace kanvel::vroidhub_testing {

// A browser that follows the authorization page's redirect and hands the kanvel:// URL to the
// application, as the desktop would.
class ScriptedBrowser {
 public:
  explicit ScriptedBrowser(VRoidHubCallbackCenter& center) : center_(center), session_(soup_session_new()) {}
  ~ScriptedBrowser() { g_object_unref(session_); }

  VRoidHubBrowserLauncher launcher() {
    return [this](const std::string& url, std::function<void(bool)> done) {
      openedURLs.push_back(url);
      if (!opens) return done(false);
      done(true);
      SoupMessage* message = soup_message_new("GET", url.c_str());
      soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
      soup_session_send_and_read_async(session_, message, G_PRIORITY_DEFAULT, nullptr, &ScriptedBrowser::onPage, this);
      g_object_unref(message);
    };
  }

  bool opens = true;
  std::vector<std::string> openedURLs;

 private:
  static void onPage(GObject* source, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<ScriptedBrowser*>(data);
    g_autoptr(GBytes) body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, nullptr);
    SoupMessage* message = soup_session_get_async_result_message(SOUP_SESSION(source), result);
    const char* location = soup_message_headers_get_one(soup_message_get_response_headers(message), "Location");
    if (location != nullptr) self->center_.handle(location);
  }

  VRoidHubCallbackCenter& center_;
  SoupSession* session_;
};

}  // namespace kanvel::vroidhub_testing
