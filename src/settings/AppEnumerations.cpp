#include "settings/AppEnumerations.h"

#include "settings/L10n.h"
#include "settings/TrackingOutputProtocol.h"

#include <functional>

namespace kanvel {

template <class E>
std::string displayName(E value) {
  return L10n::t(enumCase(value).titleKey);
}

template <class E>
std::string summary(E value) {
  return L10n::t(enumCase(value).summaryKey);
}

template std::string displayName(AppUseMode);
template std::string displayName(AppLanguage);
template std::string displayName(CameraDeviceKind);
template std::string displayName(AvatarVideoDestination);
template std::string displayName(AvatarBackgroundMode);
template std::string displayName(TrackingOutputProtocol);
template std::string displayName(IFacialMocapDataVersion);
template std::string summary(AppUseMode);
template std::string summary(AvatarVideoDestination);

AvatarVideoDestination storedAvatarVideoDestination(std::string_view raw) {
  return enumFromRaw<AvatarVideoDestination>(raw).value_or(AvatarVideoDestination::virtualCamera);
}

AvatarBackgroundMode storedAvatarBackgroundMode(std::string_view raw) {
  return enumFromRaw<AvatarBackgroundMode>(raw).value_or(AvatarBackgroundMode::defaultBackground);
}

bool compositesTransparentOntoBlack(AvatarBackgroundMode mode, AvatarVideoDestination destination) {
  return mode == AvatarBackgroundMode::transparent && destination == AvatarVideoDestination::virtualCamera;
}

std::string CameraDeviceInfo::label() const { return kanvel::displayName(kind); }

std::string CameraDeviceInfo::displayName() const {
  return kind == CameraDeviceKind::sampleClip ? L10n::t("settings.camera.sample_clip_name") : localizedName;
}

size_t CameraDeviceInfoHash::operator()(const CameraDeviceInfo& info) const {
  size_t seed = 0;
  auto mix = [&seed](size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
  mix(std::hash<std::string>{}(info.uniqueID));
  mix(std::hash<std::string>{}(info.localizedName));
  mix(std::hash<std::string_view>{}(rawValue(info.kind)));
  mix(std::hash<bool>{}(info.isContinuity));
  return seed;
}

TrackingOutputProtocol resolvedTrackingOutputProtocol(const std::optional<std::string>& storedRaw) {
  if (!storedRaw || storedRaw->empty()) return TrackingOutputProtocol::vtsAPI;
  if (auto exact = enumFromRaw<TrackingOutputProtocol>(*storedRaw)) return *exact;
  // Older builds could send to two receivers at once; only the iFacialMocap half of "ifacial_vmc" survives.
  if (*storedRaw == "ifacial_vmc") return TrackingOutputProtocol::iFacialMocapUDP;
  return TrackingOutputProtocol::vtsAPI;
}

}  // namespace kanvel
