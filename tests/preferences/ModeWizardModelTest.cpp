/*
 * Drives the use-mode wizard's model without a window: a test fills a settings store, builds the
 * model, calls show, and then steps, selects and finishes as the buttons would. Choices are held
 * as drafts. The disclaimer and crash-report pages store theirs when they are left, while mode,
 * protocol and destination wait for the finish on the last page. Where the order of storing
 * matters, a test compares the fixture's log of writes. System services such as camera access and
 * the camera extension come in as callbacks called ports, which lets a test count the calls, delay
 * the answers or change the state under an open wizard.
 */
#include "WizardFixture.h"
#include "platform/cmio/CameraMessage.h"
#include "preferences/ModeWizardModel.h"
#include "settings/L10n.h"
#include "settings/ScopedConnection.h"

#include <gtest/gtest.h>

using namespace kanvel;
using kanvel::testing::WizardFixture;
using Step = WizardStep;

namespace {

// A change-of-mode store: the disclaimer accepted and a mode chosen before.
nlohmann::json acceptedStore(const char* mode) {
  // With both values present and the first-run flag off, the wizard shows its short list of three
  // steps. A test adds further settings to the returned object before it builds the fixture.
  return {{"onboarding.acceptedPrivateAPI", true}, {"app.useMode", mode}};
}

// A new user's store in which no use mode is chosen.
nlohmann::json newUserStore() { return {{"app.useMode", ""}, {"preview.visualizationMode", "2D Overlay"}}; }

// Logs dismissals. The callback it installs holds a pointer to this recorder, so the recorder must
// stay where it is for as long as the model may call dismiss.
struct Recorder {
  std::vector<std::string> events;
  void attach(ModeWizardModel& model) {
    model.dismiss = [this] { events.push_back("dismiss"); };
  }
};

}  // namespace

TEST(ModeWizardModel, FirstRunWalksSixStepsWithoutCancelAndBackFromTheSecond) {
  WizardFixture f(newUserStore());
  // The second argument marks a first run and the third is the callback for a finished wizard,
  // which may be null.
  ModeWizardModel model(*f.preferences, true, nullptr);
  model.show();
  EXPECT_EQ(model.steps(), (std::vector<Step>{Step::disclaimer, Step::crashReports, Step::setup, Step::choose,
                                               Step::configure, Step::done}));
  EXPECT_FALSE(model.showsBack());
  EXPECT_FALSE(model.canContinue());
  model.advance();  // refused: the box is not ticked
  EXPECT_EQ(model.currentStep(), Step::disclaimer);
  EXPECT_FALSE(f.preferences->acceptedPrivateAPIDisclaimer.get());
  model.setAcceptedDisclaimer(true);
  EXPECT_TRUE(model.canContinue());
  std::vector<Step> seen;
  // The loop ends only because a mode is selected on the way: without it the choose step refuses
  // to advance, and the current step would stay the same for good.
  while (model.currentStep() != Step::done) {
    seen.push_back(model.currentStep());
    EXPECT_FALSE(model.showsCancel());
    // The index counts from zero, so Back is missing on the disclaimer alone.
    EXPECT_EQ(model.showsBack(), model.phaseIndex() >= 1);
    if (model.currentStep() == Step::choose) {
      EXPECT_FALSE(model.canContinue());
      model.select(AppUseMode::faceLink);
    }
    model.advance();
  }
  // The done step is absent because the loop stops on reaching it, before it is recorded.
  EXPECT_EQ(seen, (std::vector<Step>{Step::disclaimer, Step::crashReports, Step::setup, Step::choose, Step::configure}));
  EXPECT_FALSE(model.showsCancel());
  EXPECT_EQ(model.primaryLabelKey(), "use_mode.wizard.finish");
}

TEST(ModeWizardModel, ChangeOfModeShowsThreeStepsWithCancelAndTheStoredDrafts) {
  auto stored = acceptedStore("avatarStudio");
  stored["output.protocol"] = "vmc";
  stored["avatar.videoDestination"] = "ndi";
  WizardFixture f(stored);
  ModeWizardModel model(*f.preferences, false, nullptr);
  model.show();
  EXPECT_EQ(model.steps(), (std::vector<Step>{Step::choose, Step::configure, Step::done}));
  EXPECT_EQ(model.selected(), AppUseMode::avatarStudio);
  EXPECT_EQ(model.draftProtocol(), TrackingOutputProtocol::vmc);
  EXPECT_EQ(model.draftDestination(), AvatarVideoDestination::ndi);
  // Three pages need two advances. A third, on the done page, would finish the wizard and write
  // the settings instead of moving on.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(model.showsCancel()) << i;
    EXPECT_TRUE(model.canContinue()) << i;
    if (i < 2) model.advance();
  }
  EXPECT_EQ(model.currentStep(), Step::done);
}

