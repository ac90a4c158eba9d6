/*
 * Checks how plain status values become the texts, colours and buttons of the status bar, with no
 * widget involved. A test takes the inputs of one helper, changes the few fields it is about,
 * passes them to presentStatusBar and compares the view it returns. Most expected texts are looked
 * up by key in the same translations, so what is pinned is the choice of sentence and its
 * arguments, not the wording. The language is a global override and has to be set before either
 * side of a comparison is built.
 */
#include "settings/L10n.h"
#include "shell/StatusBarPresenter.h"
#include "tracking/camera/CameraStatusText.h"

#include <gtest/gtest.h>

using namespace kanvel;

namespace {

// Inputs for the Face Link mode with the given protocol. All three endpoints are filled in and
// differ from each other, so a chip that took the wrong one shows it in its text. Fields not named
// here keep their defaults, and no camera device is set.
StatusBarInputs faceLink(std::string protocol) {
  StatusBarInputs in;
  in.useModeRaw = "faceLink";
  in.outputProtocolRaw = std::move(protocol);
  in.vtsEndpoint = "127.0.0.1:8001";
  in.ifacialEndpoint = "255.255.255.255:49983";
  in.vmcEndpoint = "127.0.0.1:39539";
  in.cameraStatusMessage = "Camera idle";
  return in;
}

}  // namespace

TEST(StatusBarPresenter, VTubeStudioLabelColourAndControlFollowTheStatus) {
  L10n::setOverrideLocale("en");
  using K = VTubeStudioStatusKind;
  struct Case {
    K status;
    bool preferConnected;
    std::string label;
    StatusColor dot;
    std::string title;
    StatusColor tint;
    bool enabled;
    ProtocolAction action;
    // Used by the rows that stop at the action, so even a Disconnect button is expected to carry
    // the connect tooltip. Only the retrying row names its own.
    std::string tooltip = "help.vts.connect";
  };
  // The labels are translated while this table is built, which is why the locale is set first.
  // Read down the rows: the dot is green only when authenticated, the two states in progress have
  // a disabled button with no action, and an error offers to connect again. The preference to be
  // connected is what separates the two disconnected rows, adding the endpoint to the label.
  const Case cases[] = {
      {K::disconnected, false, L10n::t("output.vts.off"), StatusColor::gray, "button.vts.connect", StatusColor::accent, true, ProtocolAction::connectVTS},
      {K::disconnected, true, L10n::t("output.vts.off_endpoint", "127.0.0.1:8001"), StatusColor::gray, "button.vts.connect", StatusColor::accent, true, ProtocolAction::connectVTS},
      {K::connecting, true, L10n::t("output.vts.connecting", "127.0.0.1:8001"), StatusColor::gray, "button.vts.disconnect", StatusColor::danger, false, ProtocolAction::none},
      {K::waitingForPermission, true, L10n::t("output.vts.waiting"), StatusColor::gray, "button.vts.disconnect", StatusColor::danger, false, ProtocolAction::none},
      {K::authenticated, true, L10n::t("output.vts.connected", "127.0.0.1:8001"), StatusColor::success, "button.vts.disconnect", StatusColor::danger, true, ProtocolAction::disconnectVTS},
      {K::error, true, L10n::t("output.vts.error"), StatusColor::gray, "button.vts.connect", StatusColor::accent, true, ProtocolAction::connectVTS},
      // Trying again by itself: the chip counts down, and the button stops the tries instead of offering to connect.
      {K::retrying, true, L10n::t("vts.chip.retrying", int64_t{12}), StatusColor::gray, "vts.button.stop_retrying", StatusColor::danger, true,
       ProtocolAction::disconnectVTS, "vts.help.stop_retrying"},
  };
  for (const Case& c : cases) {
    StatusBarInputs in = faceLink("vts");
    in.vtsStatus = c.status;
    in.vtsPreferConnected = c.preferConnected;
    // Given to every row, although only the retrying label shows it: the other states must ignore
    // a countdown that is still set.
    in.vtsRetryIn = 12;
    const StatusBarView view = presentStatusBar(in);
    SCOPED_TRACE(c.label);
    // Both are optional, and the lines below dereference them. ASSERT ends the test here instead
    // of reading an empty one.
    ASSERT_TRUE(view.output && view.control);
    EXPECT_EQ(view.output->text, c.label);
    EXPECT_EQ(view.output->dot, c.dot);
    EXPECT_EQ(*view.control, (ProtocolControl{c.title, c.tooltip, c.tint, c.enabled, c.action}));
  }
}

