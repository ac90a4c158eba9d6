/*
 * Drives the coordinator that sits between the app's settings and the avatar web page, with fakes
 * on both sides, and compares the exact script text it sends. The fixture wires it to a recording
 * page port, a clock moved by hand, a temporary folder and callbacks that store what they receive.
 * Tests push settings in through update or syncOptions and page reports through message or
 * handleMessage, then read the port's calls and the stored reports. Much hangs on the bridge
 * state: before it is ready sizes go out but settings wait, at readiness the settings are
 * replayed, and afterwards changes are sent.
 */
#include "stage/web/VRMWebCoordinator.h"

#include "platform/time/FakeClock.h"
#include "stage/VRMExpressionCapability.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

using namespace kanvel;
using kanvel::testing::TempDir;

namespace {

// The guard in front makes a call do nothing, without an error, while the page has not defined its
// object. A call sent too early is therefore lost silently, which is why readiness has to send
// things again.
constexpr const char* kPrefix = "window.OculetVRM && window.OculetVRM.";

// Gives the whole script for one call: js("resetFront()") is "window.OculetVRM &&
// window.OculetVRM.resetFront();". Comparisons are on this text, so argument spacing and JSON key
// order count.
std::string js(const std::string& call) { return kPrefix + call + ";"; }

// The page as the coordinator sees it: every script text in order, and the answers it should give.
struct RecordingPort : VRMPagePort {
  std::vector<std::string> calls;
  std::vector<std::pair<std::string, std::function<void(PageValue)>>> pendingValues;
  // Runs before the script is added to calls, so a test can look at the coordinator's state at the
  // very moment the page would run the script.
  std::function<void(const std::string&)> onEvaluate;

  void evaluate(const std::string& script) override {
    if (onEvaluate) onEvaluate(script);
    calls.push_back(script);
  }
  // Scripts that want a value are kept apart from calls and stay unanswered until answer runs, so
  // a test decides when the page replies and a probe doesn't disturb an exact comparison of calls.
  void evaluateForValue(const std::string& script, std::function<void(PageValue)> done) override {
    pendingValues.emplace_back(script, std::move(done));
  }
  // Gives the same value to whatever is waiting. The list is moved out first because a callback
  // may ask the page again, which would append to the vector being walked; such a new question
  // waits for the next answer.
  void answer(PageValue value) {
    auto pending = std::move(pendingValues);
    pendingValues.clear();
    for (auto& [script, done] : pending) done(value);
  }
  // Matches the start of the call alone: rfind with position 0 can't find the text further in.
  // "setMirror(" thus counts calls with either argument, while "setMirror(false)" counts one of
  // them.
  int count(const std::string& prefix) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& call) {
      return call.rfind(kPrefix + prefix, 0) == 0;
    }));
  }
};

// One frame from either ingest path. A JPEG arrives without size or orientation, so its width,
// height and flip stay at 0, 0 and false, and jpeg tells the two kinds apart.
struct IngestedFrame {
  std::vector<uint8_t> bytes;
  int64_t width = 0;
  int64_t height = 0;
  bool flip = false;
  bool jpeg = false;
  bool operator==(const IngestedFrame&) const = default;
};

struct CoordinatorFixture : ::testing::Test {
  TempDir folder;
  time::FakeClock clock;
  RecordingPort port;
  std::vector<IngestedFrame> frames;
  // Where each RGBA frame's bytes lay when they reached the routing.
  std::vector<const uint8_t*> frameStorage;
  // The routing's hold on the coordinator's capture switch. Tests call it to play a route change,
  // and it turns empty once the owner that bound it unbinds.
  std::function<void(bool, int64_t, int64_t, int64_t)> captureSwitch;
  const void* captureOwner = nullptr;
  std::optional<nlohmann::json> writtenDump;
  std::vector<Result<std::filesystem::path, RendererDumpError>> dumps;
  std::vector<std::tuple<bool, std::vector<std::string>, bool>> expressionReports;
  std::vector<std::string> declined;
  std::vector<std::pair<std::string, std::string>> accepted;
  std::vector<VRMLicensePrompt> prompts;
  // Answers are kept rather than given at once, so a test can reply late, twice, or after the
  // question has been overtaken.
  std::vector<std::function<void(bool)>> decisions;
  std::set<std::string> acceptedHashes;
  std::unique_ptr<VRMWebCoordinator> coordinator;

  // Leaves the coordinator attached with default settings but without a bridge; a test that needs
  // one calls bridgeUp, or modelUp after it for a loaded model.
  void SetUp() override {
    VRMFrameRouting routing;
    routing.ingestRGBA = [this](FrameBytes bytes, int64_t w, int64_t h, bool flip) {
      // The address is noted before the next line copies the bytes. It may dangle after this call,
      // so it is good for comparing and must not be read through.
      frameStorage.push_back(bytes->data());
      frames.push_back({std::vector<uint8_t>(bytes->data(), bytes->data() + bytes->size()), w, h, flip, false});
    };
    routing.ingestJPEG = [this](std::vector<uint8_t> bytes) { frames.push_back({std::move(bytes), 0, 0, false, true}); };
    // Like the video routing: the switch is called at once with the current route.
    routing.bindCaptureControl = [this](const void* owner, std::function<void(bool, int64_t, int64_t, int64_t)> s) {
      captureOwner = owner;
      captureSwitch = std::move(s);
      captureSwitch(true, 30, 1920, 1080);
    };
    routing.unbindCaptureControl = [this](const void* owner) {
      // An unbind from another owner is ignored, so a replaced owner that leaves late can't take
      // away the switch of the one that followed it.
      if (owner == captureOwner) captureSwitch = nullptr;
    };
    auto handler = std::make_unique<BundleSchemeHandler>(folder.path(), nullptr, nullptr, nullptr);
    // Stands for the lookup of bundle paths. A path without a file gives nullopt, which the
    // consent test uses to get a prompt with an empty hash.
    auto resolve = [this](std::string_view path) -> std::optional<std::filesystem::path> {
      const auto file = folder.path() / std::string(path);
      if (std::filesystem::exists(file)) return file;
      return std::nullopt;
    };
    coordinator = std::make_unique<VRMWebCoordinator>(clock, std::move(handler), resolve, routing,
                                                      [this](nlohmann::json dump) {
                                                        // This writer keeps the JSON and succeeds each time,
                                                        // so an error found in dumps comes from the
                                                        // coordinator's own checks and not from writing.
                                                        writtenDump = dump;
                                                        return Result<std::filesystem::path, RendererDumpError>::success(
                                                            folder.path() / "dump");
                                                      });
    VRMWebCallbacks callbacks;
    callbacks.hasAcceptedVRMLicense = [this](const std::string& hash) { return acceptedHashes.count(hash) > 0; };
    callbacks.onVRMLicenseAccepted = [this](const std::string& hash, const std::string& path) {
      accepted.emplace_back(hash, path);
    };
    callbacks.onLicenseConsentNeeded = [this](const VRMLicensePrompt& prompt, std::function<void(bool)> decide) {
      prompts.push_back(prompt);
      decisions.push_back(std::move(decide));
    };
    callbacks.onVRMLicenseDeclined = [this](const std::string& path) { declined.push_back(path); };
    callbacks.onVRMExpressionsReady = [this](bool ready, const std::vector<std::string>& names, bool sync) {
      expressionReports.emplace_back(ready, names, sync);
    };
    callbacks.onDebugDumpFinished = [this](Result<std::filesystem::path, RendererDumpError> result) {
      dumps.push_back(std::move(result));
    };
    coordinator->setCallbacks(callbacks);
    coordinator->attach(&port, VRMWebSettings{});
  }