// The store lacks the acceptance, so even a change of mode gets the long list. Accepting stores
// the answer, but the list must not shrink from six to three while the user stands in it, or the
// current position would point to another page.
TEST(ModeWizardModel, UnacceptedDisclaimerGivesAllSixStepsAndAcceptingKeepsTheList) {
  WizardFixture f(nlohmann::json{{"app.useMode", "faceLink"}});
  ModeWizardModel model(*f.preferences, false, nullptr);
  model.show();
  ASSERT_EQ(model.steps().size(), 6u);
  EXPECT_FALSE(model.showsCancel());  // never on the disclaimer
  model.setAcceptedDisclaimer(true);
  model.advance();
  EXPECT_EQ(model.currentStep(), Step::crashReports);
  EXPECT_TRUE(model.showsCancel());
  EXPECT_EQ(model.steps().size(), 6u);
}

// The box and the stored acceptance are separate. Leaving the page stores a ticked box; clearing
// it later blocks Continue again but does not withdraw what was stored.
TEST(ModeWizardModel, LeavingTheDisclaimerStoresItAndGoingBackDoesNotUndoIt) {
  WizardFixture f(newUserStore());
  ModeWizardModel model(*f.preferences, true, nullptr);
  model.show();
  model.setAcceptedDisclaimer(true);
  model.advance();
  EXPECT_TRUE(f.preferences->acceptedPrivateAPIDisclaimer.get());
  model.back();
  EXPECT_EQ(model.currentStep(), Step::disclaimer);
  model.setAcceptedDisclaimer(false);
  EXPECT_FALSE(model.canContinue());
  EXPECT_TRUE(f.preferences->acceptedPrivateAPIDisclaimer.get());
  model.back();  // already at the first step
  EXPECT_EQ(model.phaseIndex(), 0);
}

TEST(ModeWizardModel, LeavingCrashReportsWithTheBoxClearedStoresAnOptOut) {
  auto stored = newUserStore();
  stored["privacy.crashReportsOptIn"] = true;
  // The stored acceptance counts as a ticked box. The first advance below can therefore leave the
  // disclaimer without the test ticking it.
  stored["onboarding.acceptedPrivateAPI"] = true;
  WizardFixture f(stored);
  ModeWizardModel model(*f.preferences, true, nullptr);
  model.show();
  EXPECT_TRUE(model.crashReportsOptInDraft());
  model.advance();
  model.setCrashReportsOptInDraft(false);
  EXPECT_TRUE(f.preferences->crashReportsOptIn.get());  // the box alone stores nothing
  // Leaving the page is what stores the cleared box, replacing the stored true with false.
  model.advance();
  EXPECT_FALSE(f.preferences->crashReportsOptIn.get());
  EXPECT_EQ(model.currentStep(), Step::setup);
}

TEST(ModeWizardModel, ChooseWithoutASelectionStaysPut) {
  WizardFixture f(newUserStore());
  ModeWizardModel model(*f.preferences, true, nullptr);
  model.show();
  model.setAcceptedDisclaimer(true);
  // Disclaimer, crash reports and setup are left in turn, which ends on the choose step.
  for (int i = 0; i < 3; ++i) model.advance();
  ASSERT_EQ(model.currentStep(), Step::choose);
  EXPECT_FALSE(model.selected());
  model.advance();
  EXPECT_EQ(model.currentStep(), Step::choose);
  model.select(AppUseMode::avatarStudio);
  model.select(AppUseMode::avatarStudio);  // pressing the selected card keeps it
  EXPECT_EQ(model.selected(), AppUseMode::avatarStudio);
  model.advance();
  EXPECT_EQ(model.currentStep(), Step::configure);
}

// Finishing Face Link with iFacialMocap: the protocol, then the mode and its companions with what the
// mode left keeps, then the callback, then the dismissal; the avatar destination is not written.
TEST(ModeWizardModel, FaceLinkIfacialFinishWritesInOrder) {
  WizardFixture f(acceptedStore("avatarStudio"));
  std::vector<std::string> events;
  // The callback notes the mode that is stored at the moment it runs. The text "stored faceLink"
  // in the expected events thus proves that the settings were written before the owner was told.
  ModeWizardModel model(*f.preferences, false, [&](AppUseMode mode) {
    events.push_back(std::string("finished ") + std::string(rawValue(mode)) + " stored " + f.preferences->useModeRaw.get());
  });
  model.dismiss = [&] { events.push_back("dismiss"); };
  model.show();
  model.select(AppUseMode::faceLink);
  model.advance();
  model.setDraftProtocol(TrackingOutputProtocol::iFacialMocapUDP);
  model.advance();
  // Empties the log, so the comparison below holds only what the finish writes.
  f.takeWrites();
  // On the done step, advancing means finishing.
  model.advance();
  EXPECT_EQ(f.takeWrites(), (std::vector<std::string>{
                                "output.protocol=\"ifacial\"", "app.useMode=\"faceLink\"",
                                "tracking.handTrackingEnabled=false", "vcam.captureEnabled=false",
                                "preview.visualizationMode=\"2D Overlay\"", "preview.showBlendshapePanel=true",
                                // What Dudadu Zivode was left with, for a switch back to it.
                                R"(app.modeChoices={"avatarStudio":{"handTracking":true,"sidePanel":true,"visualization":"Both"}})"}));
  EXPECT_EQ(events, (std::vector<std::string>{"finished faceLink stored faceLink", "dismiss"}));
  // The store did not have this key at the start either, so its absence shows that a Face Link
  // finish leaves the avatar destination alone.
  EXPECT_FALSE(f.domain->contains("avatar.videoDestination"));
}