TEST(StatusBarPresenter, SendersShowTheirEndpointOnlyWhileSending) {
  L10n::setOverrideLocale("en");
  struct Case {
    std::string protocol;
    bool sending;
    std::string label;
    std::string title;
    ProtocolAction action;
  };
  // For each protocol the action is the same in both states, since it is a toggle; the title, the
  // tint and the dot tell starting from stopping.
  const Case cases[] = {
      {"ifacial", true, L10n::t("output.ifacial.on", "255.255.255.255:49983"), "button.udp.stop", ProtocolAction::toggleIFacialMocap},
      {"ifacial", false, L10n::t("output.ifacial.off"), "button.udp.start", ProtocolAction::toggleIFacialMocap},
      {"vmc", true, L10n::t("output.vmc.on", "127.0.0.1:39539"), "button.vmc.stop", ProtocolAction::toggleVMC},
      {"vmc", false, L10n::t("output.vmc.off"), "button.vmc.start", ProtocolAction::toggleVMC},
  };
  for (const Case& c : cases) {
    StatusBarInputs in = faceLink(c.protocol);
    // Both senders get the same state, so it is the chosen protocol, not which sender happens to
    // run, that has to pick the chip.
    in.ifacialSending = in.vmcSending = c.sending;
    // The VTube Studio client's state never leaks into another protocol's chip.
    in.vtsStatus = VTubeStudioStatusKind::authenticated;
    const StatusBarView view = presentStatusBar(in);
    SCOPED_TRACE(c.label);
    EXPECT_EQ(view.output->text, c.label);
    EXPECT_EQ(view.output->dot, c.sending ? StatusColor::success : StatusColor::gray);
    EXPECT_EQ(view.control->titleKey, c.title);
    EXPECT_EQ(view.control->tint, c.sending ? StatusColor::danger : StatusColor::accent);
    EXPECT_EQ(view.control->action, c.action);
  }
}

// Without a face engine a running output sends only the rest pose: the chip says that no face is
// tracked and is no longer green; a stopped output reads as before.
TEST(StatusBarPresenter, ARunningOutputWithoutAFaceEngineSaysNoFaceIsTracked) {
  for (const char* language : {"en", "ja"}) {
    L10n::setOverrideLocale(std::string(language));
    struct Case {
      std::string protocol;
      bool running;
    };
    for (const Case& c : {Case{"vmc", true}, Case{"ifacial", true}, Case{"vts", true}, Case{"vmc", false}, Case{"vts", false}}) {
      StatusBarInputs in = faceLink(c.protocol);
      in.vmcSending = in.ifacialSending = c.running;
      in.vtsStatus = c.running ? VTubeStudioStatusKind::authenticated : VTubeStudioStatusKind::disconnected;
      // Taken from the same inputs before the engine is switched off, so any difference between
      // the two chips comes from that one field.
      const OutputChip before = *presentStatusBar(in).output;
      in.faceEngineOff = true;
      const OutputChip chip = *presentStatusBar(in).output;
      SCOPED_TRACE(std::string(language) + " " + c.protocol + (c.running ? " running" : " stopped"));
      if (!c.running) {
        // The whole chip is compared, parts and colour included: a stopped output must not change
        // at all.
        EXPECT_EQ(chip, before);
        continue;
      }
      EXPECT_EQ(chip.dot, StatusColor::warning);
      // rfind with position 0 can match only at the start, so it returns 0 for a prefix and npos
      // otherwise. The usual text, endpoint included, must come first and the note about the face
      // after it.
      EXPECT_EQ(chip.text.rfind(before.text, 0), 0u) << chip.text;
      EXPECT_NE(chip.text.find(L10n::t("output.no_face_tracked")), std::string::npos) << chip.text;
      ASSERT_FALSE(chip.parts.empty());
      // The note is the last part and must be one that keeps its full width, or a narrow bar could
      // shorten the very thing it was added to say.
      EXPECT_TRUE(chip.parts.back().keeps) << "the note is what the performer must read";
    }
  }
  L10n::setOverrideLocale(std::nullopt);
}

