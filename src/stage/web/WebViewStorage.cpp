#include "stage/web/WebViewStorage.h"

#include "platform/files/AppPaths.h"

#include <webkit/webkit.h>

namespace kanvel {

WebViewStorage::WebViewStorage(const std::filesystem::path& dataFolder, const std::filesystem::path& cacheFolder) {
  // Made before WebKit sees them, so that they are the user's alone from the start.
  files::ensurePrivateDirectory(dataFolder, files::OpenFolder::tighten);
  files::ensurePrivateDirectory(cacheFolder, files::OpenFolder::tighten);
  session_ = gobject::ObjectRef<WebKitNetworkSession>(webkit_network_session_new(dataFolder.c_str(), cacheFolder.c_str()),
                                                      gobject::adopt);
}

}  // namespace kanvel
