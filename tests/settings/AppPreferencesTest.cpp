/*
 * Exercises AppPreferences over real JSON files in temporary folders. Constructing it runs the
 * start-up rules, which migrate old values, drop wrong types and write derived keys, so most tests
 * prepare a file, construct the store and then look at the settings, the domain and the file.
 * Other tests change settings, switch modes or make writes fail, and check the signals and the
 * storage notice. A restart is played by building a new domain and store over the same file. Tests
 * that loop over cases use a folder of their own for each case, so that no case sees another's
 * file.
 */
#include "settings/AppPreferences.h"
#include "support/FakeAvatarSelection.h"
#include "settings/L10n.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kanvel;
using kanvel::platform::DefaultsDomain;
using kanvel::testing::TempDir;
using nlohmann::json;

namespace {

// Domain and store are built on first use, so that a test can put a file in place before the
// start-up rules run. Tests that need several starts or several files build their own instead.
class PreferencesFixture : public ::testing::Test {
 protected:
  // Call it before the first domain() or preferences(): the start-up rules have to meet these
  // contents.
  void writeDomain(const json& contents) {
    std::filesystem::create_directories(dir.path());
    std::ofstream(dir / "prefs.json") << contents.dump();
  }
  DefaultsDomain& domain() {
    if (!domain_) domain_ = std::make_unique<DefaultsDomain>("prefs", dir.path());
    return *domain_;
  }
  // The first call is the start of the application as far as these tests go: it may rewrite the
  // file and raise the notice. Later calls return the same store.
  AppPreferences& preferences() {
    if (!preferences_) {
      preferences_ = std::make_unique<AppPreferences>(domain(), std::make_shared<kanvel::testing::FakeAvatarSelection>());
    }
    return *preferences_;
  }
  // Parses the file itself and not the domain's view of it, so it shows what has really been
  // saved.
  json stored() {
    std::ifstream stream(dir / "prefs.json");
    return json::parse(stream);
  }
  // The override is shared by the whole process, so one left behind would change the language of
  // later tests.
  void TearDown() override { L10n::setOverrideLocale(std::nullopt); }

  // The order matters: members are destroyed in reverse, so the store goes before the domain it
  // was built on, and the folder goes last.
  TempDir dir;
  std::unique_ptr<DefaultsDomain> domain_;
  std::unique_ptr<AppPreferences> preferences_;
};

}  // namespace

// Every setting the start-up sequence leaves alone reads its table default without a key being written.
TEST_F(PreferencesFixture, FreshDomainReadsTheDefaultsAndWritesOnlyWhatStartUpDecides) {
  // The cases below hold references to the settings of this store, so they read live values and
  // not copies.
  AppPreferences& p = preferences();
  struct StringCase { const StoredSetting<std::string>& setting; const char* key; const char* value; };
  struct BoolCase { const StoredSetting<bool>& setting; const char* key; bool value; };
  struct DoubleCase { const StoredSetting<double>& setting; const char* key; double value; };
  const StringCase strings[] = {
      {p.visualizationModeRaw, "preview.visualizationMode", "Both"},
      {p.acceptedVRMLicenseHashesJSON, "preview.vrmAcceptedLicenseHashes", "[]"},
      {p.lastAcceptedVRMRelativePath, "preview.vrmLastAcceptedRelativePath", "models/sample.vrm"},
      {p.selectedDeviceID, "camera.selectedDeviceID", ""},
      {p.selectionModeRaw, "camera.selectionMode", "manual"},
      {p.resolutionPresetRaw, "camera.resolutionPreset", "640\u00D7480"},
      {p.poseWristSourceRaw, "tracking.poseWristSource", "pose"},
      {p.avatarBackgroundModeRaw, "avatar.backgroundMode", "default"},
      {p.avatarBackgroundColorHex, "avatar.backgroundColor", "#1E1E1E"},
      {p.avatarBackgroundExtension, "preview.avatarBackgroundExtension", "png"},
      {p.ndiSourceName, "ndi.sourceName", "kanvel"},
      {p.syphonServerName, "syphon.serverName", "kanvel"},
      {p.languageRaw, "app.language", "system"},
  };
  const BoolCase bools[] = {
      {p.acceptedPrivateAPIDisclaimer, "onboarding.acceptedPrivateAPI", false},
      {p.crashReportsOptIn, "privacy.crashReportsOptIn", false},
      {p.mosaicPreview, "privacy.mosaicPreview", true},
      {p.showLandmarks, "privacy.showLandmarks", true},
      {p.mirrorOverrideEnabled, "preview.mirrorOverride", false},
      {p.mirrorPreview, "preview.mirror", true},
      {p.showDebugOverlay, "preview.showDebugOverlay", false},
      {p.showDiagnostics, "preview.showDiagnostics", false},
      {p.pipCameraPreviewCollapsed, "preview.pipCameraPreviewCollapsed", false},
      {p.vrmMirrored, "preview.vrmMirrored", true},
      {p.injectARKitCustomParams, "output.injectARKitCustom", true},
      {p.poseTrackingEnabled, "tracking.poseTrackingEnabled", true},
      {p.poseShoulderUpDown, "tracking.poseShoulderUpDown", true},
      {p.virtualCameraMirror, "vcam.mirrorOutput", false},
      {p.updatesAutomaticChecks, "updates.automaticChecks", true},
  };
  const DoubleCase doubles[] = {
      {p.faceLossHoldSeconds, "tracking.faceLossHoldSeconds", 0.5},
      {p.limbReturnPercent, "tracking.limbReturnPercent", 100},
      {p.limbEntryPercent, "tracking.limbEntryPercent", 100},
      {p.smoothingStrength, "tracking.smoothingStrength", 0.15},
  };
  for (const auto& c : strings) {
    EXPECT_EQ(c.setting.key(), c.key);
    EXPECT_EQ(c.setting.get(), c.value) << c.key;
    // Checked after get(), so it also shows that reading a default does not write it. The same
    // goes for the two loops below.
    EXPECT_FALSE(domain().contains(c.key)) << c.key;
  }
  for (const auto& c : bools) {
    EXPECT_EQ(c.setting.key(), c.key);
    EXPECT_EQ(c.setting.get(), c.value) << c.key;
    EXPECT_FALSE(domain().contains(c.key)) << c.key;
  }
  for (const auto& c : doubles) {
    EXPECT_EQ(c.setting.key(), c.key);
    EXPECT_EQ(c.setting.get(), c.value) << c.key;
    EXPECT_FALSE(domain().contains(c.key)) << c.key;
  }
  // The multiplication sign takes two bytes in UTF-8, so the text is 3 + 2 + 3 = 8 bytes long. A
  // plain letter x would give 7.
  EXPECT_EQ(std::string(p.resolutionPresetRaw.defaultValue()).size(), 8u);
  EXPECT_EQ(p.preferredSettingsTab.get(), SettingsTab::camera);
  EXPECT_EQ(p.lastDebugDumpPath.get(), "");

  // No mode: the wizard asks for it.
  EXPECT_EQ(p.useModeRaw.get(), "");
  const json expected = {
      {"output.protocol", "vts"},
      {"vcam.captureEnabled", false},
      {"preview.vrmHasUserModel", false},
      {"preview.vrmDisplayName", "sample.vrm"},
      {"preview.avatarBackgroundHasImage", false},
      {"preview.avatarBackgroundDisplayName", ""},
  };
  // The whole file is compared, so a start-up rule that writes one more key fails here until the
  // key is added to the list.
  EXPECT_EQ(stored(), expected);
}

