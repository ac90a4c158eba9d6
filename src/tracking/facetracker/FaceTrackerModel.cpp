#include "tracking/facetracker/FaceTrackerModel.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/dispatch/MainThread.h"
#include "platform/log/Log.h"
#include "platform/onnxruntime/OnnxRuntimeLibrary.h"
#include "platform/video/PixelConversion.h"
#include "settings/AppPreferences.h"
#include "settings/L10n.h"
#include "tracking/facetracker/FaceBoxes.h"
#include "tracking/facetracker/HandTrackingStatusText.h"
#include "tracking/hands/ApplicationHandTracking.h"
#include "tracking/records/BlendshapeNames.h"

namespace kanvel {

namespace {

std::vector<Vec4u> groupQuads(const std::vector<uint32_t>& indices) {
  std::vector<Vec4u> quads;
  quads.reserve(indices.size() / 4);
  for (size_t i = 0; i + 3 < indices.size(); i += 4) quads.push_back({indices[i], indices[i + 1], indices[i + 2], indices[i + 3]});
  return quads;
}

bool poseSeedPermitted(AppPreferences& preferences) {
  return preferences.poseTrackingEnabled.get() && preferences.useMode() == AppUseMode::avatarStudio &&
         preferences.handTrackingEnabled.get();
}

bool handTrackingWanted(AppPreferences& preferences) {
  return preferences.useMode() == AppUseMode::avatarStudio && preferences.handTrackingEnabled.get();
}

}  // namespace

std::shared_ptr<FaceTrackerModel> FaceTrackerModel::create(Dependencies dependencies, time::Clock& clock) {
  return std::shared_ptr<FaceTrackerModel>(new FaceTrackerModel(std::move(dependencies), clock));
}

FaceTrackerModel::FaceTrackerModel(Dependencies dependencies, time::Clock& clock)
    : camera_(std::move(dependencies.camera)),
      engine_(dependencies.engine ? std::move(dependencies.engine)
                                  : std::make_shared<FaceCVAEngine>(FaceCVATracker::defaultConfiguration(), clock)),
      faceDetector_(dependencies.faceDetector ? std::move(dependencies.faceDetector)
                                              : std::make_shared<VisionFaceDetector>(clock)),
      handTracker_(dependencies.handTracker ? std::move(dependencies.handTracker) : makeApplicationHandTracking(clock)),
      clock_(clock),
      diagnostics_(std::move(dependencies.diagnosticsPaths), dependencies.diagnosticsMaximumFileBytes),
      bannerState_(clock_),
      blendshapeNames_(std::make_shared<const std::vector<std::string>>(fallbackBlendshapeNames())),
      templateMeshQuads_(std::make_shared<const std::vector<Vec4u>>()) {
  auto* defaults =
      dependencies.intrinsicsDefaults ? dependencies.intrinsicsDefaults : &platform::DefaultsDomain::standard();
  auto makeEstimator =
      dependencies.makeEstimator ? std::move(dependencies.makeEstimator) : IntrinsicsScheduler::applicationEstimator();
  // The scheduler runs on the tracker queue, inside work that holds the model; its banners belong to
  // the main thread.
  intrinsics_ = std::make_unique<IntrinsicsScheduler>(
      MoGeIntrinsicsStore(*defaults, clock_), std::move(makeEstimator), [this](const IntrinsicsBanner& banner) {
        if (auto self = weak_from_this().lock()) {
          platform::MainThread::postWeak(self, [banner](FaceTrackerModel& model) { model.bannerState_.publish(banner); });
        }
      });
  bannerState_.signalIsEstimatingIntrinsicsChanged.connect([this](bool estimating) { isEstimatingIntrinsics.set(estimating); });
  bannerState_.signalMogeBannerMessageChanged.connect([this](const std::string& text) { mogeBannerMessage.set(text); });
  bannerState_.signalLastOutcomeChanged.connect([this](const std::string& text) { intrinsicsOutcome.set(text); });
  snapshot_.restBlendshapes(blendshapeNames_);
}

FaceTrackerModel::~FaceTrackerModel() {
  diagnosticsSwitch_.disconnect();
  if (camera_) camera_->setFrameHandler({});
}

// MARK: lifecycle (main thread)

void FaceTrackerModel::start(AppPreferences& preferences) {
  // Linux has no process activity that exempts tracking from throttling, so none is taken here.
  camera_->applyPreferences(preferences);
  applyTrackingPreferences(preferences);
  diagnostics_.setSummaryLogged(preferences.showDiagnostics.get());
  diagnosticsSwitch_.disconnect();
  diagnosticsSwitch_ = preferences.showDiagnostics.signalChanged.connect([this](bool on) { diagnostics_.setSummaryLogged(on); });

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
  processQueue_.postWeak(shared_from_this(), [](FaceTrackerModel& model) {
    model.trackedBuffer_.reset();
    model.lastTimestamp_ = platform::MediaTime::invalid();
    model.trackedPublish_.reset();
    model.frameRate_.reset();
  });
  platform::MainThread::postWeak(shared_from_this(), [](FaceTrackerModel& model) {
    model.hold_.reset();
    model.vrmRenderFps.set(0.0);
  });
}

// Upstream first: once the camera queue has run its stop, no frame reaches either tracker, so each
// tracker's wait is for the frame it already holds.
bool FaceTrackerModel::leavesWorkRunning() const { return handTracker_->leavesWorkRunning(); }

void FaceTrackerModel::finish() {
  {
    std::lock_guard lock(stateLock_);
    finished_ = true;
  }
  stop();
  camera_->sessionQueue().sync([] {});
  handTracker_->finish();
  processQueue_.sync([] {});
}

void FaceTrackerModel::applyTrackingPreferences(AppPreferences& preferences) {
  hold_.setHoldSeconds(preferences.faceLossHoldSeconds.get());
  handTracker_->setEnabled(handTrackingWanted(preferences));
  handTracker_->setPoseEnabled(preferences.poseTrackingEnabled.get());
  const bool permitted = poseSeedPermitted(preferences);
  processQueue_.postWeak(shared_from_this(), [permitted](FaceTrackerModel& model) {
    std::lock_guard lock(model.stateLock_);
    model.usePoseFaceSeed_ = permitted;
  });
}

std::optional<HandTrackingUnavailability> FaceTrackerModel::handTrackingUnavailability() const {
  if (handTracker_->isAvailable()) return std::nullopt;
  return handTracker_->unavailability().value_or(HandTrackingUnavailability{});
}

std::string FaceTrackerModel::handTrackingStatusText() const {
  const auto why = handTrackingUnavailability();
  return why ? handTrackingUnavailableText(*why) : std::string();
}

void FaceTrackerModel::updateVrmRenderFps(double fps) { vrmRenderFps.set(std::isfinite(fps) ? std::clamp(fps, 0.0, 240.0) : 0.0); }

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
  std::optional<platform::PixelBufferLock> bgraLock;
  // Every frame but the first of a camera and resolution is answered from memory; only a frame that
  // may be estimated pays for the colour conversion.
  const bool fromMemory = !intrinsics_->forceReestimate() && intrinsics_->cachedIntrinsics() &&
                          intrinsics_->cachedIntrinsicsKey() == key;
  if (!fromMemory) {
    bgra = platform::PixelBuffer::create(platform::kPixelFormatBGRA, width, height);
    if (bgra && platform::convertToBGRA(pixelBuffer, *bgra) == platform::ConversionStatus::ok) {
      bgraLock.emplace(*bgra, platform::PixelBuffer::LockMode::readOnly);
      image = {width, height, static_cast<int64_t>(bgra->bytesPerRowOfPlane(0)), focalis::FocalisPixelFormat::bgra32,
               bgra->baseAddressOfPlane(0)};
    }
  }
  const auto answer = intrinsics_->ensureCameraIntrinsics(image, deviceID, width, height);
  return {answer.intrinsics.fx, answer.intrinsics.fy, answer.intrinsics.cx, answer.intrinsics.cy};
}

