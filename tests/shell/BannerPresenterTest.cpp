/*
 * Checks which banners the main window gets, in what order and with what words. Each test fills a
 * BannerInputs, passes it to presentBanners and compares the returned views, either as a list of
 * variants or by message, detail, command and flags. The inputs start from installed(), a state
 * that yields no banner, so whatever appears comes from the fields the test changed. The language
 * override is shared by the whole process, which is why expected texts are looked up through
 * L10n::t under the same override.
 */
#include "settings/L10n.h"
#include "shell/BannerPresenter.h"
#include "support/InstallLayouts.h"

#include <gtest/gtest.h>

using namespace kanvel;

namespace {

using V = BannerVariant;

// The build's own executable stands in the layout of an installed one.
BannerInputs installed() {
  BannerInputs in;
  in.executablePath = KANVEL_EXECUTABLE;
  in.useModeRaw = "faceLink";
  // A phase such as notInstalled would bring up a virtual-camera banner as soon as a test switches
  // to avatar mode, so the baseline has it installed.
  in.extensionPhase = CameraExtensionPhase::installed;
  return in;
}

// Keeps the order presentBanners gives, so comparing the result checks order and number as well as
// presence.
std::vector<V> variants(const BannerInputs& in) {
  std::vector<V> out;
  for (const BannerView& banner : presentBanners(in)) out.push_back(banner.variant);
  return out;
}

}  // namespace

TEST(BannerPresenter, TheInstallBannerShowsForACopyThatIsNotLaidOutAsInstalled) {
  kanvel::testing::TempDir root;
  for (const auto& layout : kanvel::testing::makeInstallLayouts(root)) {
    BannerInputs in = installed();
    in.executablePath = layout.executable.string();
    // Only the path differs between layouts: one marked as installed must give an empty list, any
    // other exactly the one install banner.
    EXPECT_EQ(variants(in), layout.installed ? std::vector<V>{} : std::vector<V>{V::moveToApplications}) << layout.name;
  }
}

// The headline is translated while the reason is passed on as it came, so the detail is the same
// text in both languages.
TEST(BannerPresenter, ACameraSourceProblemIsShownWithItsReason) {
  for (const char* language : {"en", "ja"}) {
    L10n::setOverrideLocale(std::string(language));
    BannerInputs in = installed();
    in.cameraSourceProblem = "no picture was decoded within 60 s";
    const auto banners = presentBanners(in);
    ASSERT_EQ(banners.size(), 1u) << language;
    EXPECT_EQ(banners[0].variant, V::cameraSourceProblem);
    EXPECT_EQ(banners[0].message, L10n::t("banner.sample_clip_unreadable"));
    EXPECT_EQ(banners[0].detail, "no picture was decoded within 60 s");
  }
  L10n::setOverrideLocale(std::nullopt);
  // The same inputs without a problem give nothing, so the banner above was caused by that one
  // field.
  EXPECT_TRUE(presentBanners(installed()).empty());
}

TEST(BannerPresenter, VTubeStudioBannerByStatusInEveryModeButDudaduZivode) {
  L10n::setOverrideLocale("en");
  using K = VTubeStudioStatusKind;
  struct Case {
    std::string useMode;
    K status;
    std::vector<V> expected;
  };
  // An empty mode behaves like Face Link: it shows the error that avatarStudio hides. Connecting,
  // disconnected and authenticated are ordinary states and give no banner.
  const Case cases[] = {
      {"faceLink", K::connecting, {}},
      {"faceLink", K::disconnected, {}},
      {"faceLink", K::authenticated, {}},
      {"faceLink", K::waitingForPermission, {V::vtsWaiting}},
      {"", K::error, {V::vtsError}},
      {"avatarStudio", K::error, {}},
  };
  for (const Case& c : cases) {
    BannerInputs in = installed();
    in.useModeRaw = c.useMode;
    in.vtsStatus = c.status;
    in.vtsMessage = "<b>refused</b> & closed";
    EXPECT_EQ(variants(in), c.expected) << c.useMode << static_cast<int>(c.status);
  }
  BannerInputs in = installed();
  in.vtsStatus = K::error;
  in.vtsMessage = "<b>refused</b> & closed";
  // The message must arrive character for character, tags and ampersand included. The presenter
  // does not escape it, so a view that draws markup has to do that itself.
  EXPECT_EQ(presentBanners(in).front().message, "<b>refused</b> & closed");
}

