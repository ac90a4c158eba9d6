/*
 * Turns settings and tracking data into script calls for the avatar page, and the page's messages
 * into callbacks, video frames and license questions. update() feeds both; syncOptions() compares
 * each setting with what was last sent and evaluates a call only for a difference. Until the
 * bridge is ready settings are merely stored in desired_, and markBridgeReady() then replays them.
 * A model load closes the gate in push_, and a ready report from the page opens it again. Answers
 * that arrive later go through weak references, since the coordinator may be gone by then.
 */
#include "stage/web/VRMWebCoordinator.h"

#include "kanvel/BuildInfo.h"
#include "platform/log/Log.h"
#include "platform/text/BoundedJSON.h"
#include "platform/text/TextUtil.h"
#include "settings/L10n.h"
#include "video/FrameBufferPool.h"

#include <cmath>

namespace kanvel {
namespace {

// The guard makes a call to a page without the object evaluate to nothing instead of throwing.
// "resetFront()" becomes "window.OculetVRM && window.OculetVRM.resetFront();".
constexpr const char* kCallPrefix = "window.OculetVRM && window.OculetVRM.";

std::string call(const std::string& body) { return kCallPrefix + body + ";"; }


// Halves away from zero, as the page's sizes are whole points.
int64_t roundedPoints(double value) {
  // Converting NaN or an out-of-range double to an integer is undefined in C++, so such sizes
  // become 0, which resizeIfNeeded() then refuses.
  if (!std::isfinite(value) || std::fabs(value) > 1e12) return 0;
  return static_cast<int64_t>(std::round(value));
}

// The path ends up inside a single-quoted script string, where a bare quote would end the string
// and a bare backslash would start an escape. For example, it's.vrm becomes it\'s.vrm.
std::string escapedPath(const std::string& path) {
  std::string escaped;
  escaped.reserve(path.size());
  for (const char character : path) {
    if (character == '\\') escaped += "\\\\";
    else if (character == '\'') escaped += "\\'";
    else escaped += character;
  }
  return escaped;
}

std::string trimmed(std::string_view value) { return std::string(text::trimmed(value)); }

const char* modeText(AvatarBackgroundMode mode) {
  switch (mode) {
    case AvatarBackgroundMode::color: return "color";
    case AvatarBackgroundMode::image: return "image";
    case AvatarBackgroundMode::transparent: return "transparent";
    case AvatarBackgroundMode::defaultBackground: break;
  }
  return "default";
}

}  // namespace

// The page turns the dump into text itself, so the answer arrives as one string to parse. A page
// without the function answers null, which captureAndWriteDebugDump() reports as code 2.
const char* const VRMWebCoordinator::kDebugDumpScript =
    "(function() {\n"
    "  if (!window.OculetVRM || typeof window.OculetVRM.captureDebugDump !== 'function') {\n"
    "    return null;\n"
    "  }\n"
    "  return JSON.stringify(window.OculetVRM.captureDebugDump());\n"
    "})()";

// Members are built in the order the header declares them, so schemeHandler_ must stay ahead of
// push_, which takes its buffers. The handler must not be null. The initializer reads the member
// because the parameter has already been moved from.
VRMWebCoordinator::VRMWebCoordinator(time::Clock& clock, std::unique_ptr<BundleSchemeHandler> schemeHandler,
                                     BundleSchemeHandler::UserPathResolver resolveModelPath, VRMFrameRouting routing,
                                     DebugDumpWriter writeDump)
    : clock_(clock),
      schemeHandler_(std::move(schemeHandler)),
      resolveModelPath_(std::move(resolveModelPath)),
      routing_(std::move(routing)),
      writeDump_(std::move(writeDump)),
      push_(clock_, schemeHandler_->buffers(), [this](const std::string& script) { evaluate(script); }) {}

VRMWebCoordinator::~VRMWebCoordinator() {
  // Weak references are cut first, so a page answer or capture switch that comes late finds no
  // coordinator.
  weakFactory_.invalidate();
  if (routing_.unbindCaptureControl) routing_.unbindCaptureControl(this);
}

// Sends nothing. The values wait in desired_, so the right model and mirroring go out even if the
// bridge becomes ready before the first update().
void VRMWebCoordinator::attach(VRMPagePort* port, const VRMWebSettings& initial) {
  port_ = port;
  desired_.mirrored = initial.mirrored;
  desired_.modelPath = initial.modelPath;
  desired_.modelDisplayName = initial.modelDisplayName;
  desired_.modelEpoch = initial.modelEpoch;
  // A request counted before this page existed was someone else's to serve (the previous stage, the
  // native dump): a new stage after a mode or language change must not repeat the last dump or reset.
  desired_.frontResetTick = lastFrontResetTick_ = initial.frontResetTick;
  desired_.debugDumpTick = lastDebugDumpTick_ = initial.debugDumpTick;
}

// The port is cleared last; from then on evaluate() drops every script. The observer and the rate
// callback are told before that.
void VRMWebCoordinator::detach() {
  setModelLoading(std::nullopt);
  if (callbacks_.onRenderFps) callbacks_.onRenderFps(0);
  if (routing_.unbindCaptureControl) routing_.unbindCaptureControl(this);
  port_ = nullptr;
}

// Without a port the script is dropped, not queued. What the page must still learn has to be sent
// again by markBridgeReady().
void VRMWebCoordinator::evaluate(const std::string& script) {
  if (port_ != nullptr) port_->evaluate(script);
}

void VRMWebCoordinator::setModelLoading(std::optional<std::string> name) {
  // The observer runs only on a real change, and after the new value is stored, so it can read
  // modelLoading() at once.
  if (modelLoading_ == name) return;
  modelLoading_ = std::move(name);
  if (loadingObserver_) loadingObserver_();
}

// Settings go before tracking data: a changed mirror flag or a new model load has then already
// reached push_ when the snapshot is applied. A width or height of 1 or less keeps the last size
// sent.
void VRMWebCoordinator::update(const VRMWebInputs& inputs, double width, double height) {
  if (width > 1 && height > 1) resizeIfNeeded(width, height);
  syncOptions(inputs.settings);
  apply(inputs.snapshot);
  applyHands(inputs.handSnapshot, inputs.settings.mirrored);
}

void VRMWebCoordinator::resizeIfNeeded(double width, double height) {
  const int64_t w = roundedPoints(width);
  const int64_t h = roundedPoints(height);
  if (w < 1 || h < 1) return;
  // Compares rounded sizes, so a change below a point costs no call: 799.5 by 600 and then 800.2
  // by 600 both give 800 by 600. The size is remembered even if the page is not ready, for
  // markBridgeReady() to repeat.
  if (w == lastResizeWidth_ && h == lastResizeHeight_) return;
  lastResizeWidth_ = w;
  lastResizeHeight_ = h;
  evaluate(call("resize(" + text::decimal(w) + ", " + text::decimal(h) + ")"));
}

std::string VRMWebCoordinator::optionsJSON(const VRMWebSettings& settings) const {
  nlohmann::json options = {
      {"limbReturnPercent", settings.limbReturnPercent}, {"limbEntryPercent", settings.limbEntryPercent},
      {"smoothingStrength", settings.smoothingStrength}, {"poseTorsoEnabled", settings.poseTorsoEnabled},
      {"poseShoulderUpDown", settings.poseShoulderUpDown}, {"poseWristSource", settings.poseWristSource},
  };
  // A blank version or build number leaves its key out instead of sending an empty text.
  if (auto version = trimmed(build::kShortVersion); !version.empty()) options["appVersion"] = version;
  if (auto number = trimmed(build::kBuildNumber); !number.empty()) options["buildNumber"] = number;
  return options.dump();
}

// Mode is always present. Image mode with no path, or an empty one, yields only the mode, without
// a url key.
std::string VRMWebCoordinator::backgroundJSON(const VRMWebSettings& settings) {
  nlohmann::json background = {{"mode", modeText(settings.backgroundMode)}};
  if (settings.backgroundMode == AvatarBackgroundMode::color) {
    background["color"] = settings.backgroundColorHex;
  } else if (settings.backgroundMode == AvatarBackgroundMode::image && settings.backgroundImagePath &&
             !settings.backgroundImagePath->empty()) {
    background["url"] = std::string("oculet-vrm://bundle/") + *settings.backgroundImagePath;
  }
  return background.dump();
}

void VRMWebCoordinator::syncOptions(const VRMWebSettings& settings) {
  const int64_t frontResetTick = settings.frontResetTick;
  const int64_t debugDumpTick = settings.debugDumpTick;
  // Stored even before the bridge exists, because markBridgeReady() starts from this copy. The
  // return below leaves the last-seen ticks untouched, so a dump request made meanwhile still
  // counts as new.
  desired_ = settings;
  if (!bridgeReady_) return;

  if (!appliedMirror_ || *appliedMirror_ != settings.mirrored) {
    appliedMirror_ = settings.mirrored;
    push_.setMirror(settings.mirrored);
    evaluate(call(std::string("setMirror(") + (settings.mirrored ? "true" : "false") + ")"));
  }
  // The path alone is not enough: every user model is served under the same page path, so
  // replacing one with another shows only in the epoch.
  if (!appliedModelPath_ || *appliedModelPath_ != settings.modelPath || appliedModelEpoch_ != settings.modelEpoch) {
    appliedModelPath_ = settings.modelPath;
    appliedModelEpoch_ = settings.modelEpoch;
    // Closes the gate for face data until the new model reports ready. Clearing the consent id
    // also voids an open license prompt, whose late answer would otherwise be taken for the new
    // model.
    push_.setModelReady(false);
    consentInFlightPath_.reset();
    consentInFlightId_.reset();
    // Counted only when a port exists to receive the call, since handleVRMReady() compares this
    // number with the page's own count.
    if (port_ != nullptr) ++modelLoadsSent_;
    evaluate(call("loadModel('" + escapedPath(settings.modelPath) + "', { force: true })"));
    if (port_ != nullptr) setModelLoading(settings.modelDisplayName);
  } else if (modelLoading_ && *modelLoading_ != settings.modelDisplayName) {
    // The name came after the load (the settings store republishes it): the same model.
    setModelLoading(settings.modelDisplayName);
  }
  syncPageOptions(settings);
  // The JSON text is pasted into the call as a script literal, so it must be a complete JSON
  // value.
  if (lastEmotionJSON_ != settings.emotionPatternsJSON) {
    lastEmotionJSON_ = settings.emotionPatternsJSON;
    evaluate(call("setEmotionPatterns(" + settings.emotionPatternsJSON + ")"));
  }
  syncBackground(settings);
  // The tick is a counter, and a difference means a new request. It is marked as seen even when no
  // model is ready, so the reset is not carried over to the next model. A tick of 0 is recorded
  // but asks for nothing.
  if (frontResetTick != lastFrontResetTick_) {
    lastFrontResetTick_ = frontResetTick;
    if (frontResetTick > 0 && push_.modelReady()) evaluate(call("resetFront()"));
  }
  if (debugDumpTick != lastDebugDumpTick_) {
    lastDebugDumpTick_ = debugDumpTick;
    if (debugDumpTick > 0) captureAndWriteDebugDump();
  }
}

void VRMWebCoordinator::syncPageOptions(const VRMWebSettings& settings) {
  OptionInputs inputs{settings.limbReturnPercent, settings.limbEntryPercent, settings.smoothingStrength,
                      settings.poseTorsoEnabled,  settings.poseShoulderUpDown, settings.poseWristSource};
  // An empty optional equals no inputs, so the first call after a reset goes on to build the text.
  if (inputs == lastOptionInputs_) return;
  lastOptionInputs_ = std::move(inputs);
  // The text is compared as well because unequal inputs can give equal text: NaN differs from
  // itself on each update, yet is written as null each time.
  if (auto options = optionsJSON(settings); options != lastOptionsJSON_) {
    lastOptionsJSON_ = options;
    evaluate(call("setOptions(" + options + ")"));
  }
}

// The colour counts only in colour mode and the image only in image mode; a change of either in
// another mode leaves the text, and so the page, as it was.
void VRMWebCoordinator::syncBackground(const VRMWebSettings& settings) {
  BackgroundInputs inputs{settings.backgroundMode, settings.backgroundColorHex, settings.backgroundImagePath};
  if (inputs == lastBackgroundInputs_) return;
  lastBackgroundInputs_ = std::move(inputs);
  if (auto background = backgroundJSON(settings); background != lastBackgroundJSON_) {
    lastBackgroundJSON_ = background;
    evaluate(call("setBackground(" + background + ")"));
  }
}

// Reached by the page's own message or by the readiness probe. Both forget the mirror flag, model
// path and epoch, so syncOptions() sends setMirror and loadModel again. Only the message also
// forgets options, background, emotion patterns and the open consent.
void VRMWebCoordinator::markBridgeReady(bool fromMessage) {
  bridgeReady_ = true;
  appliedModelPath_.reset();
  appliedMirror_.reset();
  appliedModelEpoch_ = -1;
  if (fromMessage) {
    // Each text is cleared together with its inputs. With the text alone cleared, unchanged inputs
    // would return early and the page would never get its options.
    lastOptionsJSON_.reset();
    lastOptionInputs_.reset();
    lastBackgroundJSON_.reset();
    lastBackgroundInputs_.reset();
    lastEmotionJSON_.reset();
    consentInFlightPath_.reset();
    consentInFlightId_.reset();
  }
  // A resize evaluated before the page defined its object was lost, and the view's size may not
  // change again for the rest of the session: the page would keep drawing at its default size.
  if (lastResizeWidth_ > 0 && lastResizeHeight_ > 0) {
    evaluate(call("resize(" + text::decimal(lastResizeWidth_) + ", " + text::decimal(lastResizeHeight_) + ")"));
  }
  VRMWebSettings resync = desired_;
  resync.frontResetTick = lastFrontResetTick_;
  // A dump asked for while the page was loading is written now, once; a front reset then had no
  // model to act on and stays consumed.
  resync.debugDumpTick = desired_.debugDumpTick;
  // The page starts with emotion patterns off. The next syncOptions() with the stored patterns
  // sees a different text and sends them.
  resync.emotionPatternsJSON = kDisabledEmotionJSON;
  syncOptions(resync);
}

void VRMWebCoordinator::pageFinishedLoading() {
  if (port_ == nullptr) return;
  // The answer comes later, and the bridge message may overtake it. The check of bridgeReady_
  // inside keeps the probe from loading the model a second time. An error or a non-boolean answer
  // is ignored.
  port_->evaluateForValue(kReadinessProbe, [weak = weakFactory_.weak()](PageValue result) {
    auto* self = weak.get();
    if (self == nullptr || result.error || !result.value || !result.value->is_boolean()) return;
    if (result.value->get<bool>() && !self->bridgeReady_) self->markBridgeReady(false);
  });
}

bool VRMWebCoordinator::pageProcessEnded() {
  constexpr time::Seconds kCrashWindow{60.0};
  constexpr std::size_t kReloadsPerWindow = 3;
  bridgeReady_ = false;
  // The page loaded again counts its loads afresh, and asks for the model again.
  modelLoadsSent_ = 0;
  setModelLoading(std::nullopt);
  if (callbacks_.onRenderFps) callbacks_.onRenderFps(0);
  const time::MonotonicTime now = clock_.monotonicNow();
  std::erase_if(recentCrashes_, [&](time::MonotonicTime at) { return now - at >= kCrashWindow; });
  // Crashes at 0, 10 and 20 seconds each allow a reload, and one at 30 is refused. A refused crash
  // is not recorded, so at 60 seconds the first has expired and a reload is allowed again.
  if (recentCrashes_.size() >= kReloadsPerWindow) return false;
  recentCrashes_.push_back(now);
  return true;
}

// Dispatches by name, and an unknown name is ignored. The bridge is marked ready before the
// capture control is bound, because that control does nothing while bridgeReady_ is false.
void VRMWebCoordinator::handleMessage(RendererMessage message) {
  if (message.name == "vrmBridge") {
    markBridgeReady(true);
    bindVirtualCameraCapture();
  } else if (message.name == "vrmReady") {
    handleVRMReady(message.body);
  } else if (message.name == "vrmMetaNeedConsent") {
    handleConsent(message.body);
  } else if (message.name == "vrmFrame") {
    handleFrame(std::move(message));
  } else if (message.name == "vrmStats") {
    // The rate and the arms report are decoded separately from the same body, so one may be
    // missing without losing the other.
    if (auto fps = renderer_messages::decodeStats(message.body); fps && callbacks_.onRenderFps) {
      callbacks_.onRenderFps(*fps);
    }
    noteArms(renderer_messages::decodeArms(message.body));
  }
}

// Told once per change: whether the avatar's arms follow the performer is the first thing to check
// when they hang at rest.
void VRMWebCoordinator::noteArms(const std::optional<VRMArmsReport>& arms) {
  // A message without an arms report keeps the last one, so the same report coming after it is not
  // logged again.
  if (!arms || arms == armsShown_) return;
  armsShown_ = arms;
  auto word = [](bool follows) { return follows ? "follows" : "rests"; };
  log::info("WebView", std::string("VRMWebView: the avatar's left arm ") + word(arms->left) + ", its right arm " +
                           word(arms->right));
}

// A report is current if its load number equals the count of loads sent: after two loads, one
// numbered 1 is stale even with a matching path. Only a report without a number is judged by its
// path.
void VRMWebCoordinator::handleVRMReady(const std::optional<nlohmann::json>& body) {
  const auto report = renderer_messages::decodeReady(body);
  // A report of an older load (the same path, installed again meanwhile, say) arrives while the page
  // is already loading the newer one: it says nothing about the model now asked for.
  const bool current = report.load ? *report.load == modelLoadsSent_
                                   : appliedModelPath_ && *appliedModelPath_ == report.path;
  // Shown, given up or declined: the page is no longer building the model it was asked for.
  if (current) setModelLoading(std::nullopt);
  // A declined license and a failed load both end here with no model ready and no expressions. The
  // decline is passed on whichever load it names, while a failure is logged and passed on only for
  // the current one.
  if (report.cancelled || !report.ready) {
    push_.setModelReady(false);
    consentInFlightPath_.reset();
    consentInFlightId_.reset();
    if (report.cancelled && callbacks_.onVRMLicenseDeclined) callbacks_.onVRMLicenseDeclined(report.path);
    if (callbacks_.onVRMExpressionsReady) callbacks_.onVRMExpressionsReady(false, {}, false);
    if (!report.cancelled && current) {
      log::info("WebView", "VRMWebView: the page could not load " + report.path + ": " + report.error);
      if (callbacks_.onVRMLoadFailed) callbacks_.onVRMLoadFailed(report.path, report.error);
    }
    return;
  }
  consentInFlightPath_.reset();
  consentInFlightId_.reset();
  // Listeners get the expression names before push_ is opened below, so they know the model's
  // expressions before the waiting face frame goes out.
  if (callbacks_.onVRMExpressionsReady) {
    callbacks_.onVRMExpressionsReady(true, report.expressions, report.perfectSyncSupported);
  }
  if (current) log::info("WebView", "VRMWebView: the page shows " + report.path);
  if (current && callbacks_.onVRMShown) callbacks_.onVRMShown(report.path);
  // Flushes a waiting face frame at once.
  push_.setModelReady(true);
  bindVirtualCameraCapture();
}

void VRMWebCoordinator::handleConsent(const std::optional<nlohmann::json>& body) {
  auto request = renderer_messages::decodeConsent(body, desired_.modelPath);
  if (!request) return;
  // Drops a repeated question for the same path. The path stays set after the user has answered,
  // until a ready report, a new load or a bridge message clears it.
  if (consentInFlightPath_ == request->path) return;
  const auto file = resolveModelPath_ ? resolveModelPath_(request->path) : std::nullopt;
  const auto prompt = VRMLicensePrompt::make(request->path, file, request->meta.value_or(VRMModelMeta{}));
  const std::string hash = prompt.contentHash;
  const std::string path = request->path;
  // An empty hash identifies no file, so it is neither looked up here nor remembered on
  // acceptance, and the user is asked each time. A known hash is answered at once, without marking
  // a question as open.
  if (!hash.empty() && callbacks_.hasAcceptedVRMLicense && callbacks_.hasAcceptedVRMLicense(hash)) {
    if (callbacks_.onVRMLicenseAccepted) callbacks_.onVRMLicenseAccepted(hash, path);
    confirmLicense(true);
    return;
  }
  consentInFlightPath_ = path;
  consentInFlightId_ = prompt.id;
  // With nobody to ask, the answer is no: a model is not shown on an unasked license.
  if (!callbacks_.onLicenseConsentNeeded) {
    consentInFlightId_.reset();
    confirmLicense(false);
    return;
  }
  callbacks_.onLicenseConsentNeeded(prompt, [weak = weakFactory_.weak(), id = prompt.id, hash, path](bool accepted) {
    auto* self = weak.get();
    // The page holds one question at a time and takes any answer as the answer to the model it holds
    // now: an answer to a question since replaced, or to a model no longer loading, would decide for
    // a model the user never saw.
    if (self == nullptr || self->consentInFlightId_ != id) return;
    // Cleared before anything else runs, so a second call of the same decision no longer matches
    // the id and does nothing.
    self->consentInFlightId_.reset();
    if (accepted && !hash.empty() && self->callbacks_.onVRMLicenseAccepted) {
      self->callbacks_.onVRMLicenseAccepted(hash, path);
    }
    self->confirmLicense(accepted);
  });
}

// Takes over the message so that the pixel bytes can be moved along rather than copied. A frame
// that does not decode, or whose kind has no route, is dropped.
void VRMWebCoordinator::handleFrame(RendererMessage&& message) {
  auto frame = renderer_messages::decodeFrame(std::move(message));
  if (!frame) return;
  if (frame->kind == VRMFrameMessage::Kind::jpeg) {
    if (routing_.ingestJPEG) routing_.ingestJPEG(std::move(frame->bytes));
  } else if (routing_.ingestRGBA) {
    // The bytes come back to the pool the next uploaded frame's buffer is taken from.
    routing_.ingestRGBA(FrameBufferPool::frames()->share(std::move(frame->bytes)), frame->width, frame->height,
                        frame->flipVertical);
  }
}

void VRMWebCoordinator::confirmLicense(bool accepted) {
  evaluate(call(std::string("confirmLicense(") + (accepted ? "true" : "false") + ")"));
}

// Runs at each bridge message and each ready model. The coordinator's address is the owner key,
// and the destructor and detach() release the binding with the same key.
void VRMWebCoordinator::bindVirtualCameraCapture() {
  if (!routing_.bindCaptureControl) return;
  routing_.bindCaptureControl(this, [weak = weakFactory_.weak()](bool enabled, int64_t maxFps, int64_t width,
                                                                 int64_t height) {
    auto* self = weak.get();
    // Checked when the switch is used, not when it is bound, as the page may have gone in between.
    // Enabled at 30 frames for 1280 by 720 sends
    // {"enabled":true,"maxFps":30,"width":1280,"height":720}.
    if (self == nullptr || !self->bridgeReady_ || self->port_ == nullptr) return;
    self->evaluate(call(std::string("setVirtualCameraCapture({\"enabled\":") + (enabled ? "true" : "false") +
                        ",\"maxFps\":" + text::decimal(maxFps) + ",\"width\":" + text::decimal(width) +
                        ",\"height\":" + text::decimal(height) + "})"));
  });
}

std::string RendererDumpError::localizedDescription() const {
  // Codes 3 and 4 come from the dump writer, whose text is the interface's already.
  const bool fromWriter = domain == VRMWebCoordinator::kDumpDomain && code >= 3;
  // Codes 1 and 2 and the web engine's errors carry untranslated text, so they are set into a
  // sentence in the interface's language.
  return fromWriter ? description : L10n::t("debug.dump.error.renderer", description);
}

void VRMWebCoordinator::captureAndWriteDebugDump() {
  if (port_ == nullptr) {
    finishDump(Result<std::filesystem::path, RendererDumpError>::failure({kDumpDomain, 1, "WebVRM is not available"}));
    return;
  }
  port_->evaluateForValue(kDebugDumpScript, [weak = weakFactory_.weak()](PageValue result) {
    auto* self = weak.get();
    if (self == nullptr) return;
    if (result.error) {
      self->finishDump(Result<std::filesystem::path, RendererDumpError>::failure({"kanvel.WebView", 0, *result.error}));
      return;
    }
    // A null, a non-string, text that does not parse and JSON that is not an object all fall
    // through to code 2 below. The engine's own error was handled above under its own domain.
    if (result.value && result.value->is_string()) {
      auto parsed = json_text::parseBounded(result.value->get_ref<const std::string&>());
      if (parsed.value && parsed.value->is_object()) {
        if (!self->writeDump_) return;
        self->finishDump(self->writeDump_(std::move(*parsed.value)));
        return;
      }
    }
    self->finishDump(Result<std::filesystem::path, RendererDumpError>::failure(
        {kDumpDomain, 2, "WebVRM dump returned empty (model not ready?)"}));
  });
}

// Failures are logged with the raw description, not the localized one. The log line must come
// first, since the result is moved into the callback.
void VRMWebCoordinator::finishDump(Result<std::filesystem::path, RendererDumpError> result) {
  if (!result.ok()) log::info("WebView", "WebVRM debug dump failed: " + result.error().description);
  if (callbacks_.onDebugDumpFinished) callbacks_.onDebugDumpFinished(std::move(result));
}

}  // namespace kanvel