// MARK: mailbox and frame loop (camera queue, tracker queue)

void FaceTrackerModel::enqueueLatestFrame(std::shared_ptr<platform::PixelBuffer> pixelBuffer,
                                          platform::MediaTime timestamp) {
  {
    std::lock_guard lock(stateLock_);
    if (finished_) return;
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

bool FaceTrackerModel::repeatsTrackedFrame(const std::shared_ptr<platform::PixelBuffer>& pixelBuffer,
                                           platform::MediaTime timestamp) const {
  if (!trackedPublish_) return false;
  return pixelBuffer == trackedBuffer_ || (timestamp.isValid() && timestamp == lastTimestamp_);
}

// A frame is timed by its capture time; one without is timed on arrival here. The two clocks are
// never mixed in one count.
void FaceTrackerModel::countTrackedFrame(platform::MediaTime timestamp) {
  const bool captureTimed = timestamp.isValid();
  if (captureTimed != frameRateCaptureTimed_) frameRate_.reset();
  frameRateCaptureTimed_ = captureTimed;
  frameRate_.add(captureTimed ? timestamp.seconds() : mediaNow());
}

// Downstream still gets one snapshot a camera frame, with the tracked frame's result. A repeat is
// no new camera frame: the rate stays what it was, and the latency is the engine's for the result
// shown (timing the copy read 0 ms at every repeat).
void FaceTrackerModel::republishTrackedFrame() {
  FramePublish frame = *trackedPublish_;
  frame.fps = frameRate_.rate();
  publish(std::move(frame));
}

void FaceTrackerModel::process(const std::shared_ptr<platform::PixelBuffer>& pixelBuffer,
                               platform::MediaTime timestamp) {
  const double t0 = mediaNow();
  const bool repeated = repeatsTrackedFrame(pixelBuffer, timestamp);
  lastTimestamp_ = timestamp;
  if (repeated) {
    republishTrackedFrame();
    return;
  }
  const int width = pixelBuffer->width();
  const int height = pixelBuffer->height();
  const double t1 = mediaNow();

  const bool isTracking = seeds_.isTracking();
  const auto sources = seedSources();
  const auto seeds = resolveInputFaces(pixelBuffer, sources);
  const bool visionRan = scheduleVision(pixelBuffer, sources);

  double visionMs = 0;
  if (visionRan) {
    std::lock_guard lock(stateLock_);
    visionMs = lastVisionMs_ > 0 ? lastVisionMs_ : (mediaNow() - t1) * 1000.0;
  }
  const auto overlay = face_boxes::overlayRects(seeds);

  countTrackedFrame(timestamp);
  const double fps = frameRate_.rate();

  FramePublish frame;
  frame.imageSize = {static_cast<double>(width), static_cast<double>(height)};
  frame.fps = fps;
  frame.visionMs = visionMs;
  frame.detected = overlay;
  frame.source = lastFaceSource_;

  if (!engine_->ready()) {
    handTracker_->updateFaceRect(overlay.empty() ? std::nullopt : std::optional(overlay.front()));
    // An engine that could not start tracks nothing: no rate, and no box that the overlays would draw
    // as a tracked face.
    if (bridgeFailed_) {
      frame.fps = 0;
      frame.detected.clear();
    }
    frame.latencyMs = (mediaNow() - t0) * 1000.0;
    frame.status = FrameStatus::waitingForEngine;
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
  trackedBuffer_ = pixelBuffer;

  if (diagnostics_.inputRecordDue()) {
    FaceTrackerDiagnostics::InputRecord record;
    record.seedCount = static_cast<int64_t>(seeds.size());
    record.outputDetectedCount = output ? static_cast<int64_t>(output->detectedFaceCount) : -1;
    record.trackedCount = output ? static_cast<int64_t>(output->trackedFaceCount) : 0;
    record.missedTrackFrames = seeds_.missedTrackFrames();
    record.faceSource = std::string(faceSourceText(lastFaceSource_));
    record.isTracking = isTracking;
    diagnostics_.writeInputRecord(record);
  }
  const double total = (mediaNow() - t0) * 1000.0;
  diagnostics_.recordTiming({frame.faceKitMs, frame.faceKitInvokeMs, frame.faceKitCallbackMs, visionMs, total});
  frame.latencyMs = total;

  if (code != 0) {
    handTracker_->updateFaceRect(overlay.empty() ? std::nullopt : std::optional(overlay.front()));
    frame.status = FrameStatus::processFailed;
    frame.error = engine_->describeStatus(code);
    trackedPublish_ = frame;
    publish(std::move(frame));
    return;
  }
  finishFrame(frame, output);
  trackedPublish_ = frame;
  publish(std::move(frame));
}

// The engine answered: the next seed, the face to show, its box and the frame's status.
void FaceTrackerModel::finishFrame(FramePublish& frame, const std::optional<FaceCVAFrameOutput>& output) {
  seeds_.update(output);
  if (output) {
    if (!output->faces.empty()) frame.face = output->faces.front();
    if (frame.face && frame.face->valid && frame.face->rectWidth > 0) {
      frame.detected = {face_boxes::overlayRect(*frame.face)};
      lastFaceSource_ = FaceSource::faceKit;
    } else if (!output->outputDetectedFaces.empty()) {
      lastFaceSource_ = FaceSource::faceKit;
    }
    frame.trackedCount = static_cast<int64_t>(output->trackedFaceCount);
  }
  const bool confirmed = frame.face && frame.face->valid;
  // A seed the engine found no face at, or a detection it did not confirm (the face detector takes a
  // palm for a face now and then), is no face: no box for the overlays, for the avatar's head or for
  // the hand tracker, which keeps hands out of the face's box.
  if (!confirmed) frame.detected.clear();
  frame.status = confirmed ? FrameStatus::tracking : FrameStatus::noTrackedFace;
  frame.source = lastFaceSource_;
  handTracker_->updateFaceRect(frame.detected.empty() ? std::nullopt : std::optional(frame.detected.front()));
}

void FaceTrackerModel::prepareBridge() {
  FaceCVAError error;
  std::optional<FaceCVASemanticsResult> semantics;
  bool ok = engine_->bootstrap(&error);
  if (ok) {
    semantics = engine_->loadSemantics(&error);
    ok = semantics.has_value();
  }
  bridgeFailed_ = !ok;
  if (!ok) {
    // The engine opens ONNX Runtime by the same rule and from the same folder as this process does:
    // when the engine file passed, a refused runtime is what stopped it.
    std::optional<files::RefusedFile> refusal = engine_->refusedLibrary();
    if (!refusal) refusal = platform::onnxruntime::loadRuntime().refused;
    platform::MainThread::postWeak(shared_from_this(), [description = error.description, refusal,
                                                        modelFailure = engine_->modelFailure()](FaceTrackerModel& model) {
      model.engineRefusal = refusal;
      model.engineModelFailure = modelFailure;
      model.engineFailed = true;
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
  log::info("facetracker", "face engine ready: " + status);
  platform::MainThread::postWeak(shared_from_this(), [status, names = blendshapeNames_](FaceTrackerModel& model) {
    model.engineRefusal = std::nullopt;
    model.engineModelFailure = std::nullopt;
    model.engineFailed = false;
    model.engineBlendshapeNames.set(*names);
    model.bridgeReady.set(true);
    TrackingSnapshot next = model.snapshot_;
    next.status = status;
    next.errorMessage.clear();
    next.restBlendshapes(names);
    model.storeSnapshot(next);
  });
}

// MARK: seeds and Vision cadence (tracker queue)

// What this frame's seed choice and detector cadence both go by, read once.
FaceSeedSelector::Sources FaceTrackerModel::seedSources() {
  FaceSeedSelector::Sources sources;
  bool poseSeedPermitted = false;
  {
    std::lock_guard lock(stateLock_);
    sources.detector = latestVisionBox_;
    poseSeedPermitted = usePoseFaceSeed_;
  }
  if (poseSeedPermitted && handTracker_->deliveredPoseWithin(kPoseSeedFreshSeconds)) {
    if (const auto pose = handTracker_->publishedPoseFaceSeed()) sources.pose = face_boxes::seedFromPose(*pose);
  }
  return sources;
}

std::vector<FaceCVADetectedFaceBox> FaceTrackerModel::resolveInputFaces(
    const std::shared_ptr<platform::PixelBuffer>& pixelBuffer, const FaceSeedSelector::Sources& sources) {
  auto choice = seeds_.choose(sources, [&] { return searchNow(pixelBuffer); });
  lastFaceSource_ = choice.source;
  return std::move(choice.seeds);
}

// A synchronous search of this frame, for when there is no seed at all.
std::optional<FaceCVADetectedFaceBox> FaceTrackerModel::searchNow(const std::shared_ptr<platform::PixelBuffer>& pixelBuffer) {
  const double start = mediaNow();
  const auto rects = faceDetector_->detect(pixelBuffer);
  const double elapsedMs = (mediaNow() - start) * 1000.0;
  if (rects.empty()) return std::nullopt;
  const auto box = face_boxes::fromDetectorRect(rects.front());
  std::lock_guard lock(stateLock_);
  latestVisionBox_ = box;
  lastVisionMs_ = elapsedMs;
  return box;
}

bool FaceTrackerModel::scheduleVision(const std::shared_ptr<platform::PixelBuffer>& pixelBuffer,
                                      const FaceSeedSelector::Sources& sources) {
  if (!seeds_.detectorDue(sources)) return false;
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
  latestVisionBox_ = rects.empty() ? std::nullopt : std::optional(face_boxes::fromDetectorRect(rects.front()));
  lastVisionMs_ = elapsedMs;
  visionInFlight_ = false;
}

DetectedFaceRect FaceTrackerModel::overlayRect(const FaceCVADetectedFaceBox& box) { return face_boxes::overlayRect(box); }

std::vector<DetectedFaceRect> FaceTrackerModel::overlayRects(const std::vector<FaceCVADetectedFaceBox>& boxes) {
  return face_boxes::overlayRects(boxes);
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

std::string FaceTrackerModel::holdingStatus(const std::string& status) { return holdingStatusText(status); }

void FaceTrackerModel::mergePublish(const FramePublish& frame) {
  FaceLossFrame face{frame.face, frame.status, frame.source, frame.trackedCount};
  storeSnapshot(hold_.resolve(snapshot_, withFrameFields(frame), face, frame.blendshapeNames, mediaNow()));
  diagnostics_.appendHeadLog(snapshot_);
}

// The published snapshot with this frame's own fields: sizes, boxes, rates, timings and intrinsics.
TrackingSnapshot FaceTrackerModel::withFrameFields(const FramePublish& frame) const {
  TrackingSnapshot next = snapshot_;
  next.detectedFaces = frame.detected;
  next.meshQuads = *frame.meshQuads;
  next.imageSize = frame.imageSize;
  next.isPreviewMirrored = camera_->mirrorsPreview.get();
  next.trackedFaceCount = frame.trackedCount;
  next.fps = frame.fps;
  next.latencyMs = frame.latencyMs;
  next.faceSource = std::string(faceSourceText(frame.source));
  next.errorMessage = frame.error;
  next.visionMs = frame.visionMs;
  next.faceKitInvokeMs = frame.faceKitInvokeMs;
  next.faceKitCallbackMs = frame.faceKitCallbackMs;
  next.faceKitMs = frame.faceKitMs;
  next.processTotalMs = frame.latencyMs;
  const auto intrinsics = frame.intrinsics.value_or(focalis::CameraIntrinsics{});
  next.cameraIntrinsicsSource = frame.intrinsics ? intrinsics.source : "pending";
  next.cameraFx = intrinsics.fx;
  next.cameraFy = intrinsics.fy;
  next.cameraCx = intrinsics.cx;
  next.cameraCy = intrinsics.cy;
  next.cameraIntrinsicsWidth = intrinsics.width;
  next.cameraIntrinsicsHeight = intrinsics.height;
  next.cameraFovYDegrees = frame.intrinsics ? intrinsics.fovYDegrees() : 0;
  next.cameraFovXDegrees = frame.intrinsics ? intrinsics.fovXDegrees() : 0;
  return next;
}

void FaceTrackerModel::storeSnapshot(const TrackingSnapshot& next) {
  // An equal snapshot is stored too (a NaN field makes every snapshot unequal, itself included).
  const bool changed = !(next == snapshot_);
  snapshot_ = next;
  if (changed) signalSnapshotChanged.emit(snapshot_);
}

}  // namespace kanvel
