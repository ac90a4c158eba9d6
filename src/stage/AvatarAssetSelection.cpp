/*
 * Builds both stores on the same defaults domain and user folder; only the model store also gets
 * the web folder.
 */
#include "stage/AvatarAssetSelection.h"

namespace kanvel {

AvatarAssetSelection::AvatarAssetSelection(platform::DefaultsDomain& defaults, std::filesystem::path userDirectory,
                                           std::filesystem::path webVRMFolder)
    : models_(defaults, userDirectory, std::move(webVRMFolder)), backgrounds_(defaults, std::move(userDirectory)) {}

}  // namespace kanvel
