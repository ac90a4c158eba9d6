#pragma once

namespace kanvel {

// What the avatar stage shows: the camera alone, the avatar alone, or the avatar with the camera as a
// small picture in its corner.
enum class StageMode { cameraOnly, vrmOnly, pip };

}  // namespace kanvel
