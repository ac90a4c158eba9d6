#pragma once

#include <functional>
#include <string>

namespace kanvel {

// Opens a URL in the user's default browser and tells whether that worked.
using VRoidHubBrowserLauncher = std::function<void(const std::string& url, std::function<void(bool opened)> done)>;

// GTK's launcher (the OpenURI portal or the desktop's default handler).
VRoidHubBrowserLauncher gtkBrowserLauncher();

}  // namespace kanvel
