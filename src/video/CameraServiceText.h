#pragma once

#include "video/CameraReach.h"

#include <string>

namespace kanvel {

// The windows' words for what the camera service did, looked up when they are shown: a window
// rebuilt in another language says it in that language.
namespace camera_service_text {

// What a program holding the service's socket did instead of working as the service ("answers
// nothing", "speaks another protocol"), naming the socket; "" when the service works or is absent.
std::string whatItDid(const CameraServiceAnswer& answer);

// Why "kanvel Camera" shows no avatar while the sink cannot connect, and what to do: for the main
// window's banner and the wizard, or (`inSettings`) for the Virtual Camera tab, whose buttons are below.
std::string unreachable(const CameraServiceAnswer& answer, bool inSettings);

}  // namespace camera_service_text
}  // namespace kanvel