// Finishing Dudadu Zivode with NDI over the default background: the destination and the capture
// switch derived from it, the transparent background and the switch again, then the mode and its
// companions, the switch last. Every write reaches the domain, also one of an unchanged value.
TEST(ModeWizardModel, AvatarNdiFinishWritesInOrder) {
  auto stored = acceptedStore("faceLink");
  // This is the view that Face Link is left with. It must turn up again in the saved choices at
  // the end of the expected writes.
  stored["preview.visualizationMode"] = "2D Overlay";
  WizardFixture f(stored);
  int finished = 0;
  ModeWizardModel model(*f.preferences, false, [&](AppUseMode) { ++finished; });
  model.show();
  model.select(AppUseMode::avatarStudio);
  model.advance();
  model.setDraftDestination(AvatarVideoDestination::ndi);
  model.advance();
  f.takeWrites();
  model.advance();
  // The saved Face Link entry holds "2D Overlay" although "Both" was written to the same setting
  // earlier in the list. The old values must therefore be read before the new mode replaces them;
  // reading them afterwards would save the avatar mode's own values under Face Link.
  EXPECT_EQ(f.takeWrites(), (std::vector<std::string>{
                                "avatar.videoDestination=\"ndi\"", "vcam.captureEnabled=false",
                                "avatar.backgroundMode=\"transparent\"", "vcam.captureEnabled=false",
                                "app.useMode=\"avatarStudio\"", "tracking.handTrackingEnabled=true",
                                "preview.showBlendshapePanel=false", "preview.visualizationMode=\"Both\"",
                                "vcam.captureEnabled=false",
                                R"(app.modeChoices={"faceLink":{"handTracking":true,"sidePanel":true,"visualization":"2D Overlay"}})"}));
  EXPECT_EQ(finished, 1);
  // The list above has no protocol entry, and the setting still reads "vts": finishing an avatar
  // mode does not write the protocol draft.
  EXPECT_EQ(f.domain->string("output.protocol"), "vts");
}

// NDI and frame sharing switch only a background the user never chose to transparent.
TEST(ModeWizardModel, FinishMakesTheBackgroundTransparentOnlyFromDefault) {
  struct Case {
    AvatarVideoDestination destination;
    const char* storedBackground;
    const char* expected;
  };
  const Case cases[] = {
      {AvatarVideoDestination::ndi, "default", "transparent"},
      {AvatarVideoDestination::syphon, "default", "transparent"},
      {AvatarVideoDestination::ndi, "bogus", "transparent"},  // read as default
      {AvatarVideoDestination::ndi, "color", "color"},
      {AvatarVideoDestination::syphon, "image", "image"},
      {AvatarVideoDestination::virtualCamera, "default", "default"},
      {AvatarVideoDestination::none, "default", "default"},
  };
  // Two things must hold together for the change: the destination is NDI or Syphon, and the stored
  // background reads as default. NDI with "default" gives "transparent", NDI with "color" keeps
  // "color", and the virtual camera keeps "default".
  for (const Case& c : cases) {
    auto stored = acceptedStore("avatarStudio");
    stored["avatar.backgroundMode"] = c.storedBackground;
    WizardFixture f(stored);
    ModeWizardModel model(*f.preferences, false, nullptr);
    model.show();
    model.setDraftDestination(c.destination);
    // Called straight from the first step. The finish works from the selection, which show took
    // from the store, and from the drafts, so the current page does not matter to it.
    model.finish();
    EXPECT_EQ(f.preferences->avatarBackgroundModeRaw.get(), c.expected) << c.storedBackground;
    EXPECT_EQ(f.preferences->avatarVideoDestinationRaw.get(), rawValue(c.destination));
  }
}