// A refused face engine is said where it is seen without hovering, in both use modes: the file, the
// reason and the command that allows it, which the banner offers to copy.
TEST(BannerPresenter, ARefusedFaceEngineIsSaidWithItsFileReasonAndCommand) {
  // The refused file and the place at fault differ: the library lies deep inside, but /srv/shared
  // is what others can write to, so the command must name that folder and not the library.
  const files::RefusedFile refused{"/srv/shared/kanvel/lib/kanvel/libkanvel-facekit.so",
                                   {files::LibraryRefusal::writableByOthers, {}, "/srv/shared"}};
  const files::RefusedFile foreign{"/srv/shared/kanvel/lib/kanvel/libkanvel-facekit.so",
                                   {files::LibraryRefusal::untrustedOwner, {}, "/srv/shared/kanvel"}};
  for (const char* language : {"en", "ja"}) {
    L10n::setOverrideLocale(std::string(language));
    for (const char* mode : {"faceLink", "avatarStudio", ""}) {
      BannerInputs in = installed();
      in.useModeRaw = mode;
      // Taken before the refusal is set, to show that each mode starts without a banner.
      EXPECT_TRUE(presentBanners(in).empty()) << mode;
      in.faceEngineRefusal = refused;
      in.cameraDenied = true;
      const auto banners = presentBanners(in);
      // Camera access is denied as well, to pin the order: the refusal comes first, which the
      // front() below relies on.
      ASSERT_EQ(variants(in), (std::vector<V>{V::faceEngineRefused, V::cameraPermission})) << language << " " << mode;
      const BannerView& banner = banners.front();
      EXPECT_EQ(banner.message, L10n::t("settings.tracking.face_engine_refused"));
      EXPECT_NE(banner.detail.find("/srv/shared/kanvel/lib/kanvel/libkanvel-facekit.so"), std::string::npos) << banner.detail;
      EXPECT_NE(banner.detail.find("chmod go-w /srv/shared"), std::string::npos) << banner.detail;
      // Searching backwards from position 0 can only match at the start, so this tests that the
      // command begins with chmod and has no text before it.
      EXPECT_EQ(banner.command.rfind("chmod go-w", 0), 0u) << banner.command;
      EXPECT_FALSE(banner.closable);
    }
    // Where no command helps, the banner still says why, and offers nothing to copy.
    BannerInputs in = installed();
    // An owner that is not accepted cannot be put right with the chmod above, so the command has
    // to be empty while the detail still names the folder.
    in.faceEngineRefusal = foreign;
    const BannerView banner = presentBanners(in).front();
    EXPECT_NE(banner.detail.find("/srv/shared/kanvel"), std::string::npos) << banner.detail;
    EXPECT_EQ(banner.command, "");
  }
  L10n::setOverrideLocale(std::nullopt);
}

// A face model file that cannot be used is said in the main window, in every use mode: the
// headline the Tracking settings show, and their words for the file and what is wrong with it. A
// refused engine, which names its own file and command, stands alone.
TEST(BannerPresenter, AnUnusableFaceModelIsSaidWhereTheUserIs) {
  const std::string why = "The model file /usr/share/kanvel/models/face_detector.onnx cannot be used: there is no such file.";
  for (const char* language : {"en", "ja"}) {
    L10n::setOverrideLocale(std::string(language));
    for (const char* mode : {"faceLink", "avatarStudio", ""}) {
      SCOPED_TRACE(std::string(language) + " " + mode);
      BannerInputs in = installed();
      in.useModeRaw = mode;
      in.faceModelUnusableText = why;
      const auto banners = presentBanners(in);
      ASSERT_EQ(variants(in), std::vector<V>{V::faceModelUnusable});
      EXPECT_EQ(banners.front().message, L10n::t("settings.tracking.face_model_unusable"));
      // The headline must be the specific one; falling back to the general text for unavailable
      // tracking would hide that a file is the cause.
      EXPECT_NE(banners.front().message, L10n::t("tracking.unavailable"));
      EXPECT_EQ(banners.front().detail, why);
      EXPECT_FALSE(banners.front().closable) << "it goes once its cause does";
      in.faceEngineRefusal = files::RefusedFile{"/srv/shared/kanvel/lib/kanvel/libkanvel-facekit.so",
                                                {files::LibraryRefusal::writableByOthers, {}, "/srv/shared"}};
      // The model text is still set at this point, so a single banner shows that the refusal
      // replaces the model banner and is not listed beside it.
      EXPECT_EQ(variants(in), std::vector<V>{V::faceEngineRefused});
    }
  }
  L10n::setOverrideLocale(std::nullopt);
}

