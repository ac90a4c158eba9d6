#include "video/CameraServiceText.h"

#include "platform/cmio/CameraDevice.h"
#include "settings/L10n.h"

namespace kanvel::camera_service_text {
namespace {

const char* keyOf(ServiceReply reply) {
  switch (reply) {
    case ServiceReply::silent: return "settings.vcam.service_did.silent";
    case ServiceReply::foreign:
    case ServiceReply::otherMessages: return "settings.vcam.service_did.other_protocol";
    case ServiceReply::framesOnly: return "settings.vcam.service_did.frames_only";
    case ServiceReply::hungUp: return "settings.vcam.service_did.hung_up";
    case ServiceReply::refused: return "settings.vcam.service_did.refused";
    case ServiceReply::absent:
    case ServiceReply::described: break;
  }
  return nullptr;
}

}  // namespace

std::string whatItDid(const CameraServiceAnswer& answer) {
  const char* key = keyOf(answer.reply);
  return key ? L10n::t(key, cmio::deviceSocketPath().string()) : "";
}

std::string unreachable(const CameraServiceAnswer& answer, bool inSettings) {
  const std::string did = whatItDid(answer);
  if (did.empty()) return L10n::t(inSettings ? "settings.vcam.service_unreachable_here" : "settings.vcam.service_unreachable");
  return L10n::t(inSettings ? "settings.vcam.service_misbehaves_here_fmt" : "settings.vcam.service_misbehaves_fmt", did);
}

}  // namespace kanvel::camera_service_text
