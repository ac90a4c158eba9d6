#include "tracking/facetracker/FaceTrackerModel.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/dispatch/MainThread.h"
#include "platform/video/PixelConversion.h"
#include "settings/AppPreferences.h"
#include "settings/L10n.h"
#include "tracking/records/BlendshapeNames.h"

namespace kanvel {

namespace {

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void scheduleOnMainContext(double seconds, std::function<void()> block) {
  auto* heapBlock = new std::function<void()>(std::move(block));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(std::lround(seconds * 1000.0)),
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heapBlock, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool beginsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

std::vector<BlendshapeValue> zeroBlendshapes(const std::vector<std::string>& names) {
  std::vector<BlendshapeValue> values;
  values.reserve(names.size());
  for (const auto& name : names) values.push_back({name, 0.0f});
  return values;
}

std::vector<Vec4u> groupQuads(const std::vector<uint32_t>& indices) {
  std::vector<Vec4u> quads;
  quads.reserve(indices.size() / 4);
  for (size_t i = 0; i + 3 < indices.size(); i += 4) quads.push_back({indices[i], indices[i + 1], indices[i + 2], indices[i + 3]});
  return quads;
}

bool poseSeedPermitted(AppPreferences& preferences) {
  return preferences.poseTrackingEnabled.get() && preferences.useModeRaw.get() == "avatarStudio" &&
         preferences.handTrackingEnabled.get();
}

bool handTrackingWanted(AppPreferences& preferences) {
  return preferences.useModeRaw.get() == "avatarStudio" && preferences.handTrackingEnabled.get();
}

}  // namespace

std::shared_ptr<FaceTrackerModel> FaceTrackerModel::create(Dependencies dependencies) {
  return std::shared_ptr<FaceTrackerModel>(new FaceTrackerModel(std::move(dependencies)));
}

FaceTrackerModel::FaceTrackerModel(Dependencies dependencies)
    : camera_(std::move(dependencies.camera)),
      engine_(dependencies.engine ? std::move(dependencies.engine) : std::make_shared<FaceCVAEngine>()),
      faceDetector_(dependencies.faceDetector ? std::move(dependencies.faceDetector)
                                              : std::make_shared<VisionFaceDetector>()),
      handTracker_(dependencies.handTracker ? std::move(dependencies.handTracker)
                                            : std::make_shared<UnavailableHandTracker>()),
      mediaClock_(dependencies.mediaClock ? std::move(dependencies.mediaClock) : Clock(&steadySeconds)),
      diagnostics_(std::move(dependencies.diagnosticsPaths), dependencies.diagnosticsMaximumFileBytes),
      bannerState_(dependencies.scheduleAfter ? std::move(dependencies.scheduleAfter)
                                              : IntrinsicsBannerState::ScheduleAfter(&scheduleOnMainContext)),
      blendshapeNames_(std::make_shared<const std::vector<std::string>>(fallbackBlendshapeNames())),
      templateMeshQuads_(std::make_shared<const std::vector<Vec4u>>()) {
  auto* defaults =
      dependencies.intrinsicsDefaults ? dependencies.intrinsicsDefaults : &platform::DefaultsDomain::standard();
  auto makeEstimator =
      dependencies.makeEstimator ? std::move(dependencies.makeEstimator) : IntrinsicsScheduler::applicationEstimator();
  // The scheduler runs on the tracker queue, inside work that holds the model; its banners belong to
  // the main thread.
  intrinsics_ = std::make_unique<IntrinsicsScheduler>(
      MoGeIntrinsicsStore(*defaults), std::move(makeEstimator), [this](const IntrinsicsBanner& banner) {
        if (auto self = weak_from_this().lock()) {
          platform::MainThread::postWeak(self, [banner](FaceTrackerModel& model) { model.bannerState_.publish(banner); });
        }
      });
  bannerState_.signalIsEstimatingIntrinsicsChanged.connect([this](bool estimating) { isEstimatingIntrinsics.set(estimating); });
  bannerState_.signalMogeBannerMessageChanged.connect([this](const std::string& text) { mogeBannerMessage.set(text); });
  snapshot_.blendshapes = zeroBlendshapes(*blendshapeNames_);
}

FaceTrackerModel::~FaceTrackerModel() {
  if (camera_) camera_->setFrameHandler({});
}

// MARK: lifecycle (main thread)

void FaceTrackerModel::start(AppPreferences& preferences) {
  // The process activity that keeps a macOS application from being throttled has no counterpart here.
  camera_->applyPreferences(preferences);
  applyTrackingPreferences(preferences);

  std::weak_ptr<FaceTrackerModel> weak = weak_from_this();
  handTracker_->setPublisher([weak](const HandTrackingSnapshot& hands) {
    platform::MainThread::post([weak, hands] {
      if (auto model = weak.lock()) model->handSnapshot.set(hands);
    });
  });
  handTracker_->setEnabled(handTrackingWanted(preferences));
  handTracker_->setPoseEnabled(preferences.poseTrackingEnabled.get());

  processQueue_.postWeak(shared_from_this(), [](FaceTrackerModel& model) { model.prepareBridge(); });

  camera_->setFrameHandler([weak](std::shared_ptr<platform::PixelBuffer> buffer, platform::MediaTime time) {
    auto model = weak.lock();
    if (!model) return;
    model->enqueueLatestFrame(buffer, time);
    model->handTracker_->enqueue(buffer);
  });
  platform::MainThread::postWeak(shared_from_this(), [](FaceTrackerModel& model) { model.camera_->start(); });
}

void FaceTrackerModel::stop() {
  camera_->stop();
  handTracker_->setEnabled(false);
  handTracker_->updateFaceRect(std::nullopt);
  {
    std::lock_guard lock(stateLock_);
    pendingPixelBuffer_.reset();
    pendingTimestamp_ = platform::MediaTime::invalid();
    isProcessing_ = false;
  }
  platform::MainThread::postWeak(shared_from_this(), [](FaceTrackerModel& model) {
    model.clearHoldState();
    model.vrmRenderFps.set(0.0);
  });
}

void FaceTrackerModel::applyTrackingPreferences(AppPreferences& preferences) {
  const double hold = preferences.faceLossHoldSeconds.get();
  faceLossHoldSeconds_ = std::isnan(hold) ? 30.0 : std::clamp(hold, 0.0, 30.0);
  handTracker_->setEnabled(handTrackingWanted(preferences));
  handTracker_->setPoseEnabled(preferences.poseTrackingEnabled.get());
  const bool permitted = poseSeedPermitted(preferences);
  processQueue_.postWeak(shared_from_this(), [permitted](FaceTrackerModel& model) {
    std::lock_guard lock(model.stateLock_);
    model.usePoseFaceSeed_ = permitted;
  });
}

std::string FaceTrackerModel::handTrackingStatusText() const {
  return handTracker_->isAvailable() ? std::string() : L10n::t("facetracker.handTracking.unavailable");
}

void FaceTrackerModel::updateVrmRenderFps(double fps) { vrmRenderFps.set(std::isfinite(fps) ? std::clamp(fps, 0.0, 240.0) : 0.0); }

void FaceTrackerModel::clearHoldState() {
  faceLostSince_.reset();
  suppressHoldUntilFace_ = false;
  frozenHeadPoseRotation_.reset();
  frozenHeadAngles_.reset();
  consecutiveFaceMisses_ = 0;
  consecutiveFaceHits_ = 0;
}

// MARK: intrinsics

void FaceTrackerModel::requestIntrinsicsReestimate() {
  processQueue_.postWeak(shared_from_this(), [](FaceTrackerModel& model) {
    const auto identity = model.camera_->captureIdentity();
    model.intrinsics_->requestIntrinsicsReestimate(identity.deviceID, identity.width, identity.height);
  });
}

void FaceTrackerModel::invalidateIntrinsicsCache() {
  processQueue_.postWeak(shared_from_this(), [](FaceTrackerModel& model) { model.intrinsics_->invalidateIntrinsicsCache(); });
}

bool FaceTrackerModel::hasCameraIntrinsics() const {
  return snapshot_.cameraIntrinsicsWidth > 0 && snapshot_.cameraIntrinsicsHeight > 0 && snapshot_.cameraFy > 0;
}

std::optional<CameraIntrinsicsExportDocument> FaceTrackerModel::makeCameraIntrinsicsExportDocument() const {
  if (!hasCameraIntrinsics()) return std::nullopt;
  CameraIntrinsicsExportDocument document;
  document.deviceID = camera_->selectedDeviceID.get();
  document.deviceName = camera_->selectedDeviceName.get();
  document.width = snapshot_.cameraIntrinsicsWidth;
  document.height = snapshot_.cameraIntrinsicsHeight;
  document.fx = snapshot_.cameraFx;
  document.fy = snapshot_.cameraFy;
  document.cx = snapshot_.cameraCx;
  document.cy = snapshot_.cameraCy;
  document.fovXDegrees = snapshot_.cameraFovXDegrees;
  document.fovYDegrees = snapshot_.cameraFovYDegrees;
  document.source = snapshot_.cameraIntrinsicsSource;
  return document;
}

FaceCVACameraIntrinsics FaceTrackerModel::ensureCameraIntrinsics(platform::PixelBuffer& pixelBuffer, int width,
                                                                 int height) {
  const std::string deviceID = camera_->captureIdentity().deviceID;
  const auto key = IntrinsicsScheduler::cameraKey(deviceID, width, height);
  focalis::FocalisImage image;
  std::shared_ptr<platform::PixelBuffer> bgra;
  // Every frame but the first of a camera and resolution is answered from memory; only a frame that
  // may be estimated pays for the colour conversion.
  const bool fromMemory = !intrinsics_->forceReestimate() && intrinsics_->cachedIntrinsics() &&
                          intrinsics_->cachedIntrinsicsKey() == key;
  if (!fromMemory) {
    bgra = platform::PixelBuffer::create(platform::kPixelFormatBGRA, width, height);
    if (bgra && platform::convertToBGRA(pixelBuffer, *bgra) == platform::ConversionStatus::ok) {
      bgra->lock(platform::PixelBuffer::LockMode::readOnly);
      image = {width, height, static_cast<int64_t>(bgra->bytesPerRowOfPlane(0)), focalis::FocalisPixelFormat::bgra32,
               bgra->baseAddressOfPlane(0)};
    }
  }
  const auto answer = intrinsics_->ensureCameraIntrinsics(image, deviceID, width, height);
  if (image.pixels) bgra->unlock(platform::PixelBuffer::LockMode::readOnly);
  return {answer.intrinsics.fx, answer.intrinsics.fy, answer.intrinsics.cx, answer.intrinsics.cy};
}

// MARK: mailbox and frame loop (camera queue, tracker queue)

void FaceTrackerModel::enqueueLatestFrame(std::shared_ptr<platform::PixelBuffer> pixelBuffer,
                                          platform::MediaTime timestamp) {
  {
    std::lock_guard lock(stateLock_);
    pendingPixelBuffer_ = std::move(pixelBuffer);
    pendingTimestamp_ = timestamp;
    if (isProcessing_) return;
    isProcessing_ = true;
  }
  processQueue_.postWeak(shared_from_this(), [](FaceTrackerModel& model) { model.drainPendingFrames(); });
}

void FaceTrackerModel::drainPendingFrames() {
  for (;;) {
    std::shared_ptr<platform::PixelBuffer> frame;
    platform::MediaTime time;
    {
      std::lock_guard lock(stateLock_);
      frame = std::move(pendingPixelBuffer_);
      pendingPixelBuffer_.reset();
      time = pendingTimestamp_;
      pendingTimestamp_ = platform::MediaTime::invalid();
      if (!frame) {
        isProcessing_ = false;
        return;
      }
    }
    process(frame, time);
  }
}

void FaceTrackerModel::process(const std::shared_ptr<platform::PixelBuffer>& pixelBuffer,
                               platform::MediaTime timestamp) {
  const double t0 = mediaClock_();
  const int width = pixelBuffer->width();
  const int height = pixelBuffer->height();
  const double t1 = mediaClock_();

  // faceKitSeed_ and missedTrackFrames_ are written on this queue only, so no lock is needed to read them.
  const bool isTracking = faceKitSeed_.has_value() && missedTrackFrames_ == 0;
  const auto seeds = resolveInputFaces(pixelBuffer, isTracking);
  const bool visionRan = scheduleVision(pixelBuffer, isTracking);

  double visionMs = 0;
  if (visionRan) {
    std::lock_guard lock(stateLock_);
    visionMs = lastVisionMs_ > 0 ? lastVisionMs_ : (mediaClock_() - t1) * 1000.0;
  }
  const auto overlay = overlayRects(seeds);

  const double now2 = mediaClock_();
  const double interval = now2 - lastFrameTime_;
  const double fps = lastFrameTime_ > 0 && interval > 0 ? std::min(1.0 / interval, 120.0) : 0.0;
  lastFrameTime_ = now2;

  FramePublish frame;
  frame.imageSize = {static_cast<double>(width), static_cast<double>(height)};
  frame.fps = fps;
  frame.visionMs = visionMs;
  frame.detected = overlay;

  const auto firstRect = [](const std::vector<DetectedFaceRect>& rects) {
    return rects.empty() ? std::nullopt : std::optional<DetectedFaceRect>(rects.front());
  };

  if (!engine_->ready()) {
    handTracker_->updateFaceRect(firstRect(overlay));
    frame.latencyMs = (mediaClock_() - t0) * 1000.0;
    frame.faceSource = lastFaceSource_;
    frame.status = "Waiting for AppleCVA";
    frame.error = engine_->lastError().value_or("");
    publish(std::move(frame));
    return;
  }

  const auto cameraIntrinsics = ensureCameraIntrinsics(*pixelBuffer, width, height);
  std::optional<FaceCVAFrameOutput> output;
  const int64_t code = engine_->processPixelBuffer(*pixelBuffer, static_cast<uint64_t>(width),
                                                   static_cast<uint64_t>(height), seeds, timestamp.seconds(),
                                                   kLuxLevel, &cameraIntrinsics, &output);
  frame.faceKitInvokeMs = engine_->lastProcessInvokeMs();
  frame.faceKitCallbackMs = engine_->lastCallbackWaitMs();
  frame.faceKitMs = engine_->lastFaceKitTotalMs();

  if (diagnostics_.inputRecordDue()) {
    FaceTrackerDiagnostics::InputRecord record;
    record.seedCount = static_cast<int64_t>(seeds.size());
    record.outputDetectedCount = output ? static_cast<int64_t>(output->detectedFaceCount) : -1;
    record.trackedCount = output ? static_cast<int64_t>(output->trackedFaceCount) : 0;
    record.missedTrackFrames = missedTrackFrames_;
    record.faceSource = lastFaceSource_;
    record.isTracking = isTracking;
    diagnostics_.writeInputRecord(record);
  }
  const double total = (mediaClock_() - t0) * 1000.0;
  diagnostics_.recordTiming({frame.faceKitMs, frame.faceKitInvokeMs, frame.faceKitCallbackMs, visionMs, total});
  frame.latencyMs = total;

  if (code != 0) {
    handTracker_->updateFaceRect(firstRect(overlay));
    frame.faceSource = lastFaceSource_;
    frame.status = "Process failed";
    frame.error = engine_->describeStatus(code);
    publish(std::move(frame));
    return;
  }

  updateFaceKitSeed(output);
  if (output) {
    if (!output->faces.empty()) frame.face = output->faces.front();
    if (frame.face && frame.face->valid && frame.face->rectWidth > 0) {
      DetectedFaceRect rect;
      rect.x = frame.face->rectX;
      rect.y = 1.0f - frame.face->rectY - frame.face->rectHeight;
      rect.width = frame.face->rectWidth;
      rect.height = frame.face->rectHeight;
      rect.roll = frame.face->angleRoll;
      rect.pitch = frame.face->anglePitch;
      rect.yaw = frame.face->angleYaw;
      frame.detected = {rect};
      lastFaceSource_ = "FaceKit";
    } else if (!output->outputDetectedFaces.empty()) {
      frame.detected = {overlayRect(output->outputDetectedFaces.front())};
      lastFaceSource_ = "FaceKit";
    }
    frame.trackedCount = static_cast<int64_t>(output->trackedFaceCount);
  }
  const bool faceValid = frame.face && frame.face->valid;
  frame.status = faceValid ? "Tracking (" + lastFaceSource_ + ")" : "No tracked face";
  frame.faceSource = lastFaceSource_;
  handTracker_->updateFaceRect(firstRect(frame.detected));
  publish(std::move(frame));
}

void FaceTrackerModel::prepareBridge() {
  FaceCVAError error;
  std::optional<FaceCVASemanticsResult> semantics;
  bool ok = engine_->bootstrap(&error);
  if (ok) {
    semantics = engine_->loadSemantics(&error);
    ok = semantics.has_value();
  }
  if (!ok) {
    platform::MainThread::postWeak(shared_from_this(), [description = error.description](FaceTrackerModel& model) {
      model.bridgeReady.set(false);
      TrackingSnapshot next = model.snapshot_;
      next.status = "AppleCVA unavailable";
      next.errorMessage = description;
      model.storeSnapshot(next);
    });
    return;
  }
  std::vector<std::string> names;
  std::vector<Vec4u> quads;
  if (semantics->valid) {
    names = semantics->blendshapeNames.empty() ? fallbackBlendshapeNames() : semantics->blendshapeNames;
    quads = groupQuads(semantics->meshQuadIndices);
  } else {
    names = fallbackBlendshapeNames();
  }
  blendshapeNames_ = std::make_shared<const std::vector<std::string>>(std::move(names));
  templateMeshQuads_ = std::make_shared<const std::vector<Vec4u>>(std::move(quads));
  const std::string status = semantics->valid
                                 ? "AppleCVA ready (" + std::to_string(blendshapeNames_->size()) + " blendshapes)"
                                 : std::string("AppleCVA ready (fallback blendshape names)");
  platform::MainThread::postWeak(shared_from_this(), [status, names = blendshapeNames_](FaceTrackerModel& model) {
    model.bridgeReady.set(true);
    TrackingSnapshot next = model.snapshot_;
    next.status = status;
    next.errorMessage.clear();
    next.blendshapes = zeroBlendshapes(*names);
    model.storeSnapshot(next);
  });
}

// MARK: seeds and Vision cadence (tracker queue)

FaceCVADetectedFaceBox FaceTrackerModel::visionBox(const DetectedFaceRect& rect) {
  FaceCVADetectedFaceBox box;
  box.x = rect.x;
  box.y = rect.y;
  box.width = rect.width;
  box.height = rect.height;
  box.roll = rect.roll;
  box.pitch = rect.pitch;
  box.yaw = rect.yaw;
  box.detectorFaceID = -1;
  box.visionBottomLeftOrigin = true;
  return box;
}

std::vector<FaceCVADetectedFaceBox> FaceTrackerModel::resolveInputFaces(
    const std::shared_ptr<platform::PixelBuffer>& pixelBuffer, bool isTracking) {
  std::optional<FaceCVADetectedFaceBox> vision, seed;
  bool usePose = false;
  {
    std::lock_guard lock(stateLock_);
    vision = latestVisionBox_;
    seed = faceKitSeed_;
    usePose = usePoseFaceSeed_;
  }
  if (isTracking && seed) {
    lastFaceSource_ = "FaceKit";
    return {*seed};
  }
  if (usePose) {
    if (auto pose = makePoseSeedBox()) {
      lastFaceSource_ = "Pose";
      return {*pose};
    }
    if (vision) {
      lastFaceSource_ = "Vision";
      return {*vision};
    }
  } else {
    if (vision) {
      lastFaceSource_ = "Vision";
      return {*vision};
    }
    if (!isTracking) {
      const double start = mediaClock_();
      const auto rects = faceDetector_->detect(pixelBuffer);
      const double elapsedMs = (mediaClock_() - start) * 1000.0;
      if (!rects.empty()) {
        const auto box = visionBox(rects.front());
        {
          std::lock_guard lock(stateLock_);
          latestVisionBox_ = box;
          lastVisionMs_ = elapsedMs;
        }
        lastFaceSource_ = "Vision";
        return {box};
      }
    }
  }
  if (!seed) {
    lastFaceSource_ = "none";
    return {};
  }
  lastFaceSource_ = "FaceKit";
  return {*seed};
}

bool FaceTrackerModel::scheduleVision(const std::shared_ptr<platform::PixelBuffer>& pixelBuffer, bool isTracking) {
  {
    std::lock_guard lock(stateLock_);
    if (usePoseFaceSeed_) return false;
  }
  if (!isTracking) {
    visionScheduleTick_ = 0;
  } else {
    ++visionScheduleTick_;
    if (visionScheduleTick_ % kVisionEveryNWhileTracking != 0) return false;
  }
  {
    std::lock_guard lock(stateLock_);
    if (visionInFlight_) return false;
    visionInFlight_ = true;
  }
  std::weak_ptr<FaceTrackerModel> weak = weak_from_this();
  faceDetector_->detectAsync(pixelBuffer, [weak](std::vector<DetectedFaceRect> rects, double elapsedMs) {
    if (auto model = weak.lock()) model->storeVisionResult(rects, elapsedMs);
  });
  return true;
}

void FaceTrackerModel::storeVisionResult(const std::vector<DetectedFaceRect>& rects, double elapsedMs) {
  std::lock_guard lock(stateLock_);
  latestVisionBox_ = rects.empty() ? std::nullopt : std::optional<FaceCVADetectedFaceBox>(visionBox(rects.front()));
  lastVisionMs_ = elapsedMs;
  visionInFlight_ = false;
}

void FaceTrackerModel::updateFaceKitSeed(const std::optional<FaceCVAFrameOutput>& output) {
  if (!output) {
    ++missedTrackFrames_;
    return;
  }
  if (!output->faces.empty()) {
    const auto& face = output->faces.front();
    if (face.valid && face.rectWidth > 0 && face.rectHeight > 0) {
      FaceCVADetectedFaceBox box;
      box.x = face.rectX;
      box.y = face.rectY;
      box.width = face.rectWidth;
      box.height = face.rectHeight;
      box.roll = face.angleRoll;
      box.detectorFaceID = -1;
      box.visionBottomLeftOrigin = false;
      std::lock_guard lock(stateLock_);
      faceKitSeed_ = box;
      missedTrackFrames_ = 0;
      return;
    }
  }
  if (!output->outputDetectedFaces.empty()) {
    const auto& detected = output->outputDetectedFaces.front();
    if (detected.width > 0 && detected.height > 0) {
      {
        std::lock_guard lock(stateLock_);
        faceKitSeed_ = detected;
      }
      ++missedTrackFrames_;
      return;
    }
  }
  ++missedTrackFrames_;
  if (missedTrackFrames_ > 7) {
    std::lock_guard lock(stateLock_);
    faceKitSeed_.reset();
  }
}

std::optional<FaceCVADetectedFaceBox> FaceTrackerModel::makePoseSeedBox() const {
  const auto seed = handTracker_->publishedPoseFaceSeed();
  if (!seed || !(seed->width > 0.0001f) || !(seed->height > 0.0001f)) return std::nullopt;
  FaceCVADetectedFaceBox box;
  box.x = seed->x;
  box.y = seed->y;
  box.width = seed->width;
  box.height = seed->height;
  box.visionBottomLeftOrigin = false;
  return box;
}

DetectedFaceRect FaceTrackerModel::overlayRect(const FaceCVADetectedFaceBox& box) {
  DetectedFaceRect rect;
  rect.x = box.x;
  rect.y = box.visionBottomLeftOrigin ? box.y : 1.0f - box.y - box.height;
  rect.width = box.width;
  rect.height = box.height;
  rect.roll = box.roll;
  rect.pitch = box.pitch;
  rect.yaw = box.yaw;
  rect.detectorFaceID = box.detectorFaceID;
  return rect;
}

std::vector<DetectedFaceRect> FaceTrackerModel::overlayRects(const std::vector<FaceCVADetectedFaceBox>& boxes) {
  std::vector<DetectedFaceRect> rects;
  rects.reserve(boxes.size());
  for (const auto& box : boxes) rects.push_back(overlayRect(box));
  return rects;
}

// MARK: publishing and the face-loss hold

void FaceTrackerModel::publish(FramePublish frame) {
  frame.blendshapeNames = blendshapeNames_;
  frame.meshQuads = templateMeshQuads_;
  // A copy taken here, on the queue that writes the intrinsics, so the main thread sees one whole value.
  frame.intrinsics = intrinsics_->cachedIntrinsics();
  platform::MainThread::postWeak(shared_from_this(),
                                 [frame = std::move(frame)](FaceTrackerModel& model) { model.mergePublish(frame); });
}

std::string FaceTrackerModel::holdingStatus(const std::string& status) {
  if (status == "No tracked face" || beginsWith(status, "Tracking")) return "Holding last frame";
  if (status.find("holding") != std::string::npos || status.find("Holding") != std::string::npos) return status;
  return status + " (holding)";
}

void FaceTrackerModel::mergePublish(const FramePublish& frame) {
  const TrackingSnapshot& current = snapshot_;
  const auto& names = *frame.blendshapeNames;
  TrackingSnapshot next = current;
  next.detectedFaces = frame.detected;
  next.meshQuads = *frame.meshQuads;
  next.imageSize = frame.imageSize;
  next.isPreviewMirrored = camera_->mirrorsPreview.get();
  next.trackedFaceCount = frame.trackedCount;
  next.fps = frame.fps;
  next.latencyMs = frame.latencyMs;
  next.faceSource = frame.faceSource;
  next.errorMessage = frame.error;
  next.visionMs = frame.visionMs;
  next.faceKitInvokeMs = frame.faceKitInvokeMs;
  next.faceKitCallbackMs = frame.faceKitCallbackMs;
  next.faceKitMs = frame.faceKitMs;
  next.processTotalMs = frame.latencyMs;
  if (frame.intrinsics) {
    const auto& in = *frame.intrinsics;
    next.cameraIntrinsicsSource = in.source;
    next.cameraFx = in.fx;
    next.cameraFy = in.fy;
    next.cameraCx = in.cx;
    next.cameraCy = in.cy;
    next.cameraIntrinsicsWidth = in.width;
    next.cameraIntrinsicsHeight = in.height;
    next.cameraFovYDegrees = in.fovYDegrees();
    next.cameraFovXDegrees = in.fovXDegrees();
  } else {
    next.cameraIntrinsicsSource = "pending";
    next.cameraFx = next.cameraFy = next.cameraCx = next.cameraCy = 0;
    next.cameraIntrinsicsWidth = next.cameraIntrinsicsHeight = 0;
    next.cameraFovYDegrees = next.cameraFovXDegrees = 0;
  }

  const auto applyFrozenPose = [this](TrackingSnapshot& target) {
    if (frozenHeadPoseRotation_) target.poseRotation = *frozenHeadPoseRotation_;
    if (frozenHeadAngles_) {
      target.angleYaw = frozenHeadAngles_->yaw;
      target.anglePitch = frozenHeadAngles_->pitch;
      target.angleRoll = frozenHeadAngles_->roll;
    }
  };

  const bool hadFace = !suppressHoldUntilFace_ &&
                       (current.trackedFaceCount > 0 || current.isHoldingLastFrame || current.hasNonZeroExpression());

  if (frame.face && frame.face->valid) {
    consecutiveFaceMisses_ = 0;
    ++consecutiveFaceHits_;
    suppressHoldUntilFace_ = false;
    if (!current.isHoldingLastFrame || consecutiveFaceHits_ >= kFaceHitFramesBeforeExitHold) {
      next.apply(*frame.face, names);
      next.isHoldingLastFrame = false;
      next.status = frame.status;
      faceLostSince_.reset();
      if (!TrackingSnapshot::isApproxIdentityRotation(next.poseRotation, 0.001f)) {
        frozenHeadPoseRotation_ = next.poseRotation;
        frozenHeadAngles_ = HeadAngles{next.angleYaw, next.anglePitch, next.angleRoll};
      }
    } else {
      next.apply(*frame.face, names);
      applyFrozenPose(next);
      next.trackedFaceCount = 0;
      next.isHoldingLastFrame = true;
      next.status = holdingStatus(frame.status);
    }
  } else if (hadFace) {
    consecutiveFaceHits_ = 0;
    ++consecutiveFaceMisses_;
    const double now = mediaClock_();
    if (current.isHoldingLastFrame || consecutiveFaceMisses_ >= kFaceMissFramesBeforeHold) {
      if (!faceLostSince_) faceLostSince_ = now;
      const double elapsed = now - *faceLostSince_;
      if (elapsed < faceLossHoldSeconds_) {
        next.isHoldingLastFrame = true;
        next.trackedFaceCount = 0;
        next.status = holdingStatus(frame.status);
        applyFrozenPose(next);
      } else {
        next.blendshapes = zeroBlendshapes(names);
        next.tongueOut = 0;
        next.angleRoll = next.anglePitch = next.angleYaw = 0;
        next.trackedFaceCount = 0;
        next.isHoldingLastFrame = false;
        next.faceSource = "none";
        next.status = frame.status;
        faceLostSince_.reset();
        suppressHoldUntilFace_ = true;
        frozenHeadPoseRotation_.reset();
        frozenHeadAngles_.reset();
        consecutiveFaceMisses_ = 0;
      }
    } else {
      applyFrozenPose(next);
      next.trackedFaceCount = std::max<int64_t>(current.trackedFaceCount, 1);
      next.isHoldingLastFrame = false;
      next.status = beginsWith(frame.status, "Tracking") ? frame.status : std::string("Tracking (FaceKit)");
      next.faceSource = current.faceSource == "none" ? std::string("FaceKit") : current.faceSource;
    }
  } else {
    consecutiveFaceHits_ = 0;
    ++consecutiveFaceMisses_;
    next.blendshapes = zeroBlendshapes(names);
    next.isHoldingLastFrame = false;
    if (frame.trackedCount == 0 && frame.faceSource == "FaceKit") next.faceSource = "none";
    next.status = frame.status;
    faceLostSince_.reset();
  }

  storeSnapshot(next);
  diagnostics_.appendHeadLog(snapshot_);
}

void FaceTrackerModel::storeSnapshot(const TrackingSnapshot& next) {
  // An equal snapshot is stored too (a NaN field makes every snapshot unequal, itself included).
  const bool changed = !(next == snapshot_);
  snapshot_ = next;
  if (changed) signalSnapshotChanged.emit(snapshot_);
}

}  // namespace kanvel