// An unknown destination such as "hologram" gives the virtual camera, and "ifacial_vmc" gives
// iFacialMocap over UDP. The page therefore opens with a usable choice whatever text is stored.
TEST(ModeWizardModel, UnrecognisedStoredValuesGiveDefaultDrafts) {
  auto stored = acceptedStore("faceLink");
  stored["avatar.videoDestination"] = "hologram";
  stored["output.protocol"] = "ifacial_vmc";
  WizardFixture f(stored);
  ModeWizardModel model(*f.preferences, false, nullptr);
  model.show();
  EXPECT_EQ(model.draftDestination(), AvatarVideoDestination::virtualCamera);
  EXPECT_EQ(model.draftProtocol(), TrackingOutputProtocol::iFacialMocapUDP);
}

// Without a selection there is no mode to store, so the finish must have no effect at all: no
// write, no finished callback and no dismissal. Dismissing here would close a first run with no
// mode chosen.
TEST(ModeWizardModel, FinishWithoutASelectionDoesNothing) {
  WizardFixture f(newUserStore());
  int finished = 0;
  ModeWizardModel model(*f.preferences, true, [&](AppUseMode) { ++finished; });
  Recorder recorder;
  recorder.attach(model);
  model.show();
  // Drops whatever showing the wizard may have written, so the check is about the finish alone.
  f.takeWrites();
  model.finish();
  EXPECT_TRUE(f.takeWrites().empty());
  EXPECT_EQ(finished, 0);
  EXPECT_TRUE(recorder.events.empty());
}

// Closing the sheet by a gesture is blocked for any one of three reasons: the disclaimer is not
// accepted, a first run has no valid stored mode, or the selection differs from the stored mode.
// The rows change one reason at a time where they can.
TEST(ModeWizardModel, InteractiveDismissalRule) {
  struct Case {
    bool accepted;
    const char* storedMode;
    bool isFirstRun;
    std::optional<AppUseMode> select;
    bool blocks;
  };
  const Case cases[] = {
      {false, "faceLink", false, AppUseMode::faceLink, true},        // acceptance missing
      {true, "", true, std::nullopt, true},                          // first run, no mode
      {true, "bogus", true, AppUseMode::faceLink, true},             // first run, invalid mode
      {true, "faceLink", false, std::nullopt, false},                // nothing to lose (no selection)
      {true, "faceLink", false, AppUseMode::faceLink, false},        // selection equals the stored mode
      {true, "faceLink", false, AppUseMode::avatarStudio, true},     // selection differs
      {true, "bogus", false, AppUseMode::avatarStudio, true},        // an invalid stored mode differs
  };
  for (const Case& c : cases) {
    WizardFixture f({{"onboarding.acceptedPrivateAPI", c.accepted}, {"app.useMode", c.storedMode},
                     {"preview.visualizationMode", "2D Overlay"}});
    ModeWizardModel model(*f.preferences, c.isFirstRun, nullptr);
    model.show();
    // A row without a selection makes none of its own, so the model keeps what it took from the
    // store.
    if (c.select) model.select(*c.select);
    EXPECT_EQ(model.blocksInteractiveDismiss(), c.blocks) << c.storedMode << " " << c.accepted << c.isFirstRun;
  }
}

// The pages passed here keep their choices as drafts, unlike the disclaimer and crash-report
// pages, which store on leaving. That is why a cancel has nothing to undo: it dismisses the sheet,
// and the finished callback stays silent.
TEST(ModeWizardModel, CancelAfterChoosingAnotherModeStoresNothing) {
  WizardFixture f(acceptedStore("faceLink"));
  int finished = 0;
  ModeWizardModel model(*f.preferences, false, [&](AppUseMode) { ++finished; });
  Recorder recorder;
  recorder.attach(model);
  model.show();
  f.takeWrites();
  model.select(AppUseMode::avatarStudio);
  model.advance();
  model.setDraftDestination(AvatarVideoDestination::ndi);
  model.advance();
  model.cancel();
  EXPECT_TRUE(f.takeWrites().empty());
  EXPECT_EQ(recorder.events, std::vector<std::string>{"dismiss"});
  EXPECT_EQ(finished, 0);
}

// The static function takes the mode being left first and the new mode second, and swapping them
// gives the other warning. The same mode on both sides gives an empty key.
TEST(ModeWizardModel, SwitchWarnings) {
  EXPECT_EQ(ModeWizardModel::switchWarningKey(AppUseMode::avatarStudio, AppUseMode::faceLink), "use_mode.warn.avatar_to_face_link");
  EXPECT_EQ(ModeWizardModel::switchWarningKey(AppUseMode::faceLink, AppUseMode::avatarStudio), "use_mode.warn.face_link_to_avatar");
  EXPECT_EQ(ModeWizardModel::switchWarningKey(AppUseMode::faceLink, AppUseMode::faceLink), "");
  struct Case {
    const char* storedMode;
    std::optional<AppUseMode> select;
    const char* warning;
  };
  // The model compares the stored mode with the selection. With an empty or unknown stored mode
  // there is nothing to switch away from, so those rows expect no warning whatever is selected.
  const Case cases[] = {{"avatarStudio", AppUseMode::faceLink, "use_mode.warn.avatar_to_face_link"},
                        {"faceLink", AppUseMode::avatarStudio, "use_mode.warn.face_link_to_avatar"},
                        {"faceLink", AppUseMode::faceLink, ""},
                        {"", AppUseMode::avatarStudio, ""},
                        {"", AppUseMode::faceLink, ""},
                        {"bogus", AppUseMode::faceLink, ""}};
  for (const Case& c : cases) {
    WizardFixture f({{"app.useMode", c.storedMode}, {"preview.visualizationMode", "2D Overlay"}});
    ModeWizardModel model(*f.preferences, true, nullptr);
    model.show();
    if (c.select) model.select(*c.select);
    EXPECT_EQ(model.configureWarningKey(), c.warning) << c.storedMode;
  }
}

