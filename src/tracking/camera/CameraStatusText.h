#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kanvel {

// The camera's status as the windows say it. CameraCapture keeps its status in fixed English, for
// the log and the records; a status it sets is shown in the interface's language, any other text
// (a platform's own words) as it is.
std::string cameraStatusText(std::string_view status);

// Every fixed status CameraCapture sets, with the key of its words, for checks that each has them.
const std::vector<std::pair<std::string_view, std::string_view>>& cameraStatusKeys();

}  // namespace kanvel