// The camera keeps its status in fixed English; the chip reads it in the interface's language (a
// platform's own words stay as they are).
TEST(StatusBarPresenter, TheCameraChipReadsTheCamerasStatusInTheInterfacesLanguage) {
  std::vector<std::string> statuses;
  // Goes through the camera's own table of statuses, so a status added there is tested without a
  // change here.
  for (const auto& [english, key] : cameraStatusKeys()) statuses.emplace_back(english);
  // A status put together from several pieces, not one fixed sentence: its leading word has to be
  // translated with the clip's name and size around it.
  statuses.push_back("Camera \u00B7 Sample clip \u00B7 720\u00D7528");
  for (const std::string& status : statuses) {
    StatusBarInputs in = faceLink("vmc");
    in.cameraStatusMessage = status;
    L10n::setOverrideLocale("ja");
    const std::string japanese = presentStatusBar(in).camera.text;
    L10n::setOverrideLocale("en");
    const std::string english = presentStatusBar(in).camera.text;
    // Three ways to fall short: the English status passed straight through, both languages giving
    // the same text, or a translation that still has the word "Camera" in it.
    EXPECT_NE(japanese, status) << status;
    EXPECT_NE(japanese, english) << status;
    EXPECT_EQ(japanese.find("Camera"), std::string::npos) << japanese;
  }
  StatusBarInputs in = faceLink("vmc");
  // A message from the platform matches no known status and must come out unchanged.
  in.cameraStatusMessage = "v4l2src0: Device is busy";
  EXPECT_EQ(presentStatusBar(in).camera.text, "v4l2src0: Device is busy");
  L10n::setOverrideLocale(std::nullopt);
}

TEST(StatusBarPresenter, UseModeDecidesWhichChipsAndRatesAreShown) {
  L10n::setOverrideLocale("en");
  struct Case {
    std::string useMode;
    std::string visualization;
    bool avatarStudio;
    bool rendersFps;
  };
  // The render rate is tied to the 3D view in Avatar Studio: "2D Overlay" hides it, while an
  // unknown value such as "garbage" counts as 3D and shows it. In Face Link the visualization
  // makes no difference.
  const Case cases[] = {
      {"", "Both", false, false},                 // not chosen yet counts as Face Link
      {"faceLink", "SampleHead 3D", false, false},
      {"AvatarStudio", "Both", false, false},     // exact match only
      {"avatarStudio", "2D Overlay", true, false},
      {"avatarStudio", "SampleHead 3D", true, true},
      {"avatarStudio", "garbage", true, true},
  };
  for (const Case& c : cases) {
    StatusBarInputs in = faceLink("vts");
    in.useModeRaw = c.useMode;
    in.visualizationModeRaw = c.visualization;
    const StatusBarView view = presentStatusBar(in);
    SCOPED_TRACE(c.useMode + "/" + c.visualization);
    EXPECT_EQ(view.useModeText, L10n::t(c.avatarStudio ? "use_mode.avatar_studio" : "use_mode.face_link"));
    // The avatar chip and the protocol's chip with its button exclude each other: exactly one side
    // is present in each mode, so code reading the view has to test before it dereferences.
    EXPECT_EQ(view.avatarOutput.has_value(), c.avatarStudio);
    EXPECT_EQ(view.output.has_value(), !c.avatarStudio);
    EXPECT_EQ(view.control.has_value(), !c.avatarStudio);
    EXPECT_EQ(view.showsVrmRenderFps, c.rendersFps);
  }
}

TEST(StatusBarPresenter, AvatarOutputChipShowsTheStoredDestination) {
  L10n::setOverrideLocale("en");
  // The last two rows are the fallback: an empty value and one in the wrong case both read as the
  // virtual camera. "NDI" is not "ndi", as the match is exact.
  const std::pair<std::string, std::string> cases[] = {
      {"none", "avatar.destination.none"},       {"virtualCamera", "avatar.destination.virtual_camera"},
      {"ndi", "avatar.destination.ndi"},         {"syphon", "avatar.destination.syphon"},
      {"", "avatar.destination.virtual_camera"}, {"NDI", "avatar.destination.virtual_camera"},
  };
  for (const auto& [raw, key] : cases) {
    StatusBarInputs in = faceLink("vts");
    // The avatar chip exists only in this mode; without it the dereference below would read an
    // empty optional.
    in.useModeRaw = "avatarStudio";
    in.avatarDestinationRaw = raw;
    EXPECT_EQ(presentStatusBar(in).avatarOutput->text, L10n::t(key)) << raw;
  }
}

// One set of inputs is changed step by step. With no device name the chip shows the status
// message; once there is a name it shows name, size and how the camera was selected, and the idle
// message is gone. The height of 720 carries over into the last check.
TEST(StatusBarPresenter, CameraChipShowsDeviceFormatAndSelection) {
  L10n::setOverrideLocale("en");
  StatusBarInputs in = faceLink("vts");
  EXPECT_EQ(presentStatusBar(in).camera.text, "Camera idle");
  in.cameraDeviceName = "HD Webcam";
  in.cameraWidth = 1280;
  in.cameraHeight = 720;
  EXPECT_EQ(presentStatusBar(in).camera.text,
            "HD Webcam \u00B7 1280\u00D7720 \u00B7 " + L10n::t("settings.camera.selection_manual"));
  in.cameraSelectionManual = false;
  in.cameraWidth = 10000;  // no digit grouping
  EXPECT_EQ(presentStatusBar(in).camera.text,
            "HD Webcam \u00B7 10000\u00D7720 \u00B7 " + L10n::t("settings.camera.selection_automatic"));
}

