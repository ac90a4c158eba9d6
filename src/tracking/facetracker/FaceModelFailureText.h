#pragma once

#include "tracking/records/FaceModelFailure.h"

#include <string>

namespace kanvel {

// The words for a model file that kept the face engine from starting, as the settings' Tracking tab
// and the main window say them: the file, what is wrong with it, the runtime's or the system's own
// words and what puts it right, one a line. Localized; no headline.
std::string faceModelUnusableDetail(const FaceModelFailure& failure);

}  // namespace kanvel