  // Sends a page message without raw pixels, the third field. Leaving out the body sends an empty
  // object, which is different from sending no body.
  void message(const std::string& name, std::optional<nlohmann::json> body = nlohmann::json::object()) {
    coordinator->handleMessage({name, std::move(body), std::nullopt});
  }
  // The bridge is up and the first update after it has sent the real rules.
  void bridgeUp() {
    // The bridge message sends the emotion rules switched off and the sync after it sends the real
    // ones. Both are cleared here so that tests see their own calls. The sync also makes default
    // settings the current ones, replacing what a test passed in before.
    message("vrmBridge");
    coordinator->syncOptions(VRMWebSettings{});
    port.calls.clear();
  }
  void modelUp() {
    // A report without a path counts for the model that is current, so this works whichever model
    // the test has asked for.
    message("vrmReady", nlohmann::json{{"ready", true}});
    port.calls.clear();
  }
  void writeFile(const std::string& relative, const std::string& contents) {
    std::filesystem::create_directories((folder.path() / relative).parent_path());
    // Binary mode keeps the bytes as given on each platform, which the content hash depends on.
    std::ofstream(folder.path() / relative, std::ios::binary) << contents;
  }
};

TEST_F(CoordinatorFixture, BeforeTheBridgeOnlySizesGoOutAndReadinessSendsEachSettingOnceInOrder) {
  VRMWebSettings settings;
  settings.mirrored = false;
  settings.modelPath = "user/current.vrm";
  settings.emotionPatternsJSON = R"({"enabled":true,"rules":[{"id":"a"}]})";
  // The settings are taken in here but held back; just the size reaches the page, as it needs no
  // bridge.
  coordinator->update({settings, {}, {}}, 800, 600);
  coordinator->syncOptions(settings);
  EXPECT_EQ(port.calls, (std::vector<std::string>{js("resize(800, 600)")}));
  port.calls.clear();

  message("vrmBridge");
  const std::string options =
      R"({"appVersion":"0.1.0","buildNumber":"1","limbEntryPercent":100.0,"limbReturnPercent":100.0,)"
      R"("poseShoulderUpDown":true,"poseTorsoEnabled":true,"poseWristSource":"pose","smoothingStrength":0.15})";
  // The size is repeated since the first one may have met a page without its object. The rules go
  // out disabled and empty although the settings hold rule "a"; the sync further down sends the
  // real ones. The option keys come in alphabetical order, while the capture object keeps the
  // order enabled, maxFps, width, height, so these texts can't be rearranged freely.
  EXPECT_EQ(port.calls, (std::vector<std::string>{
                            js("resize(800, 600)"),
                            js("setMirror(false)"),
                            js("loadModel('user/current.vrm', { force: true })"),
                            js("setOptions(" + options + ")"),
                            js(R"(setEmotionPatterns({"enabled":false,"rules":[]}))"),
                            js(R"(setBackground({"mode":"default"}))"),
                            js(R"(setVirtualCameraCapture({"enabled":true,"maxFps":30,"width":1920,"height":1080}))"),
                        }));
  port.calls.clear();
  coordinator->syncOptions(settings);
  EXPECT_EQ(port.calls, (std::vector<std::string>{js(R"(setEmotionPatterns({"enabled":true,"rules":[{"id":"a"}]}))")}));
  port.calls.clear();
  // Size and settings now equal what was last sent, so a repeated update must be silent.
  coordinator->update({settings, {}, {}}, 800, 600);
  EXPECT_TRUE(port.calls.empty()) << port.calls.front();
}

TEST_F(CoordinatorFixture, ASizeSentBeforeThePageDefinedItsObjectIsSentAgainWhenItBecomesReady) {
  // 1280.4 rounds down to 1280 and 719.5 up to 720. No bridge exists yet, so the guard in the
  // script may have swallowed this call on the real page.
  coordinator->resizeIfNeeded(1280.4, 719.5);
  ASSERT_EQ(port.calls, (std::vector<std::string>{js("resize(1280, 720)")}));
  port.calls.clear();
  coordinator->pageFinishedLoading();
  // A true answer to the probe is the second way to readiness beside the vrmBridge message, and it
  // replays in the same manner with the size first.
  port.answer({std::nullopt, nlohmann::json(true)});
  ASSERT_FALSE(port.calls.empty());
  EXPECT_EQ(port.calls.front(), js("resize(1280, 720)"));
  EXPECT_TRUE(coordinator->bridgeReady());
}