// The failure banner can be put away; it comes back only with another failure.
TEST(BannerPresenter, AClosedVTubeStudioFailureStaysAwayUntilAnotherOne) {
  struct Case {
    const char* name;
    std::optional<std::string> dismissed;
    std::string message;
    std::vector<V> expected;
  };
  // A closed failure is recognised by its text. With "Could not connect" dismissed, the same
  // message stays hidden, while "VTube Studio did not answer in time." differs from it and shows
  // again.
  const Case cases[] = {
      {"not closed", std::nullopt, "Could not connect", {V::vtsError}},
      {"closed", "Could not connect", "Could not connect", {}},
      {"another failure", "Could not connect", "VTube Studio did not answer in time.", {V::vtsError}},
  };
  for (const Case& c : cases) {
    BannerInputs in = installed();
    in.vtsStatus = VTubeStudioStatusKind::error;
    in.vtsMessage = c.message;
    in.vtsDismissedMessage = c.dismissed;
    EXPECT_EQ(variants(in), c.expected) << c.name;
    if (!c.expected.empty()) {
      EXPECT_TRUE(presentBanners(in).front().closable) << c.name;
    }
    // The countdown to the next try changes every second; the failure closed stays closed through it.
    in.vtsStatus = VTubeStudioStatusKind::retrying;
    // The countdown goes into the detail, apart from the message that is compared with the
    // dismissed one. If the seconds were part of the message, every tick would look like a new
    // failure.
    in.vtsRetryIn = 9;
    EXPECT_EQ(variants(in), c.expected) << c.name << ", retrying";
    if (!c.expected.empty()) {
      EXPECT_EQ(presentBanners(in).front().detail, L10n::t("vts.status.reconnect_in", int64_t{9})) << c.name;
    }
  }
}

TEST(BannerPresenter, IntrinsicsBannerShowsProgressOnlyWhileEstimating) {
  L10n::setOverrideLocale("en");
  BannerInputs in = installed();
  EXPECT_TRUE(presentBanners(in).empty());
  in.estimatingIntrinsics = true;
  // While estimating, the text is the fixed translated one, the progress flag is true and the last
  // field is empty. The finished result below clears the flag and repeats its own text in the last
  // field.
  EXPECT_EQ(presentBanners(in), (std::vector<BannerView>{{V::cameraIntrinsics, L10n::t("moge.estimating"), "", true, ""}}));
  in.estimatingIntrinsics = false;
  in.intrinsicsMessage = "Estimated fx 900";
  EXPECT_EQ(presentBanners(in), (std::vector<BannerView>{{V::cameraIntrinsics, "Estimated fx 900", "", false, "Estimated fx 900"}}));
}

// All four causes hold at once, so the list must contain each banner in this fixed order. The path
// in /tmp is not an installed layout, which raises the first one.
TEST(BannerPresenter, OrderIsInstallCameraVTubeStudioIntrinsics) {
  BannerInputs in = installed();
  in.executablePath = "/tmp/kanvel";
  in.cameraDenied = true;
  in.vtsStatus = VTubeStudioStatusKind::waitingForPermission;
  in.estimatingIntrinsics = true;
  EXPECT_EQ(variants(in), (std::vector<V>{V::moveToApplications, V::cameraPermission, V::vtsWaiting, V::cameraIntrinsics}));
}

TEST(BannerPresenter, VirtualCameraAndStreamBannersInDudaduZivode) {
  using P = CameraExtensionPhase;
  struct Case {
    std::string destination;
    P phase;
    bool ndi;
    bool syphon;
    std::vector<V> expected;
  };
  // The destination decides which state counts. An empty or unknown one, such as "Virtual", is
  // treated as the virtual camera and follows the phase. "ndi" and "syphon" follow their own flag:
  // with notInstalled and the flag true they give nothing. "none" needs no output and stays quiet.
  // An unknown phase gives no banner either.
  const Case cases[] = {
      {"virtualCamera", P::unknown, false, false, {}},
      {"virtualCamera", P::notInstalled, false, false, {V::vcamNotInstalled}},
      {"virtualCamera", P::awaitingApproval, false, false, {V::vcamAwaitingApproval}},
      {"virtualCamera", P::needsReboot, false, false, {V::vcamNeedsRestart}},
      {"virtualCamera", P::installed, false, false, {}},
      {"", P::notInstalled, false, false, {V::vcamNotInstalled}},
      {"Virtual", P::notInstalled, false, false, {V::vcamNotInstalled}},
      {"none", P::notInstalled, false, false, {}},
      {"ndi", P::notInstalled, false, false, {V::ndiMissing}},
      {"ndi", P::notInstalled, true, false, {}},
      {"syphon", P::notInstalled, false, false, {V::syphonUnavailable}},
      {"syphon", P::notInstalled, false, true, {}},
  };
  for (const Case& c : cases) {
    BannerInputs in = installed();
    in.useModeRaw = "avatarStudio";
    in.avatarDestinationRaw = c.destination;
    in.extensionPhase = c.phase;
    in.ndiAvailable = c.ndi;
    in.syphonAvailable = c.syphon;
    EXPECT_EQ(variants(in), c.expected) << c.destination << static_cast<int>(c.phase);
    // The same problem is presented again with only the mode changed, so the empty list is due to
    // Face Link alone.
    in.useModeRaw = "faceLink";
    EXPECT_TRUE(variants(in).empty()) << "Face Link never shows them";
  }
}

