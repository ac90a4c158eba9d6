/*
 * Supplies the built-in name list and builds a zero-valued set of blendshapes from any list,
 * keeping the order and any duplicates.
 */
#include "tracking/records/BlendshapeNames.h"

namespace kanvel {

const std::vector<std::string>& fallbackBlendshapeNames() {
  // Built once, on the first call, and safely so under concurrent calls; the returned reference
  // stays valid until program exit. Position carries meaning, so the list must not be sorted or
  // regrouped: eyeWide stands between eyeLookIn and eyeLookOut, and jawOpen is at index 19.
  static const std::vector<std::string> names = {
      "eyeBlink_L",       "eyeBlink_R",       "eyeSquint_L",     "eyeSquint_R",     "eyeLookDown_L",
      "eyeLookDown_R",    "eyeLookIn_L",      "eyeLookIn_R",     "eyeWide_L",       "eyeWide_R",
      "eyeLookOut_L",     "eyeLookOut_R",     "eyeLookUp_L",     "eyeLookUp_R",     "browDown_L",
      "browDown_R",       "browInnerUp",      "browOuterUp_L",   "browOuterUp_R",   "jawOpen",
      "mouthClose",       "jawLeft",          "jawRight",        "jawForward",      "mouthUpperUp_L",
      "mouthUpperUp_R",   "mouthLowerDown_L", "mouthLowerDown_R", "mouthRollUpper", "mouthRollLower",
      "mouthSmile_L",     "mouthSmile_R",     "mouthDimple_L",   "mouthDimple_R",   "mouthStretch_L",
      "mouthStretch_R",   "mouthFrown_L",     "mouthFrown_R",    "mouthPress_L",    "mouthPress_R",
      "mouthPucker",      "mouthFunnel",      "mouthLeft",       "mouthRight",      "mouthShrugLower",
      "mouthShrugUpper",  "noseSneer_L",      "noseSneer_R",     "cheekPuff",       "cheekSquint_L",
      "cheekSquint_R",
  };
  return names;
}

std::vector<BlendshapeValue> zeroBlendshapes(const std::vector<std::string>& names) {
  std::vector<BlendshapeValue> values;
  values.reserve(names.size());
  // Each value owns a copy of its name, so the result does not depend on the lifetime of the list.
  for (const auto& name : names) values.push_back({name, 0.0f});
  return values;
}

}  // namespace kanvel
