#pragma once

#include <string_view>

// The MediaPipe release and the patch set of the Tasks C library the landmarkers were written
// against. Nothing reads them at run time; they travel with the build so that a report can name
// which library a user's landmarks came from.
namespace kanvel::patchwell {

inline constexpr std::string_view mediapipeTag = "v0.10.35";
inline constexpr std::string_view patchId = "metal-leak-macos-v0.10.35";

}  // namespace kanvel::patchwell
