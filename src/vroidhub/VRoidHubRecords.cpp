/*
 * Chooses what a list shows of a portrait and a model, each by a fixed order of fallbacks.
 */
#include "vroidhub/VRoidHubRecords.h"

#include <glib.h>

namespace kanvel {

std::optional<std::string> VRoidHubPortraitImage::thumbnailURL() const {
  for (const auto* rendition : {&sq150, &sq300, &w300, &original}) {
    if (!*rendition) continue;
    const std::string& url = (*rendition)->url;
    // A relative reference such as "/a.png" fails here, because GLib wants a scheme.
    if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return std::nullopt;
    return url;
  }
  return std::nullopt;
}

std::string VRoidHubCharacterModel::displayName() const {
  if (name && !name->empty()) return *name;
  if (character && character->name && !character->name->empty()) return *character->name;
  return id;
}

}  // namespace kanvel
