#include "tracking/facetracker/HandTrackingStatusText.h"

#include "settings/L10n.h"
#include "settings/RefusalText.h"

namespace kanvel {

// A library or model that is there but refused (its owner, its mode, its contents) needs other help
// than one that was never installed, so the loader's words are added only then.
std::string handTrackingUnavailableDetail(const HandTrackingUnavailability& why) {
  std::string text = L10n::t("facetracker.handTracking.needs_library");
  if (!why.libraryFolders.empty()) {
    std::string folders;
    for (const auto& folder : why.libraryFolders) folders += "\n" + folder.string();
    text += "\n" + L10n::t("facetracker.handTracking.searched_fmt", folders);
  }
  if (why.unusableLibrary) {
    // The rule's refusal in the user's words; the loader's own (dlopen's) only where it is all there is.
    const std::string reason = why.libraryRefused ? refusalParagraph(*why.libraryRefused) : why.reason;
    text += "\n" + L10n::t("facetracker.handTracking.unusable_fmt", why.unusableLibrary->string(), reason);
  }
  if (why.unusableModel) {
    text += "\n" + L10n::t("facetracker.handTracking.model_unusable_fmt", why.unusableModel->string(), why.reason);
  }
  return text;
}

std::string handTrackingUnavailableText(const HandTrackingUnavailability& why) {
  return L10n::t("facetracker.handTracking.unavailable") + "\n" + handTrackingUnavailableDetail(why);
}

}  // namespace kanvel
