#pragma once

#include <span>
#include <string_view>

#include "settings/RawEnum.h"

namespace kanvel {

// The face areas the editor's term picker and the calibration wizard group the shapes by.
enum class EmotionTriggerRegion { brow, eyes, mouth, cheek };

// A face shape one trigger term measures, stored by its case name. The case order is the order of
// every list and picker of shapes.
enum class EmotionTriggerShape { browDown, browUp, eyeWide, eyeSquint, mouthSmile, mouthFrown, jawOpen, cheekSquint };

template <>
struct RawEnumTable<EmotionTriggerRegion> {
  static constexpr std::array<RawCase<EmotionTriggerRegion>, 4> cases{{
      {EmotionTriggerRegion::brow, "brow"},
      {EmotionTriggerRegion::eyes, "eyes"},
      {EmotionTriggerRegion::mouth, "mouth"},
      {EmotionTriggerRegion::cheek, "cheek"},
  }};
};

template <>
struct RawEnumTable<EmotionTriggerShape> {
  static constexpr std::array<RawCase<EmotionTriggerShape>, 8> cases{{
      {EmotionTriggerShape::browDown, "browDown"},
      {EmotionTriggerShape::browUp, "browUp"},
      {EmotionTriggerShape::eyeWide, "eyeWide"},
      {EmotionTriggerShape::eyeSquint, "eyeSquint"},
      {EmotionTriggerShape::mouthSmile, "mouthSmile"},
      {EmotionTriggerShape::mouthFrown, "mouthFrown"},
      {EmotionTriggerShape::jawOpen, "jawOpen"},
      {EmotionTriggerShape::cheekSquint, "cheekSquint"},
  }};
};

// The ARKit-named blendshape channels the shape reads, in order.
std::span<const std::string_view> channels(EmotionTriggerShape shape);

EmotionTriggerRegion region(EmotionTriggerShape shape);

// Only browUp takes the larger of its inner channel and the mean of its two outer ones; every other
// shape is the plain mean of its channels.
constexpr bool isAggregateMax(EmotionTriggerShape shape) { return shape == EmotionTriggerShape::browUp; }

}  // namespace kanvel
