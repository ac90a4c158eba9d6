#pragma once

#include "platform/dispatch/WeakFactory.h"
#include "platform/result/Result.h"
#include "platform/time/Clock.h"
#include "stage/BundleSchemeHandler.h"
#include "stage/VRMBridgePush.h"
#include "stage/VRMLicensePrompt.h"
#include "stage/web/VRMPagePort.h"
#include "stage/web/VRMRendererMessages.h"
#include "stage/web/VRMWebInputs.h"
#include "video/FrameBytes.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kanvel {

// Why a renderer debug dump produced no folder.
struct RendererDumpError {
  std::string domain;
  int64_t code = 0;
  std::string description;  // the page's or the web engine's own words, or the dump writer's localized text

  // For the user: what failed in the interface's language, the page's or the engine's words after it.
  std::string localizedDescription() const;

  bool operator==(const RendererDumpError&) const = default;
};

// What the page reports back, passed on to the stage.
struct VRMWebCallbacks {
  std::function<bool(const std::string& hash)> hasAcceptedVRMLicense;
  std::function<void(const std::string& hash, const std::string& path)> onVRMLicenseAccepted;
  std::function<void(const VRMLicensePrompt&, std::function<void(bool)> decide)> onLicenseConsentNeeded;
  std::function<void(const std::string& path)> onVRMLicenseDeclined;
  std::function<void(bool ready, const std::vector<std::string>& names, bool perfectSync)> onVRMExpressionsReady;
  std::function<void(double fps)> onRenderFps;
  std::function<void(Result<std::filesystem::path, RendererDumpError>)> onDebugDumpFinished;
  // The page showed the model it was asked for, or could not load it (a failure the page reports
  // for a model it is no longer asked for is not passed on).
  std::function<void(const std::string& path)> onVRMShown;
  std::function<void(const std::string& path, const std::string& error)> onVRMLoadFailed;
  // Files dropped on the view, as its own drop rule told them apart, and whether a drop hovers over it.
  std::function<void(const std::filesystem::path&)> onVRMFileDropped;
  std::function<void(const std::filesystem::path&)> onBackgroundImageDropped;
  std::function<void(const std::vector<std::filesystem::path>&)> onDropRefused;
  std::function<void(bool)> onDropTargeted;
};

// The video outputs as the page's frames and capture switch reach them. A frame from the shared-memory
// channel is the page's slot itself: holding it keeps the slot from the page.
struct VRMFrameRouting {
  std::function<void(FrameBytes bytes, int64_t width, int64_t height, bool flipVertical)> ingestRGBA;
  std::function<void(std::vector<uint8_t> bytes)> ingestJPEG;
  std::function<void(const void* owner, std::function<void(bool, int64_t, int64_t, int64_t)>)> bindCaptureControl;
  std::function<void(const void* owner)> unbindCaptureControl;
};

// Keeps the avatar page in step with the settings and answers its messages. Calls go out as short
// scripts, each only when its value changed and, except for the size and the license answer, only
// once the page's bridge object exists; the page may run its scripts before it defined the object,
// and such calls are lost. Main thread only.
class VRMWebCoordinator {
 public:
  // Writes the page's dump object into a fresh folder and answers it.
  using DebugDumpWriter = std::function<Result<std::filesystem::path, RendererDumpError>(nlohmann::json dump)>;

  static constexpr const char* kDumpDomain = "kanvel.DebugDump";
  static constexpr const char* kDisabledEmotionJSON = R"({"enabled":false,"rules":[]})";
  static constexpr const char* kReadinessProbe = "!!(window.OculetVRM)";
  static const char* const kDebugDumpScript;

  // `resolveModelPath` finds the file behind a page path, for the consent hash.
  VRMWebCoordinator(time::Clock& clock, std::unique_ptr<BundleSchemeHandler> schemeHandler,
                    BundleSchemeHandler::UserPathResolver resolveModelPath, VRMFrameRouting routing,
                    DebugDumpWriter writeDump);
  ~VRMWebCoordinator();
  VRMWebCoordinator(const VRMWebCoordinator&) = delete;
  VRMWebCoordinator& operator=(const VRMWebCoordinator&) = delete;

  BundleSchemeHandler& schemeHandler() { return *schemeHandler_; }
  // For the engine's callbacks, which may come after the coordinator is gone.
  WeakRef<VRMWebCoordinator> weak() const { return weakFactory_.weak(); }

  // The page the scripts run in; none before the view exists and after it is gone.
  void attach(VRMPagePort* port, const VRMWebSettings& initial);
  // The view goes away: the render rate reads 0 and the capture switch is released.
  void detach();
  void setCallbacks(VRMWebCallbacks callbacks) { callbacks_ = std::move(callbacks); }
  const VRMWebCallbacks& callbacks() const { return callbacks_; }

