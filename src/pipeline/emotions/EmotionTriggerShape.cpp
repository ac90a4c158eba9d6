/*
 * Maps a face shape to the blendshape channels it reads and to the region it is grouped under.
 * Both lookups are switches that name each shape, so a new shape needs a case in both and a
 * channel table. The returned spans point into the constant tables and stay valid for the whole
 * run.
 */
#include "pipeline/emotions/EmotionTriggerShape.h"

#include <array>

namespace kanvel {
namespace {

// Names are compared exactly when scored. A misspelt one would count as 0 in the mean and hold a
// two-channel shape to 0.5 at most.
constexpr std::array<std::string_view, 2> kBrowDown{"browDownLeft", "browDownRight"};
// termScore looks these three names up by itself, so a change here alone alters the bridge
// document but not that score.
constexpr std::array<std::string_view, 3> kBrowUp{"browInnerUp", "browOuterUpLeft", "browOuterUpRight"};
constexpr std::array<std::string_view, 2> kEyeWide{"eyeWideLeft", "eyeWideRight"};
constexpr std::array<std::string_view, 2> kEyeSquint{"eyeSquintLeft", "eyeSquintRight"};
constexpr std::array<std::string_view, 2> kMouthSmile{"mouthSmileLeft", "mouthSmileRight"};
constexpr std::array<std::string_view, 2> kMouthFrown{"mouthFrownLeft", "mouthFrownRight"};
constexpr std::array<std::string_view, 1> kJawOpen{"jawOpen"};
constexpr std::array<std::string_view, 2> kCheekSquint{"cheekSquintLeft", "cheekSquintRight"};

}  // namespace

std::span<const std::string_view> channels(EmotionTriggerShape shape) {
  switch (shape) {
    case EmotionTriggerShape::browDown: return kBrowDown;
    case EmotionTriggerShape::browUp: return kBrowUp;
    case EmotionTriggerShape::eyeWide: return kEyeWide;
    case EmotionTriggerShape::eyeSquint: return kEyeSquint;
    case EmotionTriggerShape::mouthSmile: return kMouthSmile;
    case EmotionTriggerShape::mouthFrown: return kMouthFrown;
    case EmotionTriggerShape::jawOpen: return kJawOpen;
    case EmotionTriggerShape::cheekSquint: return kCheekSquint;
  }
  // Reached only by a value that is no named case; termScore gives 0 for an empty list.
  return {};
}

EmotionTriggerRegion region(EmotionTriggerShape shape) {
  switch (shape) {
    case EmotionTriggerShape::browDown:
    case EmotionTriggerShape::browUp: return EmotionTriggerRegion::brow;
    case EmotionTriggerShape::eyeWide:
    case EmotionTriggerShape::eyeSquint: return EmotionTriggerRegion::eyes;
    case EmotionTriggerShape::mouthSmile:
    case EmotionTriggerShape::mouthFrown:
    case EmotionTriggerShape::jawOpen: return EmotionTriggerRegion::mouth;
    case EmotionTriggerShape::cheekSquint: return EmotionTriggerRegion::cheek;
  }
  return EmotionTriggerRegion::brow;
}

}  // namespace kanvel