TEST(ModeWizardModel, DoneBodyNamesTheSelectedMode) {
  WizardFixture f(acceptedStore("faceLink"));
  ModeWizardModel model(*f.preferences, false, nullptr);
  model.show();
  // Only the mode's name is searched for, which keeps the test independent of the wording and the
  // language around it. The text can be read on the first page because show has already taken the
  // selection from the store.
  EXPECT_NE(model.doneBody().find(displayName(AppUseMode::faceLink)), std::string::npos);
}

// With the face engine refused nothing tracks the face, so the last page says so (and why), never
// that the application is set up; the refusal that comes while the sheet is open counts too.
TEST(ModeWizardModel, TheDonePageDoesNotSaySetUpWhileTheFaceEngineIsRefused) {
  // The refusal concerns the folder /srv/shared, which lies above the library and is writable by
  // others, not the library file itself.
  const files::RefusedFile refused{"/srv/shared/kanvel/lib/kanvel/libkanvel-facekit.so",
                                   {files::LibraryRefusal::writableByOthers, {}, "/srv/shared"}};
  for (const char* language : {"en", "ja"}) {
    L10n::setOverrideLocale(std::string(language));
    WizardFixture f(acceptedStore("faceLink"));
    std::optional<files::RefusedFile> engine;
    ModeWizardPorts ports;
    // The port captures the variable by reference, so a later assignment to it is what the model
    // finds the next time it asks.
    ports.faceEngineRefusal = [&engine] { return engine; };
    ModeWizardModel model(*f.preferences, false, nullptr, ports);
    model.show();
    while (model.currentStep() != Step::done) model.advance();
    EXPECT_EQ(model.stepTitleKey(), "use_mode.wizard.done_title") << language;
    EXPECT_EQ(model.doneBody(), L10n::t("use_mode.wizard.done_body", displayName(AppUseMode::faceLink))) << language;
    EXPECT_FALSE(model.faceEngineRefusal()) << language;

    // Changes the answer while the done page is open. No step is taken after this, so title and
    // body must ask the port again at each reading and not keep the result from entering the page.
    engine = refused;
    EXPECT_EQ(model.stepTitleKey(), "use_mode.wizard.done_title_blocked") << language;
    EXPECT_NE(model.doneBody(), L10n::t("use_mode.wizard.done_body", displayName(AppUseMode::faceLink))) << language;
    // The blocked text differs from the normal one but must still name the chosen mode.
    EXPECT_NE(model.doneBody().find(displayName(AppUseMode::faceLink)), std::string::npos) << language;
    const auto text = model.faceEngineRefusal();
    ASSERT_TRUE(text) << language;
    EXPECT_NE(text->summary.find("libkanvel-facekit.so"), std::string::npos) << language;
    // A search from the end limited to position 0 can match only at the start of the text, so this
    // checks that the command begins with these words.
    EXPECT_EQ(text->command.rfind("chmod go-w", 0), 0u) << text->command;
  }
  L10n::setOverrideLocale(std::nullopt);
}

