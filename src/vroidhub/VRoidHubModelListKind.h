#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kanvel {

// Which of the account's model lists the picker shows. Stored by its raw value.
enum class VRoidHubModelListKind { mine, hearts };

inline constexpr std::array<VRoidHubModelListKind, 2> kAllVRoidHubModelListKinds = {VRoidHubModelListKind::mine,
                                                                                   VRoidHubModelListKind::hearts};

// "mine" or "hearts".
const char* rawValue(VRoidHubModelListKind kind);
// None for any other text.
std::optional<VRoidHubModelListKind> modelListKindFromRaw(std::string_view raw);
// The segment title, in the in-app language.
std::string title(VRoidHubModelListKind kind);

}  // namespace kanvel
