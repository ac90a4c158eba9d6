#pragma once

#include "tracking/records/HandTrackingUnavailability.h"

#include <string>

namespace kanvel {

// The settings views' and the status bar's words for hand tracking that cannot run: what it needs,
// the folders Kanvel looks in (one a line, in order) and, for a library that is there but could not
// be used, which file and the loader's reason. Localized; no headline.
std::string handTrackingUnavailableDetail(const HandTrackingUnavailability& why);

// The headline and the detail, one paragraph each.
std::string handTrackingUnavailableText(const HandTrackingUnavailability& why);

}  // namespace kanvel
