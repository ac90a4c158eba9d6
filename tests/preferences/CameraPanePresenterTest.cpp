/*
 * Exercises the camera pane's presenter against a fake camera whose fields a test sets freely and
 * which logs the requests it receives as strings in `calls`. A test changes the fake or a stored
 * preference, asks the presenter for its texts, and compares these with the preferences and the
 * log. Expected texts mostly come from the same L10n lookup the interface uses, and tests that
 * switch the locale override clear it at their end. Exporting takes two steps: beginExport
 * prepares a file name and bytes, and finishExport writes them to the chosen path.
 */
#include "PreferencesFixture.h"
#include "preferences/CameraPanePresenter.h"
#include "settings/L10n.h"
#include "tracking/intrinsics/IntrinsicsScheduler.h"

#include <clocale>
#include <fstream>
#include <gtest/gtest.h>

using namespace kanvel;
using kanvel::testing::FakeCameraTarget;
using kanvel::testing::PreferencesFixture;

namespace {

// Only fy varies, because a zero there makes the whole table empty. The fractions used here (.125,
// .25, .5) are exact in binary, so the expected two-decimal texts depend on the formatting alone
// and not on float error.
TrackingSnapshot withIntrinsics(float fy) {
  TrackingSnapshot snapshot;
  snapshot.cameraIntrinsicsWidth = 1280;
  snapshot.cameraIntrinsicsHeight = 720;
  snapshot.cameraFx = 1000.125f;
  snapshot.cameraFy = fy;
  snapshot.cameraCx = 640;
  snapshot.cameraCy = 360.5f;
  snapshot.cameraFovXDegrees = 65.5f;
  snapshot.cameraFovYDegrees = 39.25f;
  snapshot.cameraIntrinsicsSource = "moge";
  return snapshot;
}

// A document that can be encoded as it stands, since its numbers are all finite. Tests spoil one
// field to provoke a failure, and compare against a fresh copy after a round trip through JSON.
CameraIntrinsicsExportDocument document() {
  CameraIntrinsicsExportDocument d;
  d.deviceID = "usb-1";
  d.deviceName = "Cam: A/B";
  d.width = 1280;
  d.height = 720;
  d.fx = d.fy = 1000;
  d.cx = 640;
  d.cy = 360;
  d.fovXDegrees = 65;
  d.fovYDegrees = 40;
  d.source = "moge";
  return d;
}

}  // namespace

TEST(CameraPanePresenter, DeviceRowsNameTheKindInFullWidthParentheses) {
  PreferencesFixture f;
  FakeCameraTarget camera;
  CameraPanePresenter presenter(f.preferences, camera);
  // Without devices the list is not empty: it holds one placeholder row with an empty id.
  ASSERT_EQ(presenter.deviceRows().size(), 1u);
  EXPECT_EQ(presenter.deviceRows()[0], (CameraPanePresenter::DeviceRow{"", L10n::t("settings.camera.no_camera")}));

  // The devices appear after the presenter was built, so the rows have to be made from the
  // camera's present list on each call, not from one kept at construction.
  camera.devices = {{"usb-1", "Cam: A/B", CameraDeviceKind::usb, false}, {"bi", "Front", CameraDeviceKind::builtIn, false}};
  const auto rows = presenter.deviceRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text, "Cam: A/B\uFF08" + L10n::t("settings.camera.kind_usb") + "\uFF09");
  EXPECT_EQ(rows[1].id, "bi");
}