// What a performer checks keeps its place when the bar runs short: the camera's name, and the host
// and port of the output, wherever the language puts them in the sentence. The rest may shorten.
TEST(StatusBarPresenter, ChipsKeepTheCameraNameAndTheEndpointWhole) {
  for (const char* language : {"en", "ja"}) {
    L10n::setOverrideLocale(std::string(language));
    SCOPED_TRACE(language);
    StatusBarInputs in = faceLink("vmc");
    in.cameraDeviceName = "Sample clip";
    in.cameraWidth = 1280;
    in.cameraHeight = 720;
    const StatusBarView camera = presentStatusBar(in);
    // The first part is the name and may not shorten; the second is everything after it. Joined
    // they must equal the chip's text, so that splitting it neither loses nor repeats a character.
    ASSERT_EQ(camera.camera.parts.size(), 2u);
    EXPECT_EQ(camera.camera.parts[0], (TextPart{"Sample clip", true}));
    EXPECT_FALSE(camera.camera.parts[1].keeps);
    EXPECT_EQ(camera.camera.parts[0].text + camera.camera.parts[1].text, camera.camera.text);

    const struct {
      std::string protocol;
      VTubeStudioStatusKind vts;
      std::string endpoint;
    } cases[] = {
        {"vmc", VTubeStudioStatusKind::disconnected, "127.0.0.1:39539"},
        {"ifacial", VTubeStudioStatusKind::disconnected, "255.255.255.255:49983"},
        {"vts", VTubeStudioStatusKind::authenticated, "127.0.0.1:8001"},
        {"vts", VTubeStudioStatusKind::connecting, "127.0.0.1:8001"},
    };
    for (const auto& c : cases) {
      StatusBarInputs out = faceLink(c.protocol);
      out.vmcSending = out.ifacialSending = true;
      out.vtsStatus = c.vts;
      const OutputChip chip = *presentStatusBar(out).output;
      std::string joined;
      int kept = 0;
      // Looks for the endpoint by its flag, not its position, because a language may put it
      // anywhere in the sentence. Exactly one part may keep its width, it must be the endpoint
      // alone, without neighbouring words or spaces, and all the parts in order must rebuild the
      // text.
      for (const TextPart& part : chip.parts) {
        joined += part.text;
        if (part.keeps) {
          ++kept;
          EXPECT_EQ(part.text, c.endpoint) << chip.text;
        }
      }
      EXPECT_EQ(kept, 1) << chip.text;
      EXPECT_EQ(joined, chip.text);
      EXPECT_GE(chip.parts.size(), 2u) << "the words around the endpoint may shorten: " << chip.text;
    }
    // A state alone: the protocol's name gives way, the state ("off", "error", "waiting…") keeps.
    const struct {
      std::string protocol;
      VTubeStudioStatusKind vts;
      const char* key;
    } states[] = {
        {"vmc", VTubeStudioStatusKind::disconnected, "output.vmc.off"},
        {"ifacial", VTubeStudioStatusKind::disconnected, "output.ifacial.off"},
        {"vts", VTubeStudioStatusKind::disconnected, "output.vts.off"},
        {"vts", VTubeStudioStatusKind::error, "output.vts.error"},
        {"vts", VTubeStudioStatusKind::waitingForPermission, "output.vts.waiting"},
    };
    for (const auto& c : states) {
      StatusBarInputs off = faceLink(c.protocol);
      off.vtsStatus = c.vts;
      const OutputChip chip = *presentStatusBar(off).output;
      const std::string whole = L10n::t(c.key);
      ASSERT_EQ(chip.parts.size(), 2u) << whole;
      EXPECT_FALSE(chip.parts[0].keeps) << whole;
      EXPECT_TRUE(chip.parts[1].keeps) << whole;
      EXPECT_EQ(chip.parts[0].text + chip.parts[1].text, whole);
      // The last occurrence of the state has to start where a suffix would: in a text of 9 bytes
      // with a state of 3, at 6. Sizes and positions are both in bytes, so this holds for Japanese
      // as well.
      EXPECT_EQ(whole.rfind(chip.parts[1].text), whole.size() - chip.parts[1].text.size()) << "the state ends the text";
    }
  }
  L10n::setOverrideLocale(std::string("en"));
}
