#include "tracking/hands/ApplicationHandTracking.h"

#include "packages/landmarka/MediaPipeLibrary.h"
#include "platform/log/Log.h"
#include "tracking/hands/HandTracker.h"

namespace kanvel {

std::shared_ptr<HandTracking> makeApplicationHandTracking(time::Clock& clock, HandTrackingEnvironment environment) {
  auto report = environment.report ? environment.report
                                   : [](std::string_view line) { log::warning("hands", line); };
  // The library is not shipped: its absence is how this build runs, told once as information.
  auto reportAbsent = environment.report ? environment.report : [](std::string_view line) { log::info("hands", line); };
  const auto folders = environment.libraryFolders.empty() ? landmarka::MediaPipeLibrary::applicationSearchFolders()
                                                          : environment.libraryFolders;
  auto library = landmarka::MediaPipeLibrary::open(folders);
  if (!library) {
    reportAbsent("Hand and pose tracking unavailable: " + library.error().description());
    return std::make_shared<UnavailableHandTracker>(
        HandTrackingUnavailability{library.error().description(), folders, landmarka::MediaPipeLibrary::find(folders)});
  }
  HandTracker::Dependencies dependencies;
  dependencies.library = library.value();
  dependencies.report = report;
  return HandTracker::create(std::move(dependencies), clock);
}

}  // namespace kanvel
