/*
 * Checks how settings text and enumeration cases convert into each other, in a strict and a
 * lenient way. The strict lookup, enumFromRaw, gives nullopt for text that is not exactly a raw
 * value, while the stored-text resolvers give a usable case for every text tried here. The
 * remaining tests pin the table order and the comparison of camera descriptions, which a hash set
 * also relies on.
 */
#include "settings/AppEnumerations.h"
#include "settings/TrackingOutputProtocol.h"

#include <gtest/gtest.h>
#include <unordered_set>

using namespace kanvel;

TEST(Enumerations, RawValuesAreExactAndCaseSensitive) {
  EXPECT_EQ(enumFromRaw<CaptureResolutionPreset>("640\u00D7480"), CaptureResolutionPreset::vga);
  // The literal is split because a hex escape takes every hex digit that follows it, so the digits
  // of 480 would otherwise join \x97.
  EXPECT_EQ(std::string(rawValue(CaptureResolutionPreset::vga)), "640\xC3\x97" "480");
  // The multiplication sign takes two bytes in UTF-8, so the size is 3 + 2 + 3 = 8.
  EXPECT_EQ(rawValue(CaptureResolutionPreset::vga).size(), 8u);
  EXPECT_EQ(enumFromRaw<CaptureResolutionPreset>("640x480"), std::nullopt);
  EXPECT_EQ(enumFromRaw<AppLanguage>("EN"), std::nullopt);
  EXPECT_EQ(enumFromRaw<AppLanguage>("Japanese"), std::nullopt);
  EXPECT_EQ(enumFromRaw<AppLanguage>("ja"), AppLanguage::japanese);
  EXPECT_EQ(enumFromRaw<AppUseMode>(""), std::nullopt);
  EXPECT_EQ(enumFromRaw<AvatarVideoDestination>("virtualcamera"), std::nullopt);
  EXPECT_EQ(enumFromRaw<AvatarBackgroundMode>("Image"), std::nullopt);
  EXPECT_EQ(enumFromRaw<AvatarBackgroundMode>("default"), AvatarBackgroundMode::defaultBackground);
  EXPECT_EQ(enumFromRaw<VisualizationMode>("SampleHead 3D"), VisualizationMode::sampleHead);
  // The strict lookup refuses this spelling, yet resolvedTrackingOutputProtocol maps it to
  // iFacialMocapUDP below.
  EXPECT_EQ(enumFromRaw<TrackingOutputProtocol>("ifacial_vmc"), std::nullopt);
}

TEST(Enumerations, CasesKeepTableOrder) {
  // Comparing vectors checks the order as well as the members, so moving a tab in the table fails
  // here.
  EXPECT_EQ(allCases<SettingsTab>(), (std::vector<SettingsTab>{SettingsTab::camera, SettingsTab::virtualCamera,
                                                                SettingsTab::privacy, SettingsTab::tracking,
                                                                SettingsTab::output, SettingsTab::advanced}));
  EXPECT_EQ(allCases<AvatarVideoDestination>().size(), 4u);
  EXPECT_EQ(std::string(enumCase(AvatarVideoDestination::virtualCamera).summaryKey), "avatar.destination.virtual_camera.summary");
}

TEST(Enumerations, StoredAvatarTextsAndTheBlackComposite) {
  using D = AvatarVideoDestination;
  using B = AvatarBackgroundMode;
  struct Case { const char* destination; const char* background; D expectedDestination; B expectedBackground; bool composite; };
  const Case cases[] = {
      {"virtualCamera", "transparent", D::virtualCamera, B::transparent, true},
      {"virtualcamera", "transparent", D::virtualCamera, B::transparent, true},  // unrecognised: the virtual camera
      {"", "transparent", D::virtualCamera, B::transparent, true},
      {"ndi", "transparent", D::ndi, B::transparent, false},
      {"syphon", "transparent", D::syphon, B::transparent, false},
      {"none", "transparent", D::none, B::transparent, false},
      {"virtualCamera", "Image", D::virtualCamera, B::defaultBackground, false},  // unrecognised: the default
      {"virtualCamera", "color", D::virtualCamera, B::color, false},
  };
  for (const Case& c : cases) {
    // Both texts are resolved before the composite is decided. "virtualcamera" becomes
    // virtualCamera and so composites with "transparent", while "Image" becomes defaultBackground
    // and does not.
    const D destination = storedAvatarVideoDestination(c.destination);
    const B background = storedAvatarBackgroundMode(c.background);
    EXPECT_EQ(destination, c.expectedDestination) << c.destination;
    EXPECT_EQ(background, c.expectedBackground) << c.background;
    EXPECT_EQ(compositesTransparentOntoBlack(background, destination), c.composite) << c.destination << " " << c.background;
  }
  EXPECT_EQ(allCases<AvatarBackgroundMode>().size(), 4u);
}

TEST(Enumerations, StoredProtocolResolution) {
  // The optional keeps an absent setting apart from an empty one; both must resolve to vtsAPI.
  struct Case { std::optional<std::string> stored; TrackingOutputProtocol expected; };
  const Case cases[] = {
      {std::nullopt, TrackingOutputProtocol::vtsAPI}, {"", TrackingOutputProtocol::vtsAPI},
      {"vts", TrackingOutputProtocol::vtsAPI}, {"ifacial", TrackingOutputProtocol::iFacialMocapUDP},
      {"vmc", TrackingOutputProtocol::vmc}, {"ifacial_vmc", TrackingOutputProtocol::iFacialMocapUDP},
      {"both", TrackingOutputProtocol::vtsAPI}, {"vts_vmc", TrackingOutputProtocol::vtsAPI},
      {"all", TrackingOutputProtocol::vtsAPI}, {"VMC", TrackingOutputProtocol::vtsAPI},
  };
  for (const Case& c : cases) EXPECT_EQ(resolvedTrackingOutputProtocol(c.stored), c.expected) << c.stored.value_or("<absent>");
}

TEST(Enumerations, CameraDeviceInfoComparesEveryField) {
  const CameraDeviceInfo a{"id-1", "Cam", CameraDeviceKind::usb, false};
  const CameraDeviceInfo renamed{"id-1", "Other", CameraDeviceKind::usb, false};
  EXPECT_NE(a, renamed);
  // Three values go in and two stay: the second a is a duplicate, but renamed differs in its name.
  // Equality by id alone would leave one.
  std::unordered_set<CameraDeviceInfo, CameraDeviceInfoHash> set{a, renamed, a};
  EXPECT_EQ(set.size(), 2u);
}
