#pragma once

#include "stage/BackgroundAssetStore.h"
#include "stage/VRMAssetStore.h"

namespace kanvel {

// At start, before anything reads the avatar keys or writes the user folder: each store settles an
// install a kill interrupted, and the temporary files of installs and copies left in the user folder
// are removed, however new. The application is single-instance and the folder is its own, so none of
// them can belong to a write still under way. Answers how many temporary files it removed.
int recoverAvatarFiles(VRMAssetStore& models, BackgroundAssetStore& backgrounds);

}  // namespace kanvel
