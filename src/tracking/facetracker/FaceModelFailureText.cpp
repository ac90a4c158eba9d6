#include "tracking/facetracker/FaceModelFailureText.h"

#include "settings/L10n.h"

namespace kanvel {
namespace {

const char* problemKey(FaceModelFailure::Problem problem) {
  switch (problem) {
    case FaceModelFailure::Problem::missing: return "settings.tracking.face_model.missing";
    case FaceModelFailure::Problem::notAFile: return "settings.tracking.face_model.not_a_file";
    case FaceModelFailure::Problem::unopenable: return "settings.tracking.face_model.unopenable";
    case FaceModelFailure::Problem::unreadable: return "settings.tracking.face_model.unreadable";
    case FaceModelFailure::Problem::otherGraph: return "settings.tracking.face_model.other_graph";
    case FaceModelFailure::Problem::unknown: break;
  }
  return "settings.tracking.face_model.unknown";
}

// What stands where the model should be, in the words the hand bundles use ("is a link to /dev/zero,
// a character device, not a regular file").
std::string standingText(const files::NotARegularFile& what) {
  using Kind = files::NotARegularFile::Kind;
  const char* kindKey = "settings.tracking.face_model.kind.other";
  switch (what.kind) {
    case Kind::directory: kindKey = "settings.tracking.face_model.kind.directory"; break;
    case Kind::characterDevice: kindKey = "settings.tracking.face_model.kind.character_device"; break;
    case Kind::blockDevice: kindKey = "settings.tracking.face_model.kind.block_device"; break;
    case Kind::namedPipe: kindKey = "settings.tracking.face_model.kind.named_pipe"; break;
    case Kind::socket: kindKey = "settings.tracking.face_model.kind.socket"; break;
    case Kind::other: break;
  }
  if (what.linkTarget && !what.linkTarget->empty())
    return L10n::t("settings.tracking.face_model.link_to_fmt", what.linkTarget->string(), L10n::t(kindKey));
  if (what.kind == Kind::directory) return L10n::t("settings.tracking.face_model.directory");
  return L10n::t("settings.tracking.face_model.is_fmt", L10n::t(kindKey));
}

std::string problemText(const FaceModelFailure& failure) {
  if (failure.problem == FaceModelFailure::Problem::notAFile && failure.standing) return standingText(*failure.standing);
  if (failure.problem == FaceModelFailure::Problem::unopenable && !failure.detail.empty())
    return L10n::t("settings.tracking.face_model.unopenable_fmt", failure.detail);
  return L10n::t(problemKey(failure.problem));
}

}  // namespace

// The runtime speaks English only: its words come after what failed has been said in the user's
// language. The system's reason a file cannot be opened is part of what failed.
std::string faceModelUnusableDetail(const FaceModelFailure& failure) {
  std::string text = L10n::t("settings.tracking.face_model_unusable_fmt", failure.file.string(), problemText(failure));
  const bool runtimeWords = failure.problem != FaceModelFailure::Problem::unopenable && !failure.detail.empty();
  if (runtimeWords) text += "\n" + L10n::t("settings.tracking.face_model.runtime_said_fmt", failure.detail);
  return text + "\n" + L10n::t("settings.tracking.face_model.fix");
}

}  // namespace kanvel
