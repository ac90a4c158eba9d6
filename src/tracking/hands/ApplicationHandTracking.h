#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/time/Clock.h"
#include "tracking/facetracker/HandTracking.h"

namespace kanvel {

struct HandTrackingEnvironment {
  // Empty: the installation's folders (MediaPipeLibrary::applicationSearchFolders).
  std::vector<std::filesystem::path> libraryFolders;
  std::function<void(std::string_view)> report;  // default: the system log
  // Empty: the installation's resources, where the MediaPipe folder holds the model bundles.
  std::filesystem::path resourcesDirectory = {};
};

// The hand tracker the application runs: a HandTracker on `clock` over the MediaPipe Tasks C library
// when the installation holds it and its model bundles, else an UnavailableHandTracker, reported once
// here and never retried.
std::shared_ptr<HandTracking> makeApplicationHandTracking(time::Clock& clock, HandTrackingEnvironment environment = {});

}  // namespace kanvel