  // One rebuild of the view's inputs, in the order the page expects them.
  void update(const VRMWebInputs& inputs, double width, double height);

  void resizeIfNeeded(double width, double height);
  void syncOptions(const VRMWebSettings& settings);
  void apply(const TrackingSnapshot& snapshot) { push_.apply(snapshot); }
  void applyHands(const HandTrackingSnapshot& hands, bool mirrored) { push_.applyHands(hands, mirrored); }

  void pageFinishedLoading();
  // The page's web process died, and the page with it: calls wait for the next bridge, the render
  // rate reads 0. Answers whether to load the page again: not after three crashes within a minute,
  // when a page that crashes at once would only keep crashing.
  bool pageProcessEnded();
  void handleMessage(RendererMessage message);
  void confirmLicense(bool accepted);
  void bindVirtualCameraCapture();
  void captureAndWriteDebugDump();

  bool bridgeReady() const { return bridgeReady_; }
  bool modelReady() const { return push_.modelReady(); }
  // The display name of the model the page is loading, from when it was asked to load it until it
  // shows it, gives it up or goes away; none otherwise. A large model takes the page many seconds to
  // build, while the avatar it replaces stands still. `observer` hears every change.
  const std::optional<std::string>& modelLoading() const { return modelLoading_; }
  void setLoadingObserver(std::function<void()> observer) { loadingObserver_ = std::move(observer); }
  const std::optional<std::string>& consentInFlightPath() const { return consentInFlightPath_; }

 private:
  void evaluate(const std::string& script);
  void setModelLoading(std::optional<std::string> name);
  void markBridgeReady(bool fromMessage);
  void handleVRMReady(const std::optional<nlohmann::json>& body);
  void noteArms(const std::optional<VRMArmsReport>& arms);
  void handleConsent(const std::optional<nlohmann::json>& body);
  void handleFrame(RendererMessage&& message);
  void finishDump(Result<std::filesystem::path, RendererDumpError> result);
  std::string optionsJSON(const VRMWebSettings& settings) const;
  static std::string backgroundJSON(const VRMWebSettings& settings);
  void syncPageOptions(const VRMWebSettings& settings);
  void syncBackground(const VRMWebSettings& settings);

  // What the page's options and background are made of: the texts are built only when these change,
  // not at every 60 Hz update.
  struct OptionInputs {
    double limbReturnPercent = 0;
    double limbEntryPercent = 0;
    double smoothingStrength = 0;
    bool poseTorsoEnabled = false;
    bool poseShoulderUpDown = false;
    std::string poseWristSource;
    bool operator==(const OptionInputs&) const = default;
  };
  struct BackgroundInputs {
    AvatarBackgroundMode mode = AvatarBackgroundMode::defaultBackground;
    std::string colorHex;
    std::optional<std::string> imagePath;
    bool operator==(const BackgroundInputs&) const = default;
  };

  time::Clock& clock_;
  std::unique_ptr<BundleSchemeHandler> schemeHandler_;
  BundleSchemeHandler::UserPathResolver resolveModelPath_;
  VRMFrameRouting routing_;
  DebugDumpWriter writeDump_;
  VRMWebCallbacks callbacks_;
  VRMPagePort* port_ = nullptr;
  VRMBridgePush push_;

  bool bridgeReady_ = false;
  int64_t lastResizeWidth_ = 0;
  int64_t lastResizeHeight_ = 0;
  VRMWebSettings desired_;
  std::optional<bool> appliedMirror_;
  std::optional<std::string> appliedModelPath_;
  std::optional<VRMArmsReport> armsShown_;
  int64_t appliedModelEpoch_ = -1;
  std::optional<std::string> lastOptionsJSON_;
  std::optional<OptionInputs> lastOptionInputs_;
  std::optional<std::string> lastBackgroundJSON_;
  std::optional<BackgroundInputs> lastBackgroundInputs_;
  std::optional<std::string> lastEmotionJSON_;
  int64_t lastFrontResetTick_ = 0;
  int64_t lastDebugDumpTick_ = 0;
  std::optional<std::string> consentInFlightPath_;
  std::optional<std::string> consentInFlightId_;  // the prompt whose answer the page waits for
  int64_t modelLoadsSent_ = 0;                     // loadModel calls the page got, as it counts them
  std::optional<std::string> modelLoading_;
  std::function<void()> loadingObserver_;
  std::vector<time::MonotonicTime> recentCrashes_;
  WeakFactory<VRMWebCoordinator> weakFactory_{this};
};

}  // namespace kanvel
