#pragma once

#include "tracking/records/BlendshapeValue.h"

#include <memory>
#include <string>
#include <vector>

namespace kanvel {

// A blendshape name list shared, never modified, by every snapshot whose blendshapes were named
// from it: a consumer that prepares work per name can tell an unchanged list by its address.
using BlendshapeNameList = std::shared_ptr<const std::vector<std::string>>;

// The 51 face-kit blendshape names, in the engine's order, used while the engine's own model
// semantics are not available. The tongue is not among them: it travels in tongueOut.
const std::vector<std::string>& fallbackBlendshapeNames();

// One value of 0 for each name, in the names' order: a face at rest.
std::vector<BlendshapeValue> zeroBlendshapes(const std::vector<std::string>& names);

}  // namespace kanvel
