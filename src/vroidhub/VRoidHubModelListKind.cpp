/*
 * Converts a model list kind to its stored text and back and looks up its localized title; parsing
 * compares against `rawValue` itself, so both directions agree.
 */
#include "vroidhub/VRoidHubModelListKind.h"

#include "settings/L10n.h"

namespace kanvel {

const char* rawValue(VRoidHubModelListKind kind) { return kind == VRoidHubModelListKind::hearts ? "hearts" : "mine"; }

std::optional<VRoidHubModelListKind> modelListKindFromRaw(std::string_view raw) {
  for (VRoidHubModelListKind kind : kAllVRoidHubModelListKinds) {
    if (raw == rawValue(kind)) return kind;
  }
  return std::nullopt;
}

std::string title(VRoidHubModelListKind kind) {
  return L10n::t(kind == VRoidHubModelListKind::hearts ? "vroidhub.tab.hearts" : "vroidhub.tab.mine");
}

}  // namespace kanvel
