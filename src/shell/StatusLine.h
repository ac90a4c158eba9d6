#pragma once

#include "settings/OutputRouting.h"

#include <string>

namespace kanvel {

// The main window's status line: the tracker's status and rate, and, while VTube Studio is the
// output, what VTube Studio refused or why the connection failed. The rate is written without the
// process locale.
std::string statusLineText(const std::string& trackingStatus, double fps, const OutputRouting& routing,
                           const std::string& vtubeStudioMessage);

}  // namespace kanvel