// The last page's title and mark follow what is known of the chosen output: while the camera
// service has not answered it is checking, neither "Ready" nor "installed" nor "not installed";
// without PipeWire it is not "Ready"; on PipeWire it is. Face Link has no output to wait for.
TEST(ModeWizardModel, TheDonePageIsReadyOnlyOnceTheCameraServiceSaysSo) {
  using Phase = VirtualCameraManager::ExtensionPhase;
  using Readiness = WizardReadinessSection::Readiness;
  WizardFixture f(acceptedStore("avatarStudio"));
  WizardOutputState outputs;  // nothing is known yet
  ModeWizardPorts ports;
  // Returns a copy of the current state at each call, so the stages below can change the variable
  // without building a new model.
  ports.outputs = [&outputs] { return outputs; };
  ModeWizardModel model(*f.preferences, false, nullptr, ports);
  model.show();
  while (model.currentStep() != Step::done) model.advance();
  struct Stage {
    const char* name;
    Phase phase;
    std::optional<CameraReach> reach;
    const char* title;
    Readiness mark;
    const char* text;
  };
  // The two reaches differ in their flags: 0 means nothing was published, while the other carries
  // the PipeWire flag. The first one leads to the attention title and the second to the ready
  // title.
  const CameraReach none = CameraReach::fromDescription(0, "not on PipeWire: no PipeWire daemon is running");
  const CameraReach pipeWire = CameraReach::fromDescription(cmio::kPublishedToPipeWire, "PipeWire node");
  const Stage stages[] = {
      {"first seconds", Phase::unknown, std::nullopt, "use_mode.wizard.done_title_checking", Readiness::checking,
       "use_mode.wizard.vcam_checking"},
      {"installed, not heard from", Phase::installed, std::nullopt, "use_mode.wizard.done_title_checking", Readiness::checking,
       "use_mode.wizard.vcam_checking"},
      {"no PipeWire", Phase::installed, none, "use_mode.wizard.done_title_attention", Readiness::attention, "banner.vcam.unseen"},
      {"on PipeWire", Phase::installed, pipeWire, "use_mode.wizard.done_title", Readiness::ready, "use_mode.wizard.vcam_ready"},
  };
  for (const Stage& stage : stages) {
    SCOPED_TRACE(stage.name);
    outputs.extensionPhase = stage.phase;
    outputs.cameraReach = stage.reach;
    // Keeps the fields consistent with each other: a known reach comes with a reply that describes
    // it, and an unknown reach with the default answer, as if the service had not been heard from.
    outputs.serviceAnswer = stage.reach ? CameraServiceAnswer{ServiceReply::described, stage.reach, ""} : CameraServiceAnswer{};
    // Visibility is worked out from the reach once the extension is installed. Before that it
    // stays unknown, so the first stage contains no hint of a camera state.
    outputs.cameraVisibility = stage.phase == Phase::installed ? visibilityOf(stage.reach) : CameraVisibility::unknown;
    EXPECT_EQ(model.stepTitleKey(), stage.title);
    EXPECT_EQ(model.doneHeader().mark, stage.mark);
    ASSERT_TRUE(model.readiness());
    EXPECT_EQ(model.readiness()->textKey, stage.text);
    EXPECT_EQ(model.readiness()->action, WizardReadinessSection::Action::none) << "nothing to install while it runs or is looked at";
  }

  // Two steps back lead from done through configure to choose, where the mode can be changed.
  model.back();
  model.back();
  model.select(AppUseMode::faceLink);
  model.advance();
  model.advance();
  // Gives the camera its worst state on purpose. With the avatar mode this would call for
  // attention, so the plain title below shows that Face Link ignores the outputs.
  outputs.cameraReach = none;
  outputs.cameraVisibility = CameraVisibility::unseen;
  EXPECT_EQ(model.readiness(), std::nullopt);
  EXPECT_EQ(model.stepTitleKey(), "use_mode.wizard.done_title");
}

// The done step re-reads the extension each time it is shown, for the virtual camera only.
TEST(ModeWizardModel, EnteringTheDoneStepRefreshesTheExtensionForTheVirtualCamera) {
  // The count moves only on entering the done step with the virtual camera as the output. It goes
  // to 1 on the first visit, stays at 1 for NDI, reaches 2 when the virtual camera is chosen
  // again, and stays at 2 for Face Link, although the virtual camera is still the drafted
  // destination.
  WizardFixture f(acceptedStore("avatarStudio"));
  int refreshes = 0;
  ModeWizardPorts ports;
  ports.refreshExtensionStatus = [&] { ++refreshes; };
  // The port that sets the extension up is left unset here, so the first visit also goes to the
  // refresh that this test counts.
  ModeWizardModel model(*f.preferences, false, nullptr, ports);
  model.show();
  model.advance();
  EXPECT_EQ(refreshes, 0);
  model.advance();
  EXPECT_EQ(refreshes, 1);
  model.back();
  model.setDraftDestination(AvatarVideoDestination::ndi);
  model.advance();
  EXPECT_EQ(refreshes, 1);
  model.back();
  model.setDraftDestination(AvatarVideoDestination::virtualCamera);
  model.advance();
  EXPECT_EQ(refreshes, 2);
  model.back();
  model.back();
  model.select(AppUseMode::faceLink);
  model.advance();
  model.advance();
  EXPECT_EQ(refreshes, 2);
}