TEST_F(CoordinatorFixture, TheReadinessProbeCountsOnlyABooleanTrue) {
  // In turn: a plain false, a script error, the string "true" and no value whatsoever. Taking one
  // of them for readiness would send settings to a page that drops them.
  for (const PageValue& answer : {PageValue{std::nullopt, nlohmann::json(false)}, PageValue{"ReferenceError", {}},
                                  PageValue{std::nullopt, nlohmann::json("true")}, PageValue{}}) {
    coordinator->pageFinishedLoading();
    // Exactly one question may be waiting: the previous round's was removed by answer, and each
    // finished load asks anew even after a failed probe.
    ASSERT_EQ(port.pendingValues.size(), 1u);
    EXPECT_EQ(port.pendingValues.front().first, "!!(window.OculetVRM)");
    port.answer(answer);
    EXPECT_FALSE(coordinator->bridgeReady());
  }
  EXPECT_TRUE(port.calls.empty());
}

TEST_F(CoordinatorFixture, SizesAreRoundedAndSentOnlyOnChange) {
  struct Case {
    double width, height;
    std::optional<std::string> sent;
  };
  const Case cases[] = {
      {1.0, 500, std::nullopt},          // a point or less is no size
      {0.4, 0.4, std::nullopt},
      {640.2, 480.4, "resize(640, 480)"},
      {639.6, 479.5, std::nullopt},      // rounds to the size already sent
      {1024, 768, "resize(1024, 768)"},
      {640, 480, "resize(640, 480)"},    // back to an earlier size
  };
  // The rows share one coordinator, so their order matters: 640.2 x 480.4 is sent as 640 x 480,
  // and 639.6 x 479.5 rounds to that same pair and stays silent. The bridge is not up here, so
  // update has nothing but sizes to send.
  for (const auto& c : cases) {
    port.calls.clear();
    coordinator->update({VRMWebSettings{}, {}, {}}, c.width, c.height);
    if (c.sent) EXPECT_EQ(port.calls, (std::vector<std::string>{js(*c.sent)})) << c.width;
    else EXPECT_TRUE(port.calls.empty()) << c.width;
  }
}

TEST_F(CoordinatorFixture, ModelPathsAreEscapedAndANewEpochLoadsAgain) {
  bridgeUp();
  struct Case {
    std::string path;
    int64_t epoch;
    std::optional<std::string> sent;
  };
  // The first row is silent because bridgeUp has already loaded this default path at epoch 0. A
  // quote or backslash needs a backslash before it, or it would end or alter the JavaScript
  // string. The fourth row repeats the path with epoch 1, as when a new file is installed under
  // the old name, and must load again.
  const Case cases[] = {
      {"models/sample.vrm", 0, std::nullopt},
      {"user/it's.vrm", 0, R"(loadModel('user/it\'s.vrm', { force: true }))"},
      {R"(user/a\b.vrm)", 0, R"(loadModel('user/a\\b.vrm', { force: true }))"},
      {R"(user/a\b.vrm)", 1, R"(loadModel('user/a\\b.vrm', { force: true }))"},
      {R"(user/a\b.vrm)", 1, std::nullopt},
  };
  for (const auto& c : cases) {
    port.calls.clear();
    VRMWebSettings settings;
    settings.modelPath = c.path;
    settings.modelEpoch = c.epoch;
    coordinator->syncOptions(settings);
    if (c.sent) EXPECT_EQ(port.calls, (std::vector<std::string>{js(*c.sent)})) << c.path;
    else EXPECT_TRUE(port.calls.empty()) << c.path;
  }
}

