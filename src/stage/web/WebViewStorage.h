#pragma once

#include "platform/gobject/ObjectRef.h"

#include <filesystem>

typedef struct _WebKitNetworkSession WebKitNetworkSession;

namespace kanvel {

// Where the avatar page's web view keeps its storage and caches: Kanvel's own folders, closed to other
// users. WebKit's default session would keep them in $XDG_DATA_HOME and $XDG_CACHE_HOME under the
// program's name, and $XDG_DATA_HOME/kanvel is the installed resources folder of a copy installed in
// ~/.local. One for the process, made by the application entry and handed to every view, as WebKit's
// own default would be shared. Main thread only.
class WebViewStorage {
 public:
  WebViewStorage(const std::filesystem::path& dataFolder, const std::filesystem::path& cacheFolder);
  WebViewStorage(const WebViewStorage&) = delete;
  WebViewStorage& operator=(const WebViewStorage&) = delete;

  WebKitNetworkSession* session() const { return session_.get(); }

 private:
  gobject::ObjectRef<WebKitNetworkSession> session_;
};

}  // namespace kanvel