// An installed service that is sent to but reaches no reader (no PipeWire daemon, no loopback
// device) is no working virtual camera: the main window says so, in Dudadu Zivode, for its destination.
TEST(BannerPresenter, AVirtualCameraThatNoApplicationSeesHasItsBanner) {
  struct Case {
    std::string destination;
    bool reachesNoReader;
    std::vector<V> expected;
  };
  // The phase stays installed in these rows, so vcamUnseen cannot be confused with an installation
  // banner. In the "ndi" row the reader flag has no effect; its banner comes from the NDI runtime,
  // which is not marked as available.
  const Case cases[] = {
      {"virtualCamera", true, {V::vcamUnseen}},
      {"virtualCamera", false, {}},
      {"", true, {V::vcamUnseen}},  // an unrecognised destination counts as the virtual camera
      {"ndi", true, {V::ndiMissing}},
  };
  for (const Case& c : cases) {
    BannerInputs in = installed();
    in.useModeRaw = "avatarStudio";
    in.avatarDestinationRaw = c.destination;
    in.vcamReachesNoReader = c.reachesNoReader;
    EXPECT_EQ(variants(in), c.expected) << c.destination << " " << c.reachesNoReader;
    in.useModeRaw = "faceLink";
    EXPECT_TRUE(variants(in).empty());
  }
  BannerInputs in = installed();
  in.useModeRaw = "avatarStudio";
  in.avatarDestinationRaw = "virtualCamera";
  in.vcamReachesNoReader = true;
  EXPECT_EQ(presentBanners(in).front().message, L10n::t("banner.vcam.unseen"));
}

TEST(BannerPresenter, ExtensionErrorIsASecondLineOnlyWhenNotEmpty) {
  BannerInputs in = installed();
  in.useModeRaw = "avatarStudio";
  in.avatarDestinationRaw = "virtualCamera";
  in.extensionPhase = CameraExtensionPhase::notInstalled;
  // Here no error has been set, and next it is set but empty; both must leave the second line
  // blank.
  EXPECT_EQ(presentBanners(in).front().detail, "");
  in.vcamLastError = "";
  EXPECT_EQ(presentBanners(in).front().detail, "");
  in.vcamLastError = "activation refused";
  EXPECT_EQ(presentBanners(in).front().detail, "activation refused");
  in.extensionPhase = CameraExtensionPhase::needsReboot;
  // The error is still set, but the restart banner does not repeat it: only the phase changed
  // since the check above.
  EXPECT_EQ(presentBanners(in).front().detail, "");
}

// The NDI banner gives the sender's reason (a runtime that is there but refused is not "not
// installed"), and the general text only when the sender gave none.
TEST(BannerPresenter, TheNDIBannerSaysWhyTheRuntimeCannotStart) {
  BannerInputs in = installed();
  in.useModeRaw = "avatarStudio";
  in.avatarDestinationRaw = "ndi";
  // The NDI flag is left unset, so the runtime counts as missing and front() has a banner to read.
  EXPECT_EQ(presentBanners(in).front().message, L10n::t("settings.ndi.sdk_missing"));
  in.ndiUnavailableHeadline = "NDI cannot start: the runtime at /usr/local/lib/libndi.so.6 was refused.";
  // The sender's headline replaces the general text entirely and is passed on unchanged.
  EXPECT_EQ(presentBanners(in).front().message, in.ndiUnavailableHeadline);
}

// Likewise frame sharing: what is missing (the runtime folder or the transport), not both.
TEST(BannerPresenter, TheFrameSharingBannerSaysWhatIsMissing) {
  BannerInputs in = installed();
  in.useModeRaw = "avatarStudio";
  in.avatarDestinationRaw = "syphon";
  // Without a headline from the sender, the general text is used, as for NDI; the flag left unset
  // is what raises the banner.
  EXPECT_EQ(presentBanners(in).front().message, L10n::t("settings.syphon.unavailable"));
  in.syphonUnavailableHeadline = L10n::t("settings.syphon.no_runtime_folder");
  EXPECT_EQ(presentBanners(in).front().message, in.syphonUnavailableHeadline);
}