// The setup step promises the camera service at the end of the wizard: the first visit of the done
// step for the virtual camera sets it up by itself (the button stays for a retry); later visits
// only re-read it, and other destinations leave it alone.
TEST(ModeWizardModel, TheDoneStepSetsTheCameraServiceUpOnItsFirstVisit) {
  WizardFixture f(acceptedStore("avatarStudio"));
  // Keeps each completion callback instead of calling it. The set-up stays open until the test
  // ends it, which makes the busy state visible, and the size of the list counts the set-ups
  // started.
  std::vector<std::function<void()>> setUps;
  int refreshes = 0;
  ModeWizardPorts ports;
  ports.ensureExtensionReady = [&](std::function<void()> done) { setUps.push_back(std::move(done)); };
  ports.refreshExtensionStatus = [&] { ++refreshes; };
  ModeWizardModel model(*f.preferences, false, nullptr, ports);
  model.show();
  // Visits the done step with NDI first, to show that such a visit does not use up the one
  // automatic set-up.
  model.setDraftDestination(AvatarVideoDestination::ndi);
  model.advance();
  model.advance();
  ASSERT_EQ(model.currentStep(), WizardStep::done);
  EXPECT_TRUE(setUps.empty()) << "NDI needs no camera service";
  model.back();
  model.setDraftDestination(AvatarVideoDestination::virtualCamera);
  model.advance();
  ASSERT_EQ(setUps.size(), 1u);
  EXPECT_TRUE(model.vcamBusy());
  EXPECT_EQ(refreshes, 0) << "the set-up reads the state itself";
  // Ends the set-up. The callback carries no result, so the busy state is cleared whether or not
  // the extension is ready.
  setUps.front()();
  EXPECT_FALSE(model.vcamBusy());
  model.back();
  // The second visit with the virtual camera takes the other path: one refresh and no new set-up.
  model.advance();
  EXPECT_EQ(setUps.size(), 1u) << "a failed set-up is retried by the button, not by every visit";
  EXPECT_EQ(refreshes, 1);
  // The button is not bound by the rule of the first visit and starts a second set-up.
  model.installExtension();
  EXPECT_EQ(setUps.size(), 2u);
}

TEST(ModeWizardModel, InstallIsBusyUntilItReturns) {
  WizardFixture f(acceptedStore("avatarStudio"));
  std::vector<std::function<void()>> pending;
  ModeWizardPorts ports;
  ports.ensureExtensionReady = [&](std::function<void()> done) { pending.push_back(std::move(done)); };
  ModeWizardModel model(*f.preferences, false, nullptr, ports);
  model.show();
  // Pressed on the first page: the install does not depend on the done step being shown.
  model.installExtension();
  EXPECT_TRUE(model.vcamBusy());
  model.installExtension();  // the button is greyed out; a second press starts nothing
  ASSERT_EQ(pending.size(), 1u);
  model.back();  // leaving the step does not end the install
  EXPECT_TRUE(model.vcamBusy());
  // Busy ends with this callback and not with a change of page, so a port that failed to call it
  // would leave the button disabled.
  pending.front()();
  EXPECT_FALSE(model.vcamBusy());
}

TEST(ModeWizardModel, LateAnswersAfterTheWizardIsGoneAreIgnored) {
  WizardFixture f(acceptedStore("avatarStudio"));
  // Both callbacks are kept outside the inner block, so they still exist after the model has been
  // destroyed at its end.
  std::function<void()> installDone;
  std::function<void(bool)> cameraAnswer;
  ModeWizardPorts ports;
  ports.ensureExtensionReady = [&](std::function<void()> done) { installDone = std::move(done); };
  // This state makes the model ask through the request port. With denied or restricted it would
  // open the privacy settings instead, and there would be no answer to keep.
  ports.cameraAccess = [] { return CameraAccessState::notDetermined; };
  ports.requestCameraAccess = [&](std::function<void(bool)> answer) { cameraAnswer = std::move(answer); };
  {
    ModeWizardModel model(*f.preferences, false, nullptr, ports);
    model.installExtension();
    model.requestCameraAccess();
  }
  // No expectation follows. Both calls just have to return without using the model that created
  // the callbacks, since its memory is no longer valid.
  installDone();
  cameraAnswer(true);
}

// The button does one of three things. It asks the system when access is not yet determined, opens
// the privacy settings when access is denied or restricted, because asking again would show no
// prompt, and does nothing when access is already granted.
TEST(ModeWizardModel, CameraAccessRequestFollowsTheAnswer) {
  struct Case {
    CameraAccessState initial;
    std::optional<bool> answer;  // none: no request is made
    CameraAccessState after;
    int settingsOpened;
  };
  const Case cases[] = {
      {CameraAccessState::notDetermined, true, CameraAccessState::authorized, 0},
      {CameraAccessState::notDetermined, false, CameraAccessState::denied, 0},
      {CameraAccessState::denied, std::nullopt, CameraAccessState::denied, 1},
      {CameraAccessState::restricted, std::nullopt, CameraAccessState::restricted, 1},
      {CameraAccessState::authorized, std::nullopt, CameraAccessState::authorized, 0},
  };
  for (const Case& c : cases) {
    WizardFixture f(newUserStore());
    int requests = 0;
    int opened = 0;
    ModeWizardPorts ports;
    // Reports the initial state for good, so a changed state after the request can come only from
    // the answer passed to the callback.
    ports.cameraAccess = [&] { return c.initial; };
    ports.requestCameraAccess = [&](std::function<void(bool)> answer) {
      ++requests;
      if (c.answer) answer(*c.answer);
    };
    ports.openCameraPrivacySettings = [&] { ++opened; };
    ModeWizardModel model(*f.preferences, true, nullptr, ports);
    model.show();
    model.requestCameraAccess();
    EXPECT_EQ(model.cameraAuth(), c.after);
    EXPECT_EQ(requests, c.answer ? 1 : 0);
    EXPECT_EQ(opened, c.settingsOpened);
  }
}

