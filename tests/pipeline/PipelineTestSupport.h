#pragma once

#include "settings/AppPreferences.h"
#include "support/FakeAvatarSelection.h"
#include "support/TempDir.h"
#include "tracking/records/TrackingSnapshot.h"

#include <memory>
#include <string>
#include <vector>

namespace kanvel::testing {

// A settings store over a throwaway defaults domain.
class PreferencesHarness {
 public:
  PreferencesHarness()
      : domain(std::make_unique<platform::DefaultsDomain>("prefs", dir.path())),
        preferences(std::make_unique<AppPreferences>(*domain, std::make_shared<kanvel::testing::FakeAvatarSelection>())) {}

  TempDir dir;
  std::unique_ptr<platform::DefaultsDomain> domain;
  std::unique_ptr<AppPreferences> preferences;
};

// 52 blendshapes as the face engine names them: the 51 face-kit names' common part plus a tongue
// entry, so sizes match what a real frame carries.
inline std::vector<std::string> sampleBlendshapeNames() {
  return {"browDown_L",    "browDown_R",    "browInnerUp",    "browOuterUp_L",   "browOuterUp_R",   "cheekPuff",
          "cheekSquint_L", "cheekSquint_R", "eyeBlink_L",     "eyeBlink_R",      "eyeLookDown_L",   "eyeLookDown_R",
          "eyeLookIn_L",   "eyeLookIn_R",   "eyeLookOut_L",   "eyeLookOut_R",    "eyeLookUp_L",     "eyeLookUp_R",
          "eyeSquint_L",   "eyeSquint_R",   "eyeWide_L",      "eyeWide_R",       "jawForward",      "jawLeft",
          "jawOpen",       "jawRight",      "mouthClose",     "mouthDimple_L",   "mouthDimple_R",   "mouthFrown_L",
          "mouthFrown_R",  "mouthFunnel",   "mouthLeft",      "mouthLowerDown_L", "mouthLowerDown_R", "mouthPress_L",
          "mouthPress_R",  "mouthPucker",   "mouthRight",     "mouthRollLower",  "mouthRollUpper",  "mouthShrugLower",
          "mouthShrugUpper", "mouthSmile_L", "mouthSmile_R",  "mouthStretch_L",  "mouthStretch_R",  "mouthUpperUp_L",
          "mouthUpperUp_R", "noseSneer_L",  "noseSneer_R",    "tongueOut"};
}

inline TrackingSnapshot snapshotWith(std::vector<BlendshapeValue> blendshapes) {
  TrackingSnapshot s;
  s.blendshapes = std::move(blendshapes);
  return s;
}

// A tracked frame with every sample blendshape at a distinct value.
inline TrackingSnapshot trackedFrame(float phase = 0) {
  TrackingSnapshot s;
  s.trackedFaceCount = 1;
  s.fps = 30;
  s.faceSource = "FaceKit";
  s.status = "Tracking (FaceKit)";
  s.angleYaw = 0.1f + phase;
  s.anglePitch = -0.05f;
  s.angleRoll = 0.02f;
  s.poseRotation = {};  // scalar head path unless a test sets one
  const auto names = sampleBlendshapeNames();
  for (size_t i = 0; i < names.size(); ++i) {
    s.blendshapes.push_back({names[i], static_cast<float>(i % 10) / 10.0f + phase});
  }
  return s;
}

inline float blendshape(const TrackingSnapshot& s, const std::string& name) {
  for (const auto& b : s.blendshapes) {
    if (b.name == name) return b.value;
  }
  return -999;
}

}  // namespace kanvel::testing