// The sample clip is a video file, named in the interface's language, and plays at its own size: the
// resolution picker says so instead of naming a preset the picture does not have.
TEST(CameraPanePresenter, TheSampleClipShowsItsOwnKindNameAndSize) {
  PreferencesFixture f;
  FakeCameraTarget camera;
  camera.devices = {{"usb-1", "HD Webcam", CameraDeviceKind::usb, false},
                    {"sample-clip", "Sample clip", CameraDeviceKind::sampleClip, false}};
  camera.width = 720;
  camera.height = 528;
  CameraPanePresenter presenter(f.preferences, camera);
  // The rows are fetched again for each language because their text is put together in the
  // language active at the call.
  for (const char* language : {"en", "ja"}) {
    L10n::setOverrideLocale(std::string(language));
    const auto rows = presenter.deviceRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].text, L10n::t("settings.camera.sample_clip_name") + "\uFF08" +
                                L10n::t("settings.camera.kind_sample_clip") + "\uFF09")
        << language;
    EXPECT_EQ(rows[1].text.find("USB"), std::string::npos) << language;
  }
  L10n::setOverrideLocale(std::string("ja"));
  EXPECT_EQ(presenter.deviceRows()[1].text.find("Sample clip"), std::string::npos) << "the sample's name is translated";
  L10n::setOverrideLocale(std::string("en"));

  // Nothing is stored as the selected device here, so the camera's own id decides which kind of
  // device the note is about.
  camera.cameraDeviceID = "usb-1";
  EXPECT_EQ(presenter.fixedResolutionNote(), "") << "a camera chooses among the presets";
  camera.cameraDeviceID = "sample-clip";
  const std::string note = presenter.fixedResolutionNote();
  EXPECT_NE(note.find("720\u00D7528"), std::string::npos) << note;
  L10n::setOverrideLocale(std::nullopt);
}

TEST(CameraPanePresenter, TheStoredDeviceWinsAndAChoiceIsStoredBeforeTheCameraSwitches) {
  PreferencesFixture f;
  FakeCameraTarget camera;
  camera.cameraDeviceID = "picked-by-camera";
  CameraPanePresenter presenter(f.preferences, camera);
  EXPECT_EQ(presenter.shownDeviceID(), "picked-by-camera");

  // Remembered so that the check below can show that picking a device leaves the selection mode
  // alone.
  const std::string modeBefore = f.preferences.selectionModeRaw.get();
  presenter.chooseDevice("usb-1");
  EXPECT_EQ(f.preferences.selectedDeviceID.get(), "usb-1");
  // Comparing the whole log fixes the order as well as the content: the invalidation goes out
  // before the switch, and nothing else is sent.
  EXPECT_EQ(camera.calls, (std::vector<std::string>{"invalidate", "selectDevice usb-1"}));
  EXPECT_EQ(f.preferences.selectionModeRaw.get(), modeBefore);
  camera.cameraDeviceID = "fallback";  // the camera later falls back on its own
  EXPECT_EQ(presenter.shownDeviceID(), "usb-1");
}

// A stored preset is recognised only with the multiplication sign U+00D7. "1280x720" with a letter
// x is not an error but reads as vga, as does an empty text.
TEST(CameraPanePresenter, ResolutionsReadLeniently) {
  const struct {
    const char* stored;
    CaptureResolutionPreset shown;
  } cases[] = {{"1920\u00D71080", CaptureResolutionPreset::hd1080}, {"1280\u00D7720", CaptureResolutionPreset::hd720},
               {"1280x720", CaptureResolutionPreset::vga}, {"", CaptureResolutionPreset::vga},
               {"640\u00D7480", CaptureResolutionPreset::vga}};
  for (const auto& c : cases) EXPECT_EQ(CameraPanePresenter::presetFromStored(c.stored), c.shown) << c.stored;

  PreferencesFixture f;
  FakeCameraTarget camera;
  CameraPanePresenter presenter(f.preferences, camera);
  // This stored text reads as vga. Choosing hd720 replaces it with the spelling that
  // presetFromStored recognises, and the camera is given that same spelling.
  f.preferences.resolutionPresetRaw = std::string("1280x720");
  presenter.chooseResolution(CaptureResolutionPreset::hd720);
  EXPECT_EQ(f.preferences.resolutionPresetRaw.get(), "1280\u00D7720");
  EXPECT_EQ(camera.calls, (std::vector<std::string>{"invalidate", "selectResolution 1280\u00D7720"}));
  // The active size is separate from the choice: 1280 by 720 is stored by now, but the fake only
  // logged the request and still runs at 640 by 480.
  EXPECT_EQ(presenter.activeResolutionText(), "640\u00D7480");
}