// Only a store an earlier version wrote (a visualization mode, or the capture flag on) gets a mode
// guessed; a new user's store, also after a first start that ended before the wizard's Finish,
// keeps the mode for the wizard to ask.
TEST_F(PreferencesFixture, OnlyAStoreWithTheLegacyKeysIsGivenAMode) {
  struct Case { const char* label; json stored; const char* mode; };
  // "2D Overlay" is the exception among the visualizations: alone it gives no mode, while any
  // other text in the table, even the unknown "Galaxy", counts as the avatar studio. With the
  // capture flag on, the overlay no longer matters.
  const Case cases[] = {
      {"empty", json::object(), ""},
      {"other keys only", {{"app.language", "ja"}, {"camera.selectedDeviceID", "sample-clip"}}, ""},
      {"capture flag off, as every start writes it", {{"vcam.captureEnabled", false}}, ""},
      {"a 3D visualization", {{"preview.visualizationMode", "Both"}}, "avatarStudio"},
      {"an unknown visualization", {{"preview.visualizationMode", "Galaxy"}}, "avatarStudio"},
      {"the capture flag on", {{"vcam.captureEnabled", true}}, "avatarStudio"},
      {"2D overlay with the capture flag on", {{"preview.visualizationMode", "2D Overlay"}, {"vcam.captureEnabled", true}}, "avatarStudio"},
      {"2D overlay alone", {{"preview.visualizationMode", "2D Overlay"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir local;
    std::ofstream(local / "p.json") << c.stored.dump();
    // Two starts: what the first one writes must not make the second guess.
    for (int start = 1; start <= 2; ++start) {
      // Domain and store live for one round, so the second start reads what the first one left in
      // the file.
      DefaultsDomain d("p", local.path());
      AppPreferences p(d, std::make_shared<kanvel::testing::FakeAvatarSelection>());
      EXPECT_EQ(p.useModeRaw.get(), c.mode) << "start " << start;
      // Without a mode the key has to be absent. An empty string stored under it would read the
      // same through get() but would not be the same file.
      EXPECT_EQ(d.contains("app.useMode"), std::string(c.mode) != "") << "start " << start;
    }
  }
}

TEST_F(PreferencesFixture, TwoDOverlayWithoutCaptureLeavesTheModeForTheWizard) {
  writeDomain({{"preview.visualizationMode", "2D Overlay"}});
  EXPECT_EQ(preferences().useModeRaw.get(), "");
  // The capture flag is off as well while no mode has been chosen.
  EXPECT_FALSE(preferences().virtualCameraCaptureEnabled.get());
}

TEST_F(PreferencesFixture, LegacyOutputProtocolsAreRewritten) {
  struct Case { json stored; const char* expected; };
  // Names are matched exactly: "vmc" stays, while "VMC" is unknown and becomes "vts". The number
  // 42 ends at the same fallback, as does the empty string.
  const Case cases[] = {
      {"ifacial_vmc", "ifacial"}, {"both", "vts"}, {"all", "vts"}, {"vts_vmc", "vts"},
      {"VMC", "vts"}, {"", "vts"}, {"vmc", "vmc"}, {"ifacial", "ifacial"}, {42, "vts"},
  };
  for (const Case& c : cases) {
    TempDir local;
    // The two further keys are in the file for every case, to show that the start removes them
    // whatever the protocol is. No app.language is stored, so the language is the system's and no
    // AppleLanguages entry may stay.
    std::ofstream(local / "p.json") << json{{"output.protocol", c.stored}, {"output.sendVMC", true},
                                            {"AppleLanguages", {"ja"}}}.dump();
    DefaultsDomain d("p", local.path());
    AppPreferences p(d, std::make_shared<kanvel::testing::FakeAvatarSelection>());
    EXPECT_EQ(d.string("output.protocol"), c.expected) << c.stored.dump();
    EXPECT_FALSE(d.contains("output.sendVMC"));
    EXPECT_FALSE(d.contains("AppleLanguages"));
  }
}

TEST_F(PreferencesFixture, CaptureFlagFollowsModeAndDestination) {
  writeDomain({{"app.useMode", "avatarStudio"}, {"avatar.videoDestination", "virtualcamera"}});
  EXPECT_TRUE(preferences().virtualCameraCaptureEnabled.get());  // unrecognised counts as the virtual camera

  // Leaving the virtual camera for NDI does two things at once: the background turns transparent
  // and the capture flag goes off.
  preferences().applyAvatarVideoDestination(AvatarVideoDestination::ndi, true);
  EXPECT_EQ(preferences().avatarBackgroundModeRaw.get(), "transparent");
  EXPECT_FALSE(preferences().virtualCameraCaptureEnabled.get());

  // A value other than "transparent" is set first. Otherwise the check after the next switch could
  // not tell a background that was left alone from one that was set again.
  preferences().avatarBackgroundModeRaw.set("color");
  preferences().applyAvatarVideoDestination(AvatarVideoDestination::virtualCamera, true);
  EXPECT_EQ(preferences().avatarBackgroundModeRaw.get(), "color");
  EXPECT_TRUE(preferences().virtualCameraCaptureEnabled.get());

  // The destination is still the virtual camera, so it is the mode alone that turns the flag off
  // here.
  preferences().applyUseMode(AppUseMode::faceLink);
  EXPECT_FALSE(preferences().virtualCameraCaptureEnabled.get());
  EXPECT_EQ(preferences().visualizationModeRaw.get(), "2D Overlay");
  EXPECT_TRUE(preferences().showBlendshapePanel.get());
  EXPECT_FALSE(preferences().handTrackingEnabled.get());
}

TEST_F(PreferencesFixture, AvatarStudioKeepsAThreeDVisualization) {
  struct Case { const char* stored; const char* expected; };
  // The flat overlay is the one value replaced, by "Both". A 3D view the user already had is kept.
  for (const Case& c : {Case{"SampleHead 3D", "SampleHead 3D"}, Case{"2D Overlay", "Both"}, Case{"Both", "Both"}}) {
    TempDir local;
    std::ofstream(local / "p.json") << json{{"app.useMode", "faceLink"}, {"preview.visualizationMode", c.stored}}.dump();
    DefaultsDomain d("p", local.path());
    AppPreferences p(d, std::make_shared<kanvel::testing::FakeAvatarSelection>());
    // No choices are remembered for this mode in the file, so the first-switch rules apply, which
    // also close the panel.
    p.applyUseMode(AppUseMode::avatarStudio);
    EXPECT_EQ(p.visualizationModeRaw.get(), c.expected);
    EXPECT_FALSE(p.showBlendshapePanel.get());
  }
}

namespace {

// The four values a mode switch may change, compared as one, so that a failure shows the whole
// state.
struct ModeView {
  std::string mode;
  bool hands;
  std::string visualization;
  bool panel;
  bool operator==(const ModeView&) const = default;
};

// Google Test finds this operator through the namespace of ModeView and prints readable text
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const ModeView& v) {
  return out << v.mode << " hands=" << v.hands << " viz=" << v.visualization << " panel=" << v.panel;
}

ModeView viewOf(const AppPreferences& p) {
  return {p.useModeRaw.get(), p.handTrackingEnabled.get(), p.visualizationModeRaw.get(), p.showBlendshapePanel.get()};
}

}  // namespace

// A first switch into a mode sets its defaults; every later one gives back what the user left there,
// also after a restart.
TEST_F(PreferencesFixture, AModeSwitchGivesBackWhatTheUserChoseInThatMode) {
  // The mode is stored in advance, so the changes below count as the user's choices in the avatar
  // studio.
  writeDomain({{"app.useMode", "avatarStudio"}});
  {
    AppPreferences& p = preferences();
    p.handTrackingEnabled = false;
    p.visualizationModeRaw = std::string("SampleHead 3D");
    p.showBlendshapePanel = true;

    // Face Link has no record yet and gets its defaults: hands off, the overlay, panel open. The
    // avatar studio's values are remembered in the same step.
    p.applyUseMode(AppUseMode::faceLink);
    EXPECT_EQ(viewOf(p), (ModeView{"faceLink", false, "2D Overlay", true})) << "the first switch into Face Link";
    EXPECT_FALSE(p.virtualCameraCaptureEnabled.get());
    // Differs from the default of Face Link, so that the return to it after the restart can tell a
    // remembered value from a default.
    p.showBlendshapePanel = false;

    p.applyUseMode(AppUseMode::avatarStudio);
    EXPECT_EQ(viewOf(p), (ModeView{"avatarStudio", false, "SampleHead 3D", true}));
    EXPECT_TRUE(p.virtualCameraCaptureEnabled.get()) << "the capture flag still follows the destination";
  }
  // The store goes first because it was built on the domain. The next preferences() call then
  // builds both anew from the file.
  preferences_.reset();
  domain_.reset();
  AppPreferences& restarted = preferences();
  EXPECT_EQ(viewOf(restarted), (ModeView{"avatarStudio", false, "SampleHead 3D", true}));
  restarted.applyUseMode(AppUseMode::faceLink);
  EXPECT_EQ(viewOf(restarted), (ModeView{"faceLink", false, "2D Overlay", false}));
  // Applying the current mode must not bring the defaults back: the panel would open again, as
  // Face Link's default is true.
  restarted.applyUseMode(AppUseMode::faceLink);
  EXPECT_EQ(viewOf(restarted), (ModeView{"faceLink", false, "2D Overlay", false})) << "the same mode again changes nothing";
  restarted.applyUseMode(AppUseMode::avatarStudio);
  EXPECT_EQ(viewOf(restarted), (ModeView{"avatarStudio", false, "SampleHead 3D", true}));
}

// A remembered record is read setting by setting: what cannot be read takes the first switch's value.
TEST_F(PreferencesFixture, ARememberedChoiceThatCannotBeReadTakesTheFirstSwitchValue) {
  struct Case { const char* what; json record; ModeView expected; };
  // The expected values mix both sources. In "wrong types" the panel's true comes from the record,
  // while hands on and "Both" are first-switch values. A field that is absent, as in the third
  // case, is filled in the same way as an unreadable one.
  const Case cases[] = {
      {"whole", json{{"handTracking", false}, {"visualization", "SampleHead 3D"}, {"sidePanel", true}},
       {"avatarStudio", false, "SampleHead 3D", true}},
      {"wrong types", json{{"handTracking", "no"}, {"visualization", 3}, {"sidePanel", true}}, {"avatarStudio", true, "Both", true}},
      {"unknown visualization", json{{"visualization", "Hologram"}}, {"avatarStudio", true, "Both", false}},
      {"not an object", json::array({false}), {"avatarStudio", true, "Both", false}},
  };
  for (const Case& c : cases) {
    TempDir local;
    // The file starts in the other mode with the flat overlay, so that the switch really happens
    // and an expected "Both" cannot be a leftover.
    std::ofstream(local / "p.json") << json{{"app.useMode", "faceLink"},
                                            {"preview.visualizationMode", "2D Overlay"},
                                            {"app.modeChoices", {{"avatarStudio", c.record}}}}
                                           .dump();
    DefaultsDomain d("p", local.path());
    AppPreferences p(d, std::make_shared<kanvel::testing::FakeAvatarSelection>());
    p.applyUseMode(AppUseMode::avatarStudio);
    EXPECT_EQ(viewOf(p), c.expected) << c.what;
  }
}

// The mode, its settings and the remembered choices go in one write: a failed one changes none of them.
TEST_F(PreferencesFixture, AModeSwitchThatCannotBeSavedChangesNothing) {
  writeDomain({{"app.useMode", "avatarStudio"}, {"preview.visualizationMode", "SampleHead 3D"}});
  // The store has to exist before the file is replaced below, because its start-up rules need to
  // write.
  AppPreferences& p = preferences();
  const ModeView before = viewOf(p);
  std::filesystem::remove(dir / "prefs.json");
  // A file cannot be renamed over a folder, and the entry inside keeps the folder from being
  // removed as an empty one.
  std::filesystem::create_directories(dir / "prefs.json" / "inside");
  p.applyUseMode(AppUseMode::faceLink);
  EXPECT_EQ(viewOf(p), before);
  // The refused choices must not stay in the domain either, or a later write would save them
  // without the mode they belong to.
  EXPECT_FALSE(domain().contains("app.modeChoices"));
}

TEST_F(PreferencesFixture, UsageTermsHashesAreTrimmedLowerCasedSortedAndUnique) {
  AppPreferences& p = preferences();
  // Trimmed and lower-cased this is "bbb". It is accepted before "aaa", so the sorted result below
  // cannot come from the order of the calls.
  p.acceptVRMLicense("  BBB\n", "user/current.vrm");
  p.acceptVRMLicense("aaa", "models/x.vrm");
  // The same hash as the line before once lower-cased: the list does not grow, but the last
  // accepted path still moves on to y.vrm.
  p.acceptVRMLicense("AAA", "models/y.vrm");
  EXPECT_EQ(p.acceptedVRMLicenseHashesJSON.get(), R"(["aaa","bbb"])");
  // The lookup normalises its argument as accepting does, so callers may pass a hash in any case
  // and with blanks around it.
  EXPECT_TRUE(p.hasAcceptedVRMLicense("  BBB\n"));
  EXPECT_FALSE(p.hasAcceptedVRMLicense("ccc"));
  EXPECT_EQ(p.lastAcceptedVRMRelativePath.get(), "models/y.vrm");

  // Nothing is left after trimming, so the call is ignored as a whole and the path stays as it
  // was.
  p.acceptVRMLicense(" \t ", "ignored.vrm");
  EXPECT_EQ(p.lastAcceptedVRMRelativePath.get(), "models/y.vrm");
  EXPECT_FALSE(p.hasAcceptedVRMLicense(""));
}

TEST_F(PreferencesFixture, AMalformedHashListReadsAsEmpty) {
  // Well-formed JSON with "ok" in front and arrays nested 100 000 deep behind it. The check has to
  // get through it without exhausting the stack.
  const std::string deep = "[\"ok\"," + std::string(100000, '[') + std::string(100000, ']') + "]";
  // One element that is not a string spoils the whole list: in ["ok", 2] even "ok" does not count
  // as accepted.
  for (const std::string& stored : {std::string("{}"), std::string("[1]"), std::string("not json"), std::string("[\"ok\", 2]"), deep}) {
    TempDir local;
    // The setting is a string that itself holds JSON, so the bad text sits inside a valid file and
    // gets past the file's own parser.
    std::ofstream(local / "p.json") << json{{"preview.vrmAcceptedLicenseHashes", stored}}.dump();
    DefaultsDomain d("p", local.path());
    AppPreferences p(d, std::make_shared<kanvel::testing::FakeAvatarSelection>());
    EXPECT_FALSE(p.hasAcceptedVRMLicense("ok")) << stored.substr(0, 20);
    p.acceptVRMLicense("New", "a.vrm");
    // Accepting starts a new list in place of the unreadable one, so a damaged value does not
    // block later acceptances.
    EXPECT_EQ(p.acceptedVRMLicenseHashesJSON.get(), R"(["new"])") << stored.substr(0, 20);
  }
}

TEST_F(PreferencesFixture, TicksNotifyOnEveryIncrement) {
  AppPreferences& p = preferences();
  int storeSignals = 0;
  std::vector<int64_t> tickValues;
  // Connected after the start, so the signals of the start-up writes are not counted.
  p.signalChanged.connect([&] { ++storeSignals; });
  p.modeWizardTick.signalChanged.connect([&](int64_t value) { tickValues.push_back(value); });
  p.requestModeWizard();
  p.requestModeWizard();
  EXPECT_EQ(storeSignals, 2);
  // The tick is a counter that goes from 0 to 1 to 2. A flag set to true twice would signal once,
  // and the second request would be lost.
  EXPECT_EQ(tickValues, (std::vector<int64_t>{1, 2}));
}

TEST_F(PreferencesFixture, ASettingSignalsOnlyARealChange) {
  AppPreferences& p = preferences();
  std::vector<bool> seen;
  p.mosaicPreview.signalChanged.connect([&](bool value) { seen.push_back(value); });
  p.mosaicPreview.set(true);   // equals the default
  p.mosaicPreview.set(false);
  // Repeats the value just stored, so it adds nothing to seen.
  p.mosaicPreview.set(false);
  // The setting follows its key in the domain: a write that goes round the setting object still
  // reaches its listeners, as the second entry, true.
  domain().setBool("privacy.mosaicPreview", true);  // a direct writer of the same key
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

TEST_F(PreferencesFixture, AValueOfTheWrongTypeReadsAsTheDefault) {
  // The default of mosaicPreview is true, so the 0 shows that a number is not taken as a boolean:
  // read as one, it would give false.
  writeDomain({{"tracking.faceLossHoldSeconds", "long"}, {"privacy.mosaicPreview", 0}, {"ndi.sourceName", 5}});
  EXPECT_EQ(preferences().faceLossHoldSeconds.get(), 0.5);
  EXPECT_TRUE(preferences().mosaicPreview.get());
  EXPECT_EQ(preferences().ndiSourceName.get(), "kanvel");
}

TEST_F(PreferencesFixture, LanguageSwitchSetsAndClearsTheOverride) {
  AppPreferences& p = preferences();
  p.setLanguage(AppLanguage::japanese);
  EXPECT_EQ(L10n::overrideLocale(), "ja");
  // The choice is also kept as a one-element array under this key, next to the override of the
  // running process.
  EXPECT_EQ(domain().array("AppleLanguages"), json::array({"ja"}));
  EXPECT_EQ(p.interfaceLocale(), "ja");
  EXPECT_EQ(L10n::t("settings.language.japanese"), "日本語");

  p.setLanguage(AppLanguage::system);
  EXPECT_EQ(L10n::overrideLocale(), std::nullopt);
  EXPECT_FALSE(domain().contains("AppleLanguages"));

  // Sets the raw text without going through setLanguage. "EN" does not match in upper case, and an
  // unknown text reads as the system language.
  p.languageRaw.set("EN");
  EXPECT_EQ(p.language(), AppLanguage::system);
}

TEST_F(PreferencesFixture, TheStorePublishesWhatTheAvatarSourceSaysAtStartAndOnRefresh) {
  auto source = std::make_shared<kanvel::testing::FakeAvatarSelection>();
  // The test keeps its share of the source, so it can change the answers after the store has been
  // built.
  source->userModel = true;
  source->modelName = "Mine.vrm";
  source->userImage = true;
  source->imageName = "sky.jpg";
  TempDir local;
  DefaultsDomain d("p", local.path());
  AppPreferences p(d, source);
  EXPECT_TRUE(p.vrmHasUserModel.get());
  EXPECT_EQ(p.vrmDisplayName.get(), "Mine.vrm");
  EXPECT_TRUE(p.avatarBackgroundHasImage.get());
  EXPECT_EQ(p.avatarBackgroundDisplayName.get(), "sky.jpg");
  // The first reading of the source at start already counts as epoch 1.
  EXPECT_EQ(p.vrmModelEpoch.get(), 1);

  source->userModel = false;
  source->modelName = "sample.vrm";
  // The epoch rises with the refresh, so a listener can tell that the model is to be looked at
  // again.
  p.refreshVRMSelection();
  EXPECT_FALSE(p.vrmHasUserModel.get());
  EXPECT_EQ(p.vrmDisplayName.get(), "sample.vrm");
  EXPECT_EQ(p.vrmModelEpoch.get(), 2);

  // Built over the same domain, where the image flag was just stored as true. Without a source the
  // old answers are not kept: the sample model and no image are published instead.
  AppPreferences withoutSource(d, nullptr);
  EXPECT_FALSE(withoutSource.vrmHasUserModel.get());
  EXPECT_EQ(withoutSource.vrmDisplayName.get(), "sample.vrm");
  EXPECT_FALSE(withoutSource.avatarBackgroundHasImage.get());
}

TEST_F(PreferencesFixture, AHashThatIsNotUTF8LeavesTheListAsItWas) {
  AppPreferences& p = preferences();
  p.acceptVRMLicense("aaa", "models/a.vrm");
  // The byte 0xff never occurs in UTF-8, and the JSON library throws when it has to write such a
  // string. That must not reach the caller.
  EXPECT_NO_THROW(p.acceptVRMLicense("b\xff", "models/b.vrm"));
  EXPECT_EQ(p.acceptedVRMLicenseHashesJSON.get(), R"(["aaa"])");
  // The path is stored apart from the list, so it moves on although the hash was dropped.
  EXPECT_EQ(p.lastAcceptedVRMRelativePath.get(), "models/b.vrm");
  p.acceptVRMLicense("ccc", "models/c.vrm");
  // Read from the file: the next good hash joins the old one, with no trace of the refused one.
  EXPECT_EQ(stored()["preview.vrmAcceptedLicenseHashes"], R"(["aaa","ccc"])");
}

TEST_F(PreferencesFixture, ASettingThatCannotBeEncodedIsRefusedAndLaterWritesWork) {
  AppPreferences& p = preferences();
  p.selectedDeviceID = std::string("usb-cam");
  // 0xc3 opens a two-byte character whose second byte is missing, so the text is not valid UTF-8.
  const auto result = p.selectedDeviceID.set("cam\xc3");
  EXPECT_EQ(result.error, platform::DefaultsError::notEncodable);
  EXPECT_EQ(p.selectedDeviceID.get(), "usb-cam");
  EXPECT_NE(p.storageNotice.message.get().find("UTF-8"), std::string::npos) << p.storageNotice.message.get();
  // The domain writes its values together in one file. Had the refused text stayed among them,
  // this unrelated write would fail too.
  p.mosaicPreview = false;
  EXPECT_EQ(stored()["privacy.mosaicPreview"], false);
  EXPECT_EQ(stored()["camera.selectedDeviceID"], "usb-cam");
}

TEST_F(PreferencesFixture, AFailedWriteKeepsTheSavedValueAndSaysWhy) {
  // The checks below look for English wording in the notice.
  L10n::setOverrideLocale("en");
  AppPreferences& p = preferences();
  // Makes sure that the notice read later comes from the failed write and not from the start.
  ASSERT_TRUE(p.storageNotice.message.get().empty());
  // A folder in place of the file makes every replacement fail, as a full disk would.
  std::filesystem::remove(dir / "prefs.json");
  std::filesystem::create_directories(dir / "prefs.json" / "inside");
  // Connected just before the write, so the one entry expected below belongs to the refusal.
  std::vector<bool> seen;
  p.mosaicPreview.signalChanged.connect([&](bool value) { seen.push_back(value); });

  EXPECT_FALSE(p.mosaicPreview.set(false).ok());
  EXPECT_TRUE(p.mosaicPreview.get()) << "not claiming a value the next start would not read";
  EXPECT_EQ(seen, std::vector<bool>{true}) << "a view that shows the refused value is told the one that stayed";
  const std::string& message = p.storageNotice.message.get();
  EXPECT_NE(message.find("could not be saved"), std::string::npos) << message;
  EXPECT_NE(message.find((dir / "prefs.json").string()), std::string::npos) << message;

  p.storageNotice.dismiss();
  EXPECT_TRUE(p.storageNotice.message.get().empty());
}

TEST_F(PreferencesFixture, ACorruptSettingsFileMovedAsideIsToldOnce) {
  L10n::setOverrideLocale("en");
  std::filesystem::create_directories(dir.path());
  // Cut off in the middle of a pair, so the file cannot be parsed at all.
  std::ofstream(dir / "prefs.json") << "{\"app.useMode\": ";
  const std::string& message = preferences().storageNotice.message.get();
  EXPECT_NE(message.find((dir / "prefs.json").string() + ".corrupt-"), std::string::npos) << message;
  // A second store on the same domain, not a restart: the domain has already handed over its
  // report about the moved file, so this notice stays empty.
  AppPreferences again(domain(), std::make_shared<kanvel::testing::FakeAvatarSelection>());
  EXPECT_TRUE(again.storageNotice.message.get().empty());
}

// One key too deep or too large costs that key alone: the user's other settings (onboarding, the
// camera, the mode, the protocol, the mirror, the colour) survive the start, and the key is named.
TEST_F(PreferencesFixture, OneOverLargeKeyCostsOnlyThatKey) {
  struct Case {
    const char* what;
    std::string value;
  };
  std::string many = "[0";
  // Starts at 1 because "[0" already holds the first value, which gives 150 000 in all.
  for (int i = 1; i < 150000; ++i) many += ",0";
  const Case cases[] = {
      {"102 levels", std::string(102, '[') + std::string(102, ']')},
      {"150 000 values", many + "]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Run in both languages because the notice has to name the key and the copy in either wording.
    for (const char* language : {"en", "ja"}) {
      L10n::setOverrideLocale(std::string(language));
      TempDir local;
      const json settings = {{"onboarding.acceptedPrivateAPI", true}, {"camera.selectedDeviceID", "cam-2"},
                             {"app.useMode", "faceLink"},             {"output.protocol", "vmc"},
                             {"preview.mirror", false},               {"avatar.backgroundColor", "#102030"}};
      std::string text = settings.dump();
      // Takes off the closing brace so that the large value can be joined on as plain text, with a
      // new brace behind it.
      text.pop_back();
      std::ofstream(local / "p.json") << text + R"(, "app.modeChoices": )" + c.value + "}";
      DefaultsDomain d("p", local.path());
      AppPreferences p(d, std::make_shared<kanvel::testing::FakeAvatarSelection>());
      EXPECT_TRUE(p.acceptedPrivateAPIDisclaimer.get());
      EXPECT_EQ(p.selectedDeviceID.get(), "cam-2");
      EXPECT_EQ(p.chosenUseMode(), AppUseMode::faceLink);
      EXPECT_EQ(p.outputProtocolRaw.get(), "vmc");
      EXPECT_FALSE(p.mirrorPreview.get());
      EXPECT_EQ(p.avatarBackgroundColorHex.get(), "#102030");
      // The key is dropped whole. No part of the nested or long value is kept.
      EXPECT_FALSE(d.contains("app.modeChoices"));
      const std::string message = p.storageNotice.message.get();
      EXPECT_NE(message.find("app.modeChoices"), std::string::npos) << message;
      // The file as it was is kept next to the new one, and the notice gives the start of the
      // copy's name.
      EXPECT_NE(message.find((local / "p.json").string() + ".replaced-"), std::string::npos) << message;
    }
  }
}

// Values of the wrong type for known keys read as their defaults, and some are overwritten by the
// start-up rules at once ("app.useMode" 5 became "avatarStudio" unsaid). The file as it was read is
// kept aside first, the values are replaced, and the notice and the log say which, once.
TEST_F(PreferencesFixture, ValuesOfTheWrongTypeAreReplacedSaidOnceAndTheFileKeptAsItWasRead) {
  L10n::setOverrideLocale("en");
  // Wrong types that are close to a right value are included on purpose: "vmc" inside an array and
  // 0.3 as text are not unwrapped or converted. Null counts as a wrong type too.
  const json contents = {{"app.useMode", 5},         {"output.protocol", json::array({"vmc"})},
                         {"privacy.mosaicPreview", "no"}, {"tracking.smoothingStrength", "0.3"},
                         {"camera.selectedDeviceID", nullptr}, {"ndi.sourceName", "studio"},
                         {"x.unknown", 5}};
  writeDomain(contents);
  // The same dump that writeDomain has written, so the copy can be compared byte for byte.
  const std::string asRead = contents.dump();
  const std::string message = preferences().storageNotice.message.get();
  for (const char* key : {"app.useMode", "output.protocol", "privacy.mosaicPreview", "tracking.smoothingStrength",
                          "camera.selectedDeviceID"}) {
    EXPECT_NE(message.find(key), std::string::npos) << key << " is not named in: " << message;
  }
  EXPECT_EQ(message.find("ndi.sourceName"), std::string::npos) << "a value of the right type was named";
  EXPECT_EQ(message.find("x.unknown"), std::string::npos) << "a key the store does not know was named";

  std::vector<std::filesystem::path> copies;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    // rfind with position 0 tests the start of the name alone. What follows the prefix varies.
    if (entry.path().filename().string().rfind("prefs.json.replaced-", 0) == 0) copies.push_back(entry.path());
  }
  // Ends the test unless there is exactly one copy, as front() below needs one to be there.
  ASSERT_EQ(copies.size(), 1u);
  std::ifstream copy(copies.front());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), asRead);
  EXPECT_NE(message.find(copies.front().string()), std::string::npos) << message;

  const json now = stored();
  EXPECT_FALSE(now.contains("app.useMode")) << "no mode chosen: the wizard asks again";
  // The protocol is written again because the start stores a valid one in any case. The other bad
  // keys are just removed and read as their defaults.
  EXPECT_EQ(now["output.protocol"], "vts");
  EXPECT_FALSE(now.contains("privacy.mosaicPreview"));
  EXPECT_FALSE(now.contains("tracking.smoothingStrength"));
  EXPECT_FALSE(now.contains("camera.selectedDeviceID"));
  EXPECT_EQ(now["ndi.sourceName"], "studio");
  // Left in the file although its type is not known: the store removes nothing under a key it does
  // not recognise.
  EXPECT_EQ(now["x.unknown"], 5);

  // The next start finds nothing to replace and says nothing.
  DefaultsDomain restarted("prefs", dir.path());
  AppPreferences again(restarted, std::make_shared<kanvel::testing::FakeAvatarSelection>());
  EXPECT_TRUE(again.storageNotice.message.get().empty()) << again.storageNotice.message.get();
}

// A file with a wrong-typed value under keys of every kind the store reads, among them the ones the
// avatar and background stores write beside it: each is named in the notice and removed, and the
// avatar keys read as nothing installed.
TEST_F(PreferencesFixture, EveryKnownKeyOfTheWrongTypeIsNamedAndRemoved) {
  L10n::setOverrideLocale("en");
  struct Case {
    const char* key;
    json wrong;
  };
  // Near misses again: 1 and "true" are not booleans, and the 50 inside an object is not a number.
  const Case cases[] = {
      {"preview.avatarBackgroundExtension", true},
      {"preview.avatarBackgroundHasImage", "yes"},
      {"preview.avatarBackgroundDisplayName", 7},
      {"preview.vrmHasUserModel", 1},
      {"preview.vrmDisplayName", json::array({"a.vrm"})},
      {"preview.mirror", "true"},
      {"preview.pipCameraPreviewCollapsed", nullptr},
      {"tracking.faceLossHoldSeconds", false},
      {"tracking.limbEntryPercent", json::object({{"value", 50}})},
      {"camera.resolutionPreset", 1280},
      {"avatar.backgroundColor", 0x1E1E1E},
      {"app.language", false},
  };
  json contents = json::object();
  // All the bad values go into one file, so a single start has to find and name every one of them.
  for (const Case& c : cases) contents[c.key] = c.wrong;
  writeDomain(contents);
  AppPreferences& p = preferences();
  const std::string message = p.storageNotice.message.get();
  const json now = stored();
  for (const Case& c : cases) {
    // The " = " behind the key makes sure that the key is named together with its value and is not
    // just part of a longer name.
    EXPECT_NE(message.find(std::string(c.key) + " = "), std::string::npos) << c.key << " is not named in: " << message;
    // Asks whether the wrong value is gone, not whether the key is: the start writes some of these
    // keys again, such as preview.vrmDisplayName, with a proper value.
    EXPECT_FALSE(now.contains(c.key) && now[c.key] == c.wrong) << c.key << " is still in the file";
  }
  EXPECT_EQ(p.avatarBackgroundExtension.get(), "png");
  EXPECT_FALSE(p.avatarBackgroundHasImage.get());
  EXPECT_EQ(p.vrmDisplayName.get(), "sample.vrm");
}

// The remembered mode choices are checked at start as every other setting is: what no mode can use
// is named, the file as it was read kept, and only the records of the application's modes stay, with
// only their settings of the right types. A mode switch never writes the rest back.
TEST_F(PreferencesFixture, RememberedModeChoicesOfTheWrongTypeAreNamedAndOnlyTheAppsModesKept) {
  L10n::setOverrideLocale("en");
  const json good = {{"handTracking", false}, {"visualization", "SampleHead 3D"}, {"sidePanel", true}};
  // One good record among 20 000 under names that are no modes, far more than a megabyte of text
  // in the file.
  json manyUnknown = {{"avatarStudio", good}};
  for (int i = 0; i < 20000; ++i) manyUnknown["mode-" + std::to_string(i)] = good;
  struct Case {
    const char* what;
    json stored;
    std::optional<json> kept;  // what stays under the key at start; none: the key is removed
  };
  // The cleaning works from the inside out: a bad setting is taken from its record, a record with
  // nothing left is dropped, and with no record left the key goes. So the case with "no" and 1
  // ends with no key at all, while "Hologram" beside a good sidePanel leaves {"sidePanel": true}.
  const Case cases[] = {
      {"an array", json::array({good}), std::nullopt},
      {"a string", "avatarStudio", std::nullopt},
      {"a huge number", 1e308, std::nullopt},
      {"null", nullptr, std::nullopt},
      {"a data value", {{"$data", "AAEC"}}, std::nullopt},
      {"a record of wrong field types", {{"avatarStudio", {{"handTracking", "no"}, {"sidePanel", 1}}}}, std::nullopt},
      {"a record not an object", {{"faceLink", json::array({true})}}, std::nullopt},
      {"an unknown visualization beside a good setting",
       {{"avatarStudio", {{"visualization", "Hologram"}, {"sidePanel", true}}}},
       json{{"avatarStudio", {{"sidePanel", true}}}}},
      {"an unknown setting in a record", {{"faceLink", {{"handTracking", true}, {"x", json::array({1, 2})}}}},
       json{{"faceLink", {{"handTracking", true}}}}},
      {"20 000 unknown mode names", manyUnknown, json{{"avatarStudio", good}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir local;
    const json contents = {{"app.useMode", "faceLink"}, {"app.modeChoices", c.stored}, {"ndi.sourceName", "studio"}};
    std::ofstream(local / "p.json") << contents.dump();
    DefaultsDomain d("p", local.path());
    AppPreferences p(d, std::make_shared<kanvel::testing::FakeAvatarSelection>());
    const std::string message = p.storageNotice.message.get();
    EXPECT_NE(message.find("app.modeChoices = "), std::string::npos) << message;
    // An empty optional means that the key is absent, which is not the same as a stored null or an
    // empty object.
    EXPECT_EQ(d.value("app.modeChoices"), c.kept);
    EXPECT_EQ(d.string("ndi.sourceName"), "studio");
    int copies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(local.path())) {
      if (entry.path().filename().string().rfind("p.json.replaced-", 0) != 0) continue;
      ++copies;
      std::ifstream copy(entry.path());
      // The copy holds the choices before any cleaning, so what was removed can still be found
      // there.
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), contents.dump());
    }
    EXPECT_EQ(copies, 1);

    // Two switches, so that both modes are left once and their records written, on top of what the
    // start has kept.
    p.applyUseMode(AppUseMode::avatarStudio);
    p.applyUseMode(AppUseMode::faceLink);
    const json written = d.dictionary("app.modeChoices").value_or(json::object());
    for (auto it = written.begin(); it != written.end(); ++it) {
      EXPECT_TRUE(enumFromRaw<AppUseMode>(it.key())) << it.key() << " was written back";
    }
    // In the last case the file began far above this size, so the limit shows that the unknown
    // records did not come back from memory.
    EXPECT_LT(std::filesystem::file_size(local / "p.json"), 4096u);

    // The records written by the two switches have to pass the same check at the next start, or
    // each start would raise the notice again.
    DefaultsDomain restarted("p", local.path());
    AppPreferences again(restarted, std::make_shared<kanvel::testing::FakeAvatarSelection>());
    EXPECT_TRUE(again.storageNotice.message.get().empty()) << again.storageNotice.message.get();
  }
}

// Choices the application wrote itself are left as they are and not named.
TEST_F(PreferencesFixture, RememberedModeChoicesOfTheAppsOwnAreLeftAlone) {
  // Complete records with right types and known visualizations for both modes, so the check at
  // start has nothing to take out.
  const json choices = {{"avatarStudio", {{"handTracking", false}, {"visualization", "Both"}, {"sidePanel", true}}},
                        {"faceLink", {{"handTracking", false}, {"visualization", "2D Overlay"}, {"sidePanel", true}}}};
  writeDomain({{"app.useMode", "faceLink"}, {"app.modeChoices", choices}});
  EXPECT_TRUE(preferences().storageNotice.message.get().empty()) << preferences().storageNotice.message.get();
  // Equal as a whole: the check neither adds fields nor changes values in records that are already
  // good.
  EXPECT_EQ(domain().value("app.modeChoices"), choices);
}
