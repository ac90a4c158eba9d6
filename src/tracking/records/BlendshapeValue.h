#pragma once

#include <string>

namespace kanvel {

// One named expression coefficient. The name is the face engine's own spelling ("eyeBlink_L");
// the value is passed through unclamped.
struct BlendshapeValue {
  std::string name;
  float value = 0;

  bool operator==(const BlendshapeValue&) const = default;
};

}  // namespace kanvel