TEST(CameraPanePresenter, MirrorChangesReachTheCameraOnlyWhenTheyHappen) {
  PreferencesFixture f;
  FakeCameraTarget camera;
  CameraPanePresenter presenter(f.preferences, camera);
  EXPECT_TRUE(camera.calls.empty());  // coming on screen applies nothing
  // Four assignments give three calls, since the second repeats the value already set. Each call
  // carries both settings: the override goes on with the picture mirrored, then the preview turns
  // plain, then the override goes off and still reports plain.
  f.preferences.mirrorOverrideEnabled = true;
  f.preferences.mirrorOverrideEnabled = true;
  f.preferences.mirrorPreview = false;
  f.preferences.mirrorOverrideEnabled = false;
  EXPECT_EQ(camera.calls, (std::vector<std::string>{"mirror on mirrored", "mirror on plain", "mirror off plain"}));
}

TEST(CameraPanePresenter, LiveIntrinsicsUseADecimalPointUnderAGermanLocale) {
  EXPECT_TRUE(CameraPanePresenter::intrinsicsRows(withIntrinsics(0)).empty());  // a zero fy counts as missing
  EXPECT_TRUE(CameraPanePresenter::intrinsicsRows(TrackingSnapshot{}).empty());

  // A null locale only queries the current one. The result is copied into a string because a later
  // setlocale may overwrite the buffer it points to.
  const std::string previous = setlocale(LC_ALL, nullptr);
  ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/setup generates de_DE.UTF-8";
  // fx is 1000.125 exactly: the tie rounds to even, as printf does.
  const auto rows = CameraPanePresenter::intrinsicsRows(withIntrinsics(999.5f));
  // Restored before the assertions on the rows: a failing ASSERT returns from the test at once and
  // would leave the German locale to the tests that follow.
  setlocale(LC_ALL, previous.c_str());
  ASSERT_EQ(rows.size(), 8u);
  // The order is that of the rows: vertical angle, horizontal angle, fx, fy, cx, cy, source,
  // distortion. With the locale's decimal comma the first would read 39,25.
  const std::vector<std::string> values{"39.25\u00B0", "65.50\u00B0", "1000.12", "999.50", "640.00", "360.50", "moge",
                                        L10n::t("settings.camera.distortion_none")};
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(rows[i].value, values[i]) << i;
  EXPECT_EQ(rows[2].label, "fx");
}

// The source row reads in the interface's language for every source the tracker sets ("fallback",
// the estimate's, "pending"); a source it does not know stays as stored.
TEST(CameraPanePresenter, TheIntrinsicsSourceIsReadInTheInterfacesLanguage) {
  const std::vector<std::string> trackerSources{IntrinsicsScheduler::kFallbackSource, focalis::CameraIntrinsics::kEstimateSource,
                                                "pending"};
  for (const char* language : {"en", "ja"}) {
    L10n::setOverrideLocale(std::string(language));
    for (const std::string& source : trackerSources) {
      TrackingSnapshot snapshot = withIntrinsics(900);
      snapshot.cameraIntrinsicsSource = source;
      const auto rows = CameraPanePresenter::intrinsicsRows(snapshot);
      ASSERT_EQ(rows.size(), 8u);
      EXPECT_EQ(rows[6].label, L10n::t("settings.camera.intrinsics_source"));
      EXPECT_NE(rows[6].value, source) << language << ": " << source << " is shown as stored";
      EXPECT_EQ(rows[6].value, CameraPanePresenter::intrinsicsSourceText(source));
    }
    EXPECT_EQ(CameraPanePresenter::intrinsicsSourceText("calibrated-by-hand"), "calibrated-by-hand");
  }
  L10n::setOverrideLocale("ja");
  // The loop above would also pass if both languages gave the same words, so the two texts are
  // compared with each other here.
  const std::string japanese = CameraPanePresenter::intrinsicsSourceText("fallback");
  L10n::setOverrideLocale("en");
  EXPECT_NE(japanese, CameraPanePresenter::intrinsicsSourceText("fallback"));
  L10n::setOverrideLocale(std::nullopt);
}

