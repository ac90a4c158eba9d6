/*
 * Works out camera access by scanning the device folder afresh on each call, with nothing cached.
 */
#include "preferences/CameraAccessProbe.h"

#include <unistd.h>

namespace kanvel {

CameraAccessProbe::CameraAccessProbe(std::filesystem::path deviceFolder) : deviceFolder_(std::move(deviceFolder)) {}

CameraAccessState CameraAccessProbe::state() const {
  std::error_code ec;
  bool sawNode = false;
  // If the folder can't be opened, ec is set and the loop runs zero times, giving notDetermined
  // instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(deviceFolder_, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("video", 0) != 0) continue;
    sawNode = true;
    if (::access(entry.path().c_str(), R_OK | W_OK) == 0) return CameraAccessState::authorized;
  }
  return sawNode ? CameraAccessState::denied : CameraAccessState::notDetermined;
}

}  // namespace kanvel