TEST_F(CoordinatorFixture, BackgroundObjectsFollowTheMode) {
  bridgeUp();
  struct Case {
    AvatarBackgroundMode mode;
    std::optional<std::string> image;
    std::string sent;
  };
  // Each row's text differs from the one before, so each must send exactly one call. The default
  // mode stands last because bridgeUp has already sent it; as the first row it would send nothing.
  // The url appears in image mode alone, and an image mode without a path sends the bare mode.
  const Case cases[] = {
      {AvatarBackgroundMode::image, std::nullopt, R"({"mode":"image"})"},
      {AvatarBackgroundMode::image, "user/background.png", R"({"mode":"image","url":"oculet-vrm://bundle/user/background.png"})"},
      {AvatarBackgroundMode::color, "user/background.png", R"({"color":"#112233","mode":"color"})"},
      {AvatarBackgroundMode::transparent, "user/background.png", R"({"mode":"transparent"})"},
      {AvatarBackgroundMode::defaultBackground, "user/background.png", R"({"mode":"default"})"},
  };
  for (const auto& c : cases) {
    port.calls.clear();
    VRMWebSettings settings;
    settings.backgroundMode = c.mode;
    settings.backgroundColorHex = "#112233";
    settings.backgroundImagePath = c.image;
    coordinator->syncOptions(settings);
    EXPECT_EQ(port.calls, (std::vector<std::string>{js("setBackground(" + c.sent + ")")})) << c.sent;
  }
}

// Options and background are sent when their text changes, whatever else changed, and in full
// again once the page has reloaded.
TEST_F(CoordinatorFixture, OptionsAndBackgroundAreSentOnlyWhenTheirTextChanges) {
  bridgeUp();
  const auto optionsWith = [](const std::string& smoothing) {
    return js(R"(setOptions({"appVersion":"0.1.0","buildNumber":"1","limbEntryPercent":100.0,"limbReturnPercent":100.0,)"
              R"("poseShoulderUpDown":true,"poseTorsoEnabled":true,"poseWristSource":"pose","smoothingStrength":)" +
              smoothing + "})");
  };
  struct Step {
    std::function<void(VRMWebSettings&)> change;
    std::vector<std::string> sent;
  };
  // The changes pile up in one settings object. The colour from the first step stays unseen in
  // default mode and appears as "#000000" when the third step turns to colour mode. Going back to
  // 0.15 is sent again, since the comparison is with the last text sent and not with earlier ones.
  const Step steps[] = {
      {[](VRMWebSettings& s) { s.backgroundColorHex = "#000000"; }, {}},
      {[](VRMWebSettings& s) { s.backgroundImagePath = "user/background.png"; }, {}},
      {[](VRMWebSettings& s) { s.backgroundMode = AvatarBackgroundMode::color; }, {js(R"(setBackground({"color":"#000000","mode":"color"}))")}},
      {[](VRMWebSettings& s) { s.backgroundImagePath = std::nullopt; }, {}},
      {[](VRMWebSettings& s) { s.smoothingStrength = 0.5; }, {optionsWith("0.5")}},
      {[](VRMWebSettings&) {}, {}},
      {[](VRMWebSettings& s) { s.smoothingStrength = 0.15; }, {optionsWith("0.15")}},
      {[](VRMWebSettings& s) { s.backgroundMode = AvatarBackgroundMode::defaultBackground; }, {js(R"(setBackground({"mode":"default"}))")}},
  };
  VRMWebSettings settings;
  for (size_t i = 0; i < std::size(steps); ++i) {
    port.calls.clear();
    steps[i].change(settings);
    coordinator->syncOptions(settings);
    EXPECT_EQ(port.calls, steps[i].sent) << "step " << i;
  }
  port.calls.clear();
  // A second bridge message stands for a reload. What was sent to the old page no longer counts,
  // so both go out although neither text has changed.
  message("vrmBridge");
  EXPECT_EQ(port.count("setOptions"), 1) << "a reloaded page has no options";
  EXPECT_EQ(port.count("setBackground"), 1) << "a reloaded page has no background";
}

TEST_F(CoordinatorFixture, AFrontResetIsHonouredOnlyWhileTheModelIsReady) {
  bridgeUp();
  VRMWebSettings settings;
  settings.frontResetTick = 1;
  coordinator->syncOptions(settings);  // still loading: consumed without effect
  EXPECT_EQ(port.count("resetFront"), 0);
  modelUp();
  coordinator->syncOptions(settings);
  EXPECT_EQ(port.count("resetFront"), 0);
  // Tick 1 was used up during loading and stays without effect after the model is ready. Tick 2 is
  // a new value seen while ready, so it resets once, and the repeated sync with the same value
  // adds nothing.
  settings.frontResetTick = 2;
  coordinator->syncOptions(settings);
  coordinator->syncOptions(settings);
  EXPECT_EQ(port.calls, (std::vector<std::string>{js("resetFront()")}));
}

// The stage is built anew at a switch into Dudadu Zivode and at a language change, with the store's
// counters as they stand: a dump or front reset asked for before it existed was served by whoever saw
// it then, and one click gives one dump, never one more per new stage.
TEST_F(CoordinatorFixture, AStageBuiltAfterEarlierRequestsServesOnlyTheOnesMadeWhileItLives) {
  VRMWebSettings settings;
  settings.debugDumpTick = 3;
  settings.frontResetTick = 3;
  // Attaching with both ticks at 3 makes 3 the starting point, so the later syncs with 3 ask for
  // nothing. The fixture attached with default ticks, and this second attach has to replace them.
  coordinator->attach(&port, settings);
  message("vrmBridge");
  coordinator->syncOptions(settings);
  modelUp();
  coordinator->syncOptions(settings);
  EXPECT_TRUE(port.pendingValues.empty()) << "an earlier dump was written again";
  EXPECT_EQ(port.count("resetFront"), 0);

  settings.debugDumpTick = 4;
  coordinator->syncOptions(settings);
  coordinator->syncOptions(settings);
  ASSERT_EQ(port.pendingValues.size(), 1u);
  EXPECT_EQ(port.pendingValues.front().first, VRMWebCoordinator::kDebugDumpScript);
  // The page answers with a string that holds JSON text. The coordinator parses it, so the writer
  // gets an object and not the string.
  port.answer({std::nullopt, nlohmann::json(R"({"schema":1,"pngDataURL":"data:"})")});
  ASSERT_EQ(dumps.size(), 1u);
  ASSERT_TRUE(dumps.front().ok());
  EXPECT_EQ(writtenDump, (nlohmann::json{{"schema", 1}, {"pngDataURL", "data:"}}));
}

// A click while the page is still loading is written once the page can answer, and only once.
TEST_F(CoordinatorFixture, ADumpAskedForWhileThePageLoadsIsWrittenOnceItIsUp) {
  VRMWebSettings settings;
  settings.debugDumpTick = 1;
  // Unlike a front reset, a dump tick seen before the bridge is not used up: no script goes out
  // yet, but the first sync after the bridge asks for the dump.
  coordinator->syncOptions(settings);
  EXPECT_TRUE(port.pendingValues.empty());
  message("vrmBridge");
  coordinator->syncOptions(settings);
  coordinator->syncOptions(settings);
  ASSERT_EQ(port.pendingValues.size(), 1u);
  EXPECT_EQ(port.pendingValues.front().first, VRMWebCoordinator::kDebugDumpScript);
}

TEST_F(CoordinatorFixture, DebugDumpErrorsCarryTheirCodes) {
  // Without a page there is nobody to ask, so the error with code 1 comes at once and no answer is
  // awaited.
  coordinator->detach();
  coordinator->captureAndWriteDebugDump();
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_EQ(dumps.back().error(), (RendererDumpError{"kanvel.DebugDump", 1, "WebVRM is not available"}));

  coordinator->attach(&port, VRMWebSettings{});
  // Null, no value, JSON that is an array and text that isn't JSON end in the same error with code
  // 2. The bridge isn't up here, so a direct capture asks the page without waiting for it.
  for (const PageValue& answer : {PageValue{std::nullopt, nlohmann::json(nullptr)}, PageValue{},
                                  PageValue{std::nullopt, nlohmann::json("[1,2]")},
                                  PageValue{std::nullopt, nlohmann::json("not json")}}) {
    coordinator->captureAndWriteDebugDump();
    port.answer(answer);
    EXPECT_EQ(dumps.back().error(),
              (RendererDumpError{"kanvel.DebugDump", 2, "WebVRM dump returned empty (model not ready?)"}));
  }
  coordinator->captureAndWriteDebugDump();
  // When the script itself fails, the page's own message becomes the description instead of the
  // fixed text.
  port.answer({"TypeError: boom", std::nullopt});
  EXPECT_EQ(dumps.back().error().description, "TypeError: boom");
  // One without a page, four unusable answers and one script error: each request was reported
  // exactly once.
  EXPECT_EQ(dumps.size(), 6u);
}

TEST_F(CoordinatorFixture, FacesAreStoredInTheSchemeHandlerBeforeThePullAndAMirrorChangePushesAgain) {
  bridgeUp();
  modelUp();
  std::vector<bool> storedAtPull;
  // The pull script carries no face data; the page is told to fetch it from the scheme handler.
  // The data must therefore be stored before the script runs, which the hook checks at that
  // moment.
  port.onEvaluate = [&](const std::string& script) {
    if (script == VRMBridgePush::kPullTrackingCall) {
      storedAtPull.push_back(coordinator->schemeHandler().buffers().tracking() != nullptr);
    }
  };
  TrackingSnapshot face;
  face.tongueOut = 0.5f;
  coordinator->apply(face);
  // Moving the clock means the missing second push can't be put down to both calls falling in the
  // same instant; the equal face is the reason.
  clock.advance(time::Seconds(0.1));
  coordinator->apply(face);  // unchanged: not pushed
  EXPECT_EQ(storedAtPull, (std::vector<bool>{true}));

  VRMWebSettings settings;
  settings.mirrored = false;
  // The mirror setting changes what the page must show for the same face, so after this an
  // unchanged face has to be pushed once more.
  coordinator->syncOptions(settings);
  EXPECT_EQ(port.count("setMirror(false)"), 1);
  clock.advance(time::Seconds(0.1));
  coordinator->apply(face);
  EXPECT_EQ(storedAtPull.size(), 2u);
}

TEST_F(CoordinatorFixture, ReadyReportsReachTheCallbacks) {
  bridgeUp();
  // A missing "ready" counts as true. The same holds for the last message, whose body is a string
  // and is read like an empty object.
  message("vrmReady", nlohmann::json::object());
  EXPECT_TRUE(coordinator->modelReady());
  message("vrmReady", nlohmann::json{{"ready", false}, {"cancelled", true}});
  EXPECT_FALSE(coordinator->modelReady());
  // The 3 among the names is dropped and the rest of the list is kept. The perfect sync flag is
  // passed on as the page gave it, even though a CheekPuff name is present.
  message("vrmReady", nlohmann::json{{"ready", true}, {"expressions", {"happy", 3, "BlendShape.CheekPuff"}},
                                     {"perfectSyncSupported", false}});
  // A number serves as a boolean here, so 0 means not ready. Without "cancelled" it is no decline,
  // which leaves one entry in declined, empty because the cancelled report named no path.
  message("vrmReady", nlohmann::json{{"ready", 0}, {"path", "user/x.vrm"}});
  message("vrmReady", "not an object");
  using Report = std::tuple<bool, std::vector<std::string>, bool>;
  EXPECT_EQ(expressionReports, (std::vector<Report>{{true, {}, false},
                                                    {false, {}, false},
                                                    {true, {"happy", "BlendShape.CheekPuff"}, false},
                                                    {false, {}, false},
                                                    {true, {}, false}}));
  EXPECT_EQ(declined, (std::vector<std::string>{""}));
  EXPECT_TRUE(coordinator->modelReady());
}

// The page's loader threw and nobody was told: the stage stayed empty.
TEST_F(CoordinatorFixture, APageThatCannotLoadTheCurrentModelIsReportedWithItsReason) {
  std::vector<std::pair<std::string, std::string>> failures;
  std::vector<std::string> shown;
  // Starts from the callbacks already set and adds two, so the fixture's recorders stay connected.
  VRMWebCallbacks callbacks = coordinator->callbacks();
  callbacks.onVRMLoadFailed = [&](const std::string& path, const std::string& error) { failures.emplace_back(path, error); };
  callbacks.onVRMShown = [&](const std::string& path) { shown.push_back(path); };
  coordinator->setCallbacks(callbacks);
  bridgeUp();
  VRMWebSettings settings;
  settings.modelPath = "user/current.vrm";
  coordinator->syncOptions(settings);

  // Both reports name the sample that bridgeUp loaded, while user/current.vrm is wanted by now.
  // Without the path check the stage would announce the wrong model or blame the new one for an
  // old failure.
  message("vrmReady", nlohmann::json{{"ready", true}, {"path", "models/sample.vrm"}});
  message("vrmReady", nlohmann::json{{"ready", false}, {"path", "models/sample.vrm"}, {"error", "an older load"}});
  EXPECT_TRUE(failures.empty()) << "reports about a model no longer asked for are an older load's";
  EXPECT_TRUE(shown.empty());
  message("vrmReady", nlohmann::json{{"ready", false}, {"cancelled", true}, {"path", "user/current.vrm"}});
  EXPECT_TRUE(failures.empty()) << "a declined model is not a failed one";

  // These reports carry no load number, so the path alone decides. A failure doesn't close the
  // matter either: a later ready report for the same path is still announced as shown.
  message("vrmReady", nlohmann::json{{"ready", false}, {"path", "user/current.vrm"}, {"error", "Unexpected token"}});
  EXPECT_EQ(failures, (std::vector<std::pair<std::string, std::string>>{{"user/current.vrm", "Unexpected token"}}));
  EXPECT_FALSE(coordinator->modelReady());
  message("vrmReady", nlohmann::json{{"ready", true}, {"path", "user/current.vrm"}});
  EXPECT_EQ(shown, std::vector<std::string>{"user/current.vrm"});

  // The same path asked for again (another model installed): the page counts its loads, and the
  // first load's late report says nothing about the second.
  failures.clear();
  shown.clear();
  // The loads so far are the sample from the bridge (1), user/current.vrm (2) and this one (3).
  // The path is the same for the last two, so just the number tells the report of load 2 from that
  // of load 3.
  settings.modelEpoch += 1;
  coordinator->syncOptions(settings);  // the page's third load since the bridge
  message("vrmReady", nlohmann::json{{"ready", true}, {"path", "user/current.vrm"}, {"load", 2}});
  EXPECT_TRUE(shown.empty());
  message("vrmReady", nlohmann::json{{"ready", false}, {"path", "user/current.vrm"}, {"load", 3}, {"error", "bad"}});
  EXPECT_EQ(failures, (std::vector<std::pair<std::string, std::string>>{{"user/current.vrm", "bad"}}));
}

TEST_F(CoordinatorFixture, ConsentIsAskedOncePerPathAndAnAcceptedHashIsConfirmedWithoutAsking) {
  writeFile("user/a.vrm", "abc");
  bridgeUp();
  const nlohmann::json body{{"path", "user/a.vrm"}, {"meta", {{"name", "A"}}}};
  message("vrmMetaNeedConsent", body);
  // The page may repeat its question while the user is still deciding; a second prompt for the
  // same path must not open.
  message("vrmMetaNeedConsent", body);
  ASSERT_EQ(prompts.size(), 1u);
  // SHA-256 of the three bytes "abc" written to the file above, in lower-case hex. It shows that
  // the hash is taken over the file's content and not its path.
  const std::string abcHash = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(prompts[0].contentHash, abcHash);
  EXPECT_EQ(prompts[0].path, "user/a.vrm");
  decisions[0](true);
  message("vrmMetaNeedConsent", nlohmann::json{{"path", "user/missing.vrm"}});
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[1].contentHash, "");
  decisions[1](true);  // no hash: the answer goes to the page but no acceptance is recorded
  EXPECT_EQ(accepted, (std::vector<std::pair<std::string, std::string>>{{abcHash, "user/a.vrm"}}));
  EXPECT_EQ(port.calls, (std::vector<std::string>{js("confirmLicense(true)"), js("confirmLicense(true)")}));

  port.calls.clear();
  // Once the app knows the hash, the page gets its confirmation without a prompt. The acceptance
  // callback still runs again, so accepted grows from 1 to 2 and whoever records acceptances must
  // cope with a repeated hash.
  acceptedHashes.insert(abcHash);
  message("vrmReady", nlohmann::json{{"ready", true}});
  port.calls.clear();
  message("vrmMetaNeedConsent", body);
  EXPECT_EQ(prompts.size(), 2u);
  EXPECT_EQ(accepted.size(), 2u);
  EXPECT_EQ(port.calls, (std::vector<std::string>{js("confirmLicense(true)")}));
}

// The page takes any answer as the answer for the model it holds now, so an answer to an older
// question must never reach it.
TEST_F(CoordinatorFixture, AnAnswerToAQuestionNoLongerAskedIsDropped) {
  writeFile("user/a.vrm", "abc");
  writeFile("user/b.vrm", "def");
  bridgeUp();
  struct Case {
    const char* name;
    std::function<void()> overtake;  // what happens between the question and its answer
  };
  // Each entry makes the question about a.vrm out of date in its own way. The answer given
  // afterwards must reach neither the page nor the acceptance record.
  const Case cases[] = {
      {"another question replaced it", [&] { message("vrmMetaNeedConsent", nlohmann::json{{"path", "user/b.vrm"}}); }},
      {"another model is loading",
       [&] {
         VRMWebSettings settings;
         settings.modelPath = "models/sample.vrm";
         // The path is the one bridgeUp loaded at epoch 0, so the epoch has to change for a new
         // load to start; at least one prompt exists by now, which makes it non-zero.
         settings.modelEpoch = static_cast<int64_t>(prompts.size());
         coordinator->syncOptions(settings);
       }},
      {"the page reloaded", [&] { message("vrmBridge"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    message("vrmReady", nlohmann::json{{"ready", true}});
    message("vrmMetaNeedConsent", nlohmann::json{{"path", "user/a.vrm"}});
    ASSERT_FALSE(decisions.empty());
    // A copy is needed: overtaking may add another decision, after which back() would be the newer
    // question's and a reference into the vector could dangle.
    auto stale = decisions.back();
    c.overtake();
    port.calls.clear();
    accepted.clear();
    stale(true);
    EXPECT_EQ(port.count("confirmLicense"), 0);
    EXPECT_TRUE(accepted.empty());
  }
  // Answering twice answers once.
  message("vrmReady", nlohmann::json{{"ready", true}});
  message("vrmMetaNeedConsent", nlohmann::json{{"path", "user/a.vrm"}});
  port.calls.clear();
  // The first answer settles the question. The later true is dropped, so a refusal can't turn into
  // consent through a second click.
  decisions.back()(false);
  decisions.back()(true);
  EXPECT_EQ(port.calls, (std::vector<std::string>{js("confirmLicense(false)")}));
}

TEST_F(CoordinatorFixture, FramesAreIngestedWithTheirSizeAndOrientation) {
  const std::vector<uint8_t> pixels{1, 2, 3, 4};
  // Raw pixels come in the third field. The width is a floating-point 1280.0 and still reads as
  // 1280; without "topDown" the rows count as bottom-up, so flip is true.
  coordinator->handleMessage({"vrmFrame", nlohmann::json{{"width", 1280.0}, {"height", 720}}, pixels});
  // Pixels may also be a number array in the body. The missing size falls back to 1920 x 1080, and
  // "topDown" turns the flip off.
  coordinator->handleMessage({"vrmFrame", nlohmann::json{{"topDown", true}, {"rgba", {9, 8}}}, std::nullopt});
  // The line break inside the Base64 text is skipped: "/9j/" gives FF D8 FF and "4A==" gives E0.
  coordinator->handleMessage({"vrmFrame", nlohmann::json{{"topDown", 1}, {"jpeg", "/9j/\n4A=="}}, std::nullopt});
  // Text that can't be decoded as Base64 doesn't lose the frame, as the pixels in the same body
  // are used instead.
  coordinator->handleMessage({"vrmFrame", nlohmann::json{{"jpeg", "!!!"}, {"rgba", {7}}}, std::nullopt});
  // 300 doesn't fit in a byte, so the whole frame is dropped rather than wrapped to 44. The next
  // message has no pixels at all, which leaves four frames from six messages.
  coordinator->handleMessage({"vrmFrame", nlohmann::json{{"rgba", {300}}}, std::nullopt});
  coordinator->handleMessage({"vrmFrame", nlohmann::json{{"width", "1280"}}, std::nullopt});
  EXPECT_EQ(frames, (std::vector<IngestedFrame>{{pixels, 1280, 720, true, false},
                                                {{9, 8}, 1920, 1080, false, false},
                                                {{0xFF, 0xD8, 0xFF, 0xE0}, 0, 0, false, true},
                                                {{7}, 1920, 1080, true, false}}));
}

TEST_F(CoordinatorFixture, AFramesPixelsReachTheRoutingInTheStorageTheWebViewFilled) {
  std::vector<uint8_t> pixels(1920 * 1080 * 4, 7);
  // Moving a vector hands over its heap block, so the address survives if the pixels are moved the
  // whole way. A copy on the path would show up as another address; for a frame of 1920 * 1080 * 4
  // = 8294400 bytes that cost counts.
  const uint8_t* storage = pixels.data();
  coordinator->handleMessage({"vrmFrame", nlohmann::json::object(), std::move(pixels)});
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frameStorage.at(0), storage) << "the frame was copied on its way";
  EXPECT_EQ(frames[0].bytes.size(), std::size_t{1920} * 1080 * 4);
}

TEST_F(CoordinatorFixture, TheCaptureSwitchSpeaksOnlyToAReadyBridgeAndIsReleasedAtDetach) {
  // The fake routing calls the switch at once while binding, before the bridge is up, so the route
  // must not be sent yet.
  coordinator->bindVirtualCameraCapture();
  EXPECT_TRUE(port.calls.empty());
  bridgeUp();
  captureSwitch(false, 24, 1280, 720);
  EXPECT_EQ(port.calls,
            (std::vector<std::string>{js(R"(setVirtualCameraCapture({"enabled":false,"maxFps":24,"width":1280,"height":720}))")}));
  double lastFps = -1;
  VRMWebCallbacks callbacks;
  callbacks.onRenderFps = [&](double fps) { lastFps = fps; };
  coordinator->setCallbacks(callbacks);
  message("vrmStats", nlohmann::json{{"fps", 57.5}});
  EXPECT_EQ(lastFps, 57.5);
  // A frame rate given as text is ignored, and the last numeric value stands.
  message("vrmStats", nlohmann::json{{"fps", "60"}});
  EXPECT_EQ(lastFps, 57.5);
  // Detaching reports 0 so that the display doesn't keep the last rate of a page that is gone. It
  // also has to unbind with the same owner it bound with, or the fixture would keep the switch.
  coordinator->detach();
  EXPECT_EQ(lastFps, 0);
  EXPECT_FALSE(captureSwitch);
}

// A crashed web process takes the page with it: nothing may be sent until the reloaded page's bridge,
// which then gets every setting again; a page that keeps crashing is not reloaded forever.
TEST_F(CoordinatorFixture, AfterTheWebProcessEndsCallsWaitForTheReloadedPagesBridgeAndReloadsAreBounded) {
  VRMWebSettings settings;
  settings.modelPath = "user/current.vrm";
  coordinator->update({settings, {}, {}}, 800, 600);
  // This brings up the bridge with default settings, so the sample model is current again; the
  // size of 800 x 600 from the update above is remembered.
  bridgeUp();
  double lastFps = -1;
  VRMWebCallbacks callbacks;
  callbacks.onRenderFps = [&](double fps) { lastFps = fps; };
  coordinator->setCallbacks(callbacks);
  message("vrmStats", nlohmann::json{{"fps", 57.5}});

  // The result tells the caller whether to load the page again. The bridge counts as down from
  // here on, whatever that result is.
  EXPECT_TRUE(coordinator->pageProcessEnded());
  EXPECT_FALSE(coordinator->bridgeReady());
  EXPECT_EQ(lastFps, 0);
  port.calls.clear();
  captureSwitch(true, 30, 1920, 1080);
  settings.mirrored = !settings.mirrored;
  // Nothing is sent, but the settings and the capture route are taken in. The replay after the
  // bridge must therefore carry user/current.vrm and not the sample that was current at the crash.
  coordinator->syncOptions(settings);
  EXPECT_TRUE(port.calls.empty()) << port.calls.front();

  message("vrmBridge");
  EXPECT_EQ(port.count("resize(800, 600)"), 1);
  EXPECT_EQ(port.count("setMirror("), 1);
  EXPECT_EQ(port.count("loadModel('user/current.vrm'"), 1);
  EXPECT_EQ(port.count("setVirtualCameraCapture("), 1);

  // Three crashes within a minute are reloaded, the fourth is not; a minute after the first, again.
  clock.advance(time::Seconds(10));
  EXPECT_TRUE(coordinator->pageProcessEnded());
  clock.advance(time::Seconds(10));
  EXPECT_TRUE(coordinator->pageProcessEnded());
  clock.advance(time::Seconds(10));
  EXPECT_FALSE(coordinator->pageProcessEnded());
  // The crashes fall at 0, 10, 20, 30 and now 60 seconds. The first is a full minute old by this
  // one and no longer counts against the limit.
  clock.advance(time::Seconds(30));
  EXPECT_TRUE(coordinator->pageProcessEnded());
}

TEST(RendererMessages, IntegersAcceptWholeAndTruncatedNumbersOnly) {
  using renderer_messages::intValue;
  // Fractions are cut towards zero, so -2.5 gives -2 and not -3. 1e300 and 18446744073709551615,
  // which is 2^64 - 1, lie outside int64_t and give nothing instead of a wrapped number. A boolean
  // isn't taken for 0 or 1.
  const std::pair<nlohmann::json, std::optional<int64_t>> cases[] = {
      {1280, 1280}, {1280.9, 1280}, {-2.5, -2}, {1e300, std::nullopt}, {"1280", std::nullopt},
      {true, std::nullopt}, {nullptr, std::nullopt}, {18446744073709551615ull, std::nullopt},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(intValue(&value), expected) << value.dump();
}

TEST(RendererMessages, ArmsAreReadOnlyFromAnArmsObject) {
  using renderer_messages::decodeArms;
  // No value means the page said nothing about arms, which differs from a report with both sides
  // false. Inside an arms object a missing side is false, 1 counts as true, and the text "yes" is
  // false without spoiling the report.
  const std::pair<nlohmann::json, std::optional<VRMArmsReport>> cases[] = {
      {{{"fps", 30}}, std::nullopt},
      {{{"arms", true}}, std::nullopt},
      {{{"arms", {{"left", true}, {"right", false}}}}, VRMArmsReport{true, false}},
      {{{"arms", {{"right", 1}}}}, VRMArmsReport{false, true}},
      {{{"arms", {{"left", "yes"}}}}, VRMArmsReport{false, false}},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(decodeArms(body), expected) << body.dump();
}

TEST(VRMExpressionCapability, PerfectSyncIsDetectedFromACheekPuffName) {
  // The name has to be CheekPuff in whatever letter case, alone or after a prefix ending in a dot.
  // "CheekPuff_L" has something behind it and doesn't count.
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"CheekPuff"}, true}, {{"blendShape.cheekPUFF"}, true}, {{"Face.CheekPuff"}, true},
      {{"CheekPuff_L"}, false}, {{"happy", "aa"}, false}, {{}, false},
  };
  for (const auto& [names, expected] : cases) {
    EXPECT_EQ(VRMExpressionCapability::detectPerfectSync(names), expected) << (names.empty() ? "" : names[0]);
  }
  VRMExpressionCapability capability;
  int notifications = 0;
  capability.hasLoadedModel.signalChanged.connect([&](bool) { ++notifications; });
  // The page's own flag is false here, yet perfect sync is found through the name, so either
  // source is enough to look for it.
  capability.applyFromVRMReady(true, {"BlendShape.CheekPuff"}, false);
  EXPECT_TRUE(capability.supportsPerfectSync.get());
  capability.applyFromVRMReady(true, {}, false);
  EXPECT_FALSE(capability.supportsPerfectSync.get());
  capability.applyFromVRMReady(false, {}, true);
  EXPECT_FALSE(capability.hasLoadedModel.get());
  // Three reports give two notifications: not loaded to loaded, and back. The middle one changes
  // the perfect sync value but leaves the model loaded, so this signal stays quiet.
  EXPECT_EQ(notifications, 2);
}

}  // namespace

// A model of 200 MB took the page 19 s to build while the old avatar stood still and the badge
// already named the new one: the coordinator says which model is loading from the load until the
// page shows it, gives it up or goes away, and a late report of an older load ends nothing.
TEST_F(CoordinatorFixture, AModelIsLoadingFromItsLoadUntilThePageShowsItGivesItUpOrGoesAway) {
  int changes = 0;
  coordinator->setLoadingObserver([&] { ++changes; });
  bridgeUp();
  ASSERT_EQ(coordinator->modelLoading(), std::optional<std::string>("sample.vrm"));
  // The bridge starts the sample's load, and the sync with equal settings inside bridgeUp must not
  // announce it a second time.
  EXPECT_EQ(changes, 1);
  message("vrmReady", nlohmann::json{{"ready", true}, {"path", "models/sample.vrm"}, {"load", 1}});
  EXPECT_EQ(coordinator->modelLoading(), std::nullopt);

  VRMWebSettings settings;
  // The path stays the same throughout, as for models installed one over the other. The epoch is
  // what starts a new load, and the display name is what modelLoading returns.
  const auto load = [&](const std::string& name, int64_t epoch) {
    settings.modelPath = "user/current.vrm";
    settings.modelDisplayName = name;
    settings.modelEpoch = epoch;
    coordinator->syncOptions(settings);
  };
  const nlohmann::json shown{{"ready", true}, {"path", "user/current.vrm"}};
  struct Case { const char* what; nlohmann::json report; };
  const Case endings[] = {
      {"shown", shown},
      {"given up", {{"ready", false}, {"path", "user/current.vrm"}, {"error", "RangeError"}}},
      {"declined", {{"ready", false}, {"cancelled", true}, {"path", "user/current.vrm"}}},
  };
  int64_t epoch = 1;
  for (const Case& c : endings) {
    load("Big.vrm", epoch);
    EXPECT_EQ(coordinator->modelLoading(), std::optional<std::string>("Big.vrm")) << c.what;
    // The page asks about the terms meanwhile: the model is still loading.
    message("vrmMetaNeedConsent", nlohmann::json{{"path", "user/current.vrm"}});
    EXPECT_TRUE(coordinator->modelLoading().has_value()) << c.what;
    nlohmann::json report = c.report;
    // Epoch 0 was load 1, so epoch 1 is load 2 and so on. A report with a smaller number would be
    // taken for an older load and would end nothing.
    report["load"] = epoch + 1;  // the sample was the page's first load
    message("vrmReady", report);
    EXPECT_EQ(coordinator->modelLoading(), std::nullopt) << c.what;
    ++epoch;
  }

  // Installed twice in a row: the first load's report comes while the second is loading.
  load("First.vrm", epoch++);
  load("Second.vrm", epoch);
  EXPECT_EQ(coordinator->modelLoading(), std::optional<std::string>("Second.vrm"));
  nlohmann::json older = shown;
  older["load"] = epoch;  // one behind: the page has had epoch + 1 loads
  message("vrmReady", older);
  EXPECT_EQ(coordinator->modelLoading(), std::optional<std::string>("Second.vrm"));

  // The page's process ended: nothing is loading until the page is there again and asked again.
  const int before = changes;
  EXPECT_TRUE(coordinator->pageProcessEnded());
  EXPECT_EQ(coordinator->modelLoading(), std::nullopt);
  EXPECT_EQ(changes, before + 1);
  // The returning page gets the current model again, so loading starts anew under the same display
  // name without a new sync.
  message("vrmBridge");
  EXPECT_EQ(coordinator->modelLoading(), std::optional<std::string>("Second.vrm"));
  coordinator->detach();
  EXPECT_EQ(coordinator->modelLoading(), std::nullopt);
}