// Unlike a silent failure, each export outcome that writes nothing says why on the pane.
TEST(CameraPanePresenter, ExportFailuresAreShownToTheUser) {
  PreferencesFixture f;
  FakeCameraTarget camera;
  CameraPanePresenter presenter(f.preferences, camera);

  // The fake starts without a document, which is the case of a camera that has no intrinsics yet.
  auto none = presenter.beginExport();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), CameraExportError::noIntrinsics);
  EXPECT_EQ(presenter.exportErrorText(), L10n::t("settings.camera.export_failed_no_intrinsics"));

  camera.document = document();
  // JSON has no notation for infinity, so this document is refused while it is being encoded,
  // before any path is involved.
  camera.document->fx = std::numeric_limits<float>::infinity();
  auto unencodable = presenter.beginExport();
  ASSERT_FALSE(unencodable);
  EXPECT_EQ(unencodable.error(), CameraExportError::encodingFailed);
  EXPECT_EQ(presenter.exportErrorText(), L10n::t("settings.camera.export_failed_encoding"));

  camera.document = document();
  camera.cameraDeviceName = "Cam: A/B";
  auto prepared = presenter.beginExport();
  ASSERT_TRUE(prepared);
  // A successful preparation also clears the message left by the failed attempt before it.
  EXPECT_TRUE(presenter.exportErrorText().empty());
  // The colon and the slash each become a hyphen, while the space stays.
  EXPECT_EQ(prepared.value().proposedName, "Cam- A-B.kanvel-camera-intrinsics.json");

  {
    // Creates an ordinary file where the path below needs a folder, so the write must fail. The
    // inner scope closes the stream first.
    std::ofstream blocker(f.dir / "not-a-folder");
  }
  auto refused = presenter.finishExport(prepared.value(), f.dir / "not-a-folder" / "out.json");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CameraExportError::writeFailed);
  EXPECT_NE(presenter.exportErrorText().find("out.json"), std::string::npos) << presenter.exportErrorText();

  // The same prepared export is used again after the refused write, so a failure does not use it
  // up, and the success clears the error text.
  const auto target = f.dir / "out.json";
  ASSERT_TRUE(presenter.finishExport(prepared.value(), target));
  EXPECT_TRUE(presenter.exportErrorText().empty());
  std::ifstream written(target);
  const std::string text((std::istreambuf_iterator<char>(written)), {});
  // The file has to hold exactly the prepared bytes; decoding them must then give back an equal
  // document.
  EXPECT_EQ(text, prepared.value().bytes);
  EXPECT_EQ(CameraIntrinsicsExportDocument::decodeJSON(text), document());
}

TEST(CameraPanePresenter, ABlankDeviceNameProposesCamera) {
  PreferencesFixture f;
  FakeCameraTarget camera;
  camera.document = document();
  // The document still carries the name "Cam: A/B", so the proposal is taken from the camera's
  // current device name, and "camera" stands in when that is blank.
  camera.cameraDeviceName = "   ";
  CameraPanePresenter presenter(f.preferences, camera);
  auto prepared = presenter.beginExport();
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared.value().proposedName, "camera.kanvel-camera-intrinsics.json");
}

// The re-estimate button answers under itself: first that the request went out, then what the
// tracker did about it, however it ended (no model installed among them).
TEST(CameraPanePresenter, TheReestimateButtonSaysWhatBecameOfTheRequest) {
  PreferencesFixture f;
  FakeCameraTarget target;
  // A leftover outcome must not pass for an answer: until the button is pressed the note stays
  // empty, and the camera's signal is not forwarded.
  target.activity = "an outcome from before the press";
  CameraPanePresenter presenter(f.preferences, target);
  int notes = 0;
  ScopedConnection counted = presenter.signalReestimateNoteChanged.connect([&] { ++notes; });
  EXPECT_EQ(presenter.reestimateNote(), "");  // nothing pressed, nothing to answer
  target.signalIntrinsicsChanged.emit();
  EXPECT_EQ(notes, 0);

  // With no activity reported yet, the note after the press can only be the text for a request
  // that went out.
  target.activity.clear();
  presenter.requestIntrinsicsReestimate();
  EXPECT_EQ(target.calls, (std::vector<std::string>{"reestimate"}));
  EXPECT_EQ(presenter.reestimateNote(), L10n::t("moge.reestimate"));
  EXPECT_EQ(notes, 1);

  // Once a request was made, the camera's signal is passed on and its activity text replaces the
  // first answer.
  target.activity = L10n::t("moge.unavailable");
  target.signalIntrinsicsChanged.emit();
  EXPECT_EQ(notes, 2);
  EXPECT_EQ(presenter.reestimateNote(), L10n::t("moge.unavailable"));
}