// Without a prompt or a privacy page (Linux: device permissions) the camera button looks again in
// every state but authorized, and entering the setup step looks again as well. A look that finds
// the same still changes the page, which then says it looked again; a second such look does not.
TEST(ModeWizardModel, WithoutAPromptTheCameraButtonLooksAgain) {
  using S = CameraAccessState;
  // The pairs give the state that the page shows and the state that the next look finds, including
  // pairs where both are the same.
  const struct {
    S shown, now;
    bool notifies;
  } cases[] = {
      {S::denied, S::authorized, true},          // the user got the video group
      {S::restricted, S::authorized, true},
      {S::notDetermined, S::authorized, true},   // a camera was plugged in
      {S::notDetermined, S::notDetermined, true},  // still no camera: not "denied", and said so
      {S::denied, S::denied, true},
      {S::denied, S::notDetermined, true},       // the camera was unplugged
  };
  for (const auto& c : cases) {
    WizardFixture f(newUserStore());
    S access = c.shown;
    int reads = 0;
    ModeWizardPorts ports;
    // Counts the reads, so the test can tell a fresh look from a remembered state. Neither a
    // request port nor a settings port is set, and this is what turns the button into a second
    // look.
    ports.cameraAccess = [&] {
      ++reads;
      return access;
    };
    ModeWizardModel model(*f.preferences, true, nullptr, ports);
    model.show();
    ASSERT_EQ(model.cameraAuth(), c.shown);
    int changes = 0;
    // Connected after show, so the changes that showing causes are not counted. The scoped
    // connection ends before the counter it refers to goes away.
    ScopedConnection counting = model.signalChanged.connect([&] { ++changes; });
    access = c.now;
    const int readsBefore = reads;
    model.requestCameraAccess();
    EXPECT_EQ(reads, readsBefore + 1) << static_cast<int>(c.shown);
    EXPECT_EQ(model.cameraAuth(), c.now) << static_cast<int>(c.shown) << " -> " << static_cast<int>(c.now);
    // For denied followed by denied, the first press changes nothing but the note that the page
    // looked again, and that alone gives one notification. The second press finds both state and
    // note unchanged, so the count stays at 1.
    EXPECT_EQ(changes, c.notifies ? 1 : 0) << static_cast<int>(c.shown) << " -> " << static_cast<int>(c.now);
    EXPECT_TRUE(model.cameraLookedAgain());
    model.requestCameraAccess();
    if (c.now != S::authorized) {
      EXPECT_EQ(changes, c.notifies ? 1 : 0) << "a second look that finds the same changes nothing";
    }
  }
}

TEST(ModeWizardModel, EnteringTheSetupStepLooksAtCameraAccessAgain) {
  WizardFixture f(newUserStore());
  CameraAccessState access = CameraAccessState::denied;
  ModeWizardPorts ports;
  ports.cameraAccess = [&] { return access; };
  ModeWizardModel model(*f.preferences, true, nullptr, ports);
  model.show();
  model.setAcceptedDisclaimer(true);
  model.advance();  // crash reports
  // Changed while the crash-report page is open, after show has read the old state. The new value
  // can reach the model only through a look on entering the setup step.
  access = CameraAccessState::authorized;
  model.advance();
  ASSERT_EQ(model.currentStep(), WizardStep::setup);
  EXPECT_EQ(model.cameraAuth(), CameraAccessState::authorized);
  model.advance();  // choose
  access = CameraAccessState::denied;
  // Coming back from the choose step enters the setup step too, so the look must be tied to
  // entering the page and not to moving forward.
  model.back();
  EXPECT_EQ(model.cameraAuth(), CameraAccessState::denied);
}

TEST(ModeWizardModel, ShowingRefreshesNdiAvailabilityOnce) {
  WizardFixture f(acceptedStore("avatarStudio"));
  int refreshes = 0;
  ModeWizardPorts ports;
  ports.refreshNDIAvailability = [&] { ++refreshes; };
  ModeWizardModel model(*f.preferences, false, nullptr, ports);
  // Building the model must not look for the NDI runtime yet; showing it does so, once.
  EXPECT_EQ(refreshes, 0);
  model.show();
  EXPECT_EQ(refreshes, 1);
}
