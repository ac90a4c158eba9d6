#include "tracking/hands/ApplicationHandTracking.h"

#include "packages/landmarka/MediaPipeLibrary.h"
#include "platform/files/AppPaths.h"
#include "platform/files/TrustedLibrary.h"
#include "platform/log/Log.h"
#include "tracking/hands/HandTracker.h"
#include "tracking/hands/MediaPipeHandService.h"
#include "tracking/hands/MediaPipePoseService.h"

namespace kanvel {
namespace {

// A bundle that is not there is known at start, before any mode asks for hands; one that is there
// but cannot be opened shows when the tracker first starts.
std::optional<HandTrackingUnavailability> missingModel(const std::filesystem::path& resources) {
  for (const char* name : {MediaPipePoseService::kModelFileName, MediaPipeHandService::kModelFileName}) {
    if (!findLandmarkModel(resources, name)) {
      return HandTrackingUnavailability{std::string("Missing resource ") + name, {}, std::nullopt,
                                        landmarkModelLocation(resources, name)};
    }
  }
  return std::nullopt;
}

}  // namespace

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
    HandTrackingUnavailability why{library.error().description(), folders, landmarka::MediaPipeLibrary::find(folders)};
    if (why.unusableLibrary) {
      files::LibraryCheck check = files::checkLibraryFile(*why.unusableLibrary);
      if (!check.ok()) why.libraryRefused = files::RefusedFile{*why.unusableLibrary, std::move(check)};
    }
    return std::make_shared<UnavailableHandTracker>(std::move(why));
  }
  const auto resources = environment.resourcesDirectory.empty() ? files::resourcesDirectory() : environment.resourcesDirectory;
  if (auto missing = missingModel(resources)) {
    reportAbsent("Hand and pose tracking unavailable: " + missing->reason);
    return std::make_shared<UnavailableHandTracker>(std::move(*missing));
  }
  HandTracker::Dependencies dependencies;
  dependencies.library = library.value();
  dependencies.resourcesDirectory = resources;
  dependencies.report = report;
  return HandTracker::create(std::move(dependencies), clock);
}

}  // namespace kanvel
