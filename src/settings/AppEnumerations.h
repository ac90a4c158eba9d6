#pragma once

#include "settings/RawEnum.h"

#include <string>

namespace kanvel {

enum class AppUseMode { faceLink, avatarStudio };
enum class AppLanguage { system, english, japanese };
enum class SettingsTab { camera, virtualCamera, privacy, tracking, output, advanced };
enum class CameraSelectionMode { automatic, manual };
enum class CaptureResolutionPreset { vga, hd720, hd1080 };
enum class CameraDeviceKind { builtIn, continuity, usb, sampleClip };
enum class VisualizationMode { overlay2D, sampleHead, both };
enum class AvatarVideoDestination { none, virtualCamera, ndi, syphon };
enum class AvatarBackgroundMode { defaultBackground, color, image, transparent };

template <>
struct RawEnumTable<AppUseMode> {
  static constexpr std::array<RawCase<AppUseMode>, 2> cases{{
      {AppUseMode::faceLink, "faceLink", "use_mode.face_link", "use_mode.face_link.summary"},
      {AppUseMode::avatarStudio, "avatarStudio", "use_mode.avatar_studio", "use_mode.avatar_studio.summary"},
  }};
};

template <>
struct RawEnumTable<AppLanguage> {
  static constexpr std::array<RawCase<AppLanguage>, 3> cases{{
      {AppLanguage::system, "system", "settings.language.system"},
      {AppLanguage::english, "en", "settings.language.english"},
      {AppLanguage::japanese, "ja", "settings.language.japanese"},
  }};
};

template <>
struct RawEnumTable<SettingsTab> {
  static constexpr std::array<RawCase<SettingsTab>, 6> cases{{
      {SettingsTab::camera, "camera"},
      {SettingsTab::virtualCamera, "virtualCamera"},
      {SettingsTab::privacy, "privacy"},
      {SettingsTab::tracking, "tracking"},
      {SettingsTab::output, "output"},
      {SettingsTab::advanced, "advanced"},
  }};
};

template <>
struct RawEnumTable<CameraSelectionMode> {
  static constexpr std::array<RawCase<CameraSelectionMode>, 2> cases{{
      {CameraSelectionMode::automatic, "automatic"},
      {CameraSelectionMode::manual, "manual"},
  }};
};

// The separator is U+00D7 MULTIPLICATION SIGN, not the letter x.
template <>
struct RawEnumTable<CaptureResolutionPreset> {
  static constexpr std::array<RawCase<CaptureResolutionPreset>, 3> cases{{
      {CaptureResolutionPreset::vga, "640\u00D7480"},
      {CaptureResolutionPreset::hd720, "1280\u00D7720"},
      {CaptureResolutionPreset::hd1080, "1920\u00D71080"},
  }};
};

template <>
struct RawEnumTable<CameraDeviceKind> {
  static constexpr std::array<RawCase<CameraDeviceKind>, 4> cases{{
      {CameraDeviceKind::builtIn, "builtIn", "settings.camera.kind_builtin"},
      {CameraDeviceKind::continuity, "continuity", "settings.camera.kind_continuity"},
      {CameraDeviceKind::usb, "usb", "settings.camera.kind_usb"},
      {CameraDeviceKind::sampleClip, "sampleClip", "settings.camera.kind_sample_clip"},
  }};
};

template <>
struct RawEnumTable<VisualizationMode> {
  static constexpr std::array<RawCase<VisualizationMode>, 3> cases{{
      {VisualizationMode::overlay2D, "2D Overlay"},
      {VisualizationMode::sampleHead, "SampleHead 3D"},
      {VisualizationMode::both, "Both"},
  }};
};

template <>
struct RawEnumTable<AvatarVideoDestination> {
  static constexpr std::array<RawCase<AvatarVideoDestination>, 4> cases{{
      {AvatarVideoDestination::none, "none", "avatar.destination.none", "avatar.destination.none.summary"},
      {AvatarVideoDestination::virtualCamera, "virtualCamera", "avatar.destination.virtual_camera",
       "avatar.destination.virtual_camera.summary"},
      {AvatarVideoDestination::ndi, "ndi", "avatar.destination.ndi", "avatar.destination.ndi.summary"},
      {AvatarVideoDestination::syphon, "syphon", "avatar.destination.syphon", "avatar.destination.syphon.summary"},
  }};
};

template <>
struct RawEnumTable<AvatarBackgroundMode> {
  static constexpr std::array<RawCase<AvatarBackgroundMode>, 4> cases{{
      {AvatarBackgroundMode::defaultBackground, "default", "avatar.background.default"},
      {AvatarBackgroundMode::color, "color", "avatar.background.color"},
      {AvatarBackgroundMode::image, "image", "avatar.background.image"},
      {AvatarBackgroundMode::transparent, "transparent", "avatar.background.transparent"},
  }};
};

// How every reader treats the stored avatar texts: an unrecognised destination is the virtual camera,
// an unrecognised background mode the default one.
AvatarVideoDestination storedAvatarVideoDestination(std::string_view raw);
AvatarBackgroundMode storedAvatarBackgroundMode(std::string_view raw);

// Frames for the virtual camera are composited over opaque black when the page draws a transparent
// background: a camera picture has no alpha, and other applications would show garbage behind the
// avatar. NDI and frame sharing keep the transparency.
bool compositesTransparentOntoBlack(AvatarBackgroundMode mode, AvatarVideoDestination destination);

// The localized title (`displayName`, `label`) and summary of a case; a fresh lookup on every call,
// so a language change shows at the next access.
template <class E>
std::string displayName(E value);
template <class E>
std::string summary(E value);

// One camera that can be selected; the identity is `uniqueID`, equality covers every field.
struct CameraDeviceInfo {
  std::string uniqueID;
  std::string localizedName;
  CameraDeviceKind kind = CameraDeviceKind::usb;
  bool isContinuity = false;

  bool operator==(const CameraDeviceInfo&) const = default;
  std::string label() const;
  // The name to show: the camera's own, or for the sample device its name in the interface's language.
  std::string displayName() const;
};

struct CameraDeviceInfoHash {
  size_t operator()(const CameraDeviceInfo& info) const;
};

}  // namespace kanvel
