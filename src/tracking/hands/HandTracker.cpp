#include "tracking/hands/HandTracker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/files/AppPaths.h"
#include "platform/log/Log.h"
#include "tracking/hands/PosePlausibility.h"

namespace kanvel {

namespace {

constexpr const char* kLogCategory = "hands";

std::filesystem::path resourcesOrDefault(const std::filesystem::path& given) {
  return given.empty() ? files::resourcesDirectory() : given;
}

PoseTrackingSnapshot trackedPose(const MediaPipePoseService::Pose& pose) {
  return {pose.normalized, pose.world, pose.visibility, true};
}

// The frame's pose: the landmarker's first, when it is whole and can be a person in this picture,
// measured against the hands the selection holds from the frames before.
std::optional<PoseTrackingSnapshot> acceptedPose(const MediaPipePoseService::Result& result,
                                                 const HandSelection& selection, int64_t width, int64_t height) {
  if (result.poses.empty() || result.poses.front().normalized.size() < 33) return std::nullopt;
  auto pose = trackedPose(result.poses.front());
  // The hands found in the last frame count as well as those already shown: a palm held up to the
  // camera is a palm from its first sighting, before the presence filter shows it.
  std::vector<HandTrackingSnapshot::Hand> held;
  for (const auto side : {HandSide::left, HandSide::right}) {
    if (const auto& hand = selection.lastHand(side)) held.push_back(*hand);
    if (const auto& hand = selection.followedHand(side)) held.push_back(*hand);
  }
  if (!pose_plausibility::showsItsPerson(pose) || !pose_plausibility::fitsHands(pose, held, width, height)) {
    return std::nullopt;
  }
  return pose;
}

}  // namespace

// What one frame's passes found.
struct HandTracker::FramePasses {
  int64_t width = 0, height = 0;
  PoseTrackingSnapshot pose;
  double poseMs = 0, cropMs = 0, fullMs = 0;
  bool regionProcessed = false, fullPass = false;
  HandSelection::Assignment hands;
};

std::shared_ptr<HandTracker> HandTracker::create(Dependencies dependencies, time::Clock& clock) {
  return std::shared_ptr<HandTracker>(new HandTracker(std::move(dependencies), clock));
}

HandTracker::HandTracker(Dependencies d, time::Clock& clock)
    : clock_(clock),
      report_(d.report ? std::move(d.report) : Reporter([](std::string_view line) { log::warning(kLogCategory, line); })),
      sharedConverter_(std::make_shared<BGRAPixelBufferConverter>()),
      poseService_(d.library, sharedConverter_, resourcesOrDefault(d.resourcesDirectory)),
      leftHandService_(d.library, sharedConverter_, resourcesOrDefault(d.resourcesDirectory), 1),
      rightHandService_(d.library, sharedConverter_, resourcesOrDefault(d.resourcesDirectory), 1),
      fullHandService_(d.library, sharedConverter_, resourcesOrDefault(d.resourcesDirectory), 2),
      timingLog_(std::move(d.timingLogPath)) {}

HandTracker::~HandTracker() = default;

// MARK: operations

void HandTracker::setPublisher(Publisher publisher) {
  queue_.postWeak(shared_from_this(), [publisher = std::move(publisher)](HandTracker& tracker) mutable {
    tracker.onSnapshot_ = std::move(publisher);
  });
}

void HandTracker::setEnabled(bool enabled) {
  queue_.postWeak(shared_from_this(), [enabled](HandTracker& tracker) {
    tracker.applyEnabled(enabled && !tracker.isFinished());
  });
}

void HandTracker::setPoseEnabled(bool enabled) {
  queue_.postWeak(shared_from_this(), [enabled](HandTracker& tracker) {
    tracker.poseEnabled_ = enabled;
    if (!enabled) {
      tracker.setSeed(std::nullopt);
      tracker.notePoseDelivered(false);
    }
  });
}

void HandTracker::enqueue(const std::shared_ptr<platform::PixelBuffer>& frame) {
  if (!frame) return;
  {
    std::lock_guard lock(stateLock_);
    if (finished_) return;
    if (isProcessing_) {
      pendingBuffer_ = frame;
      return;
    }
    isProcessing_ = true;
  }
  queue_.postWeak(shared_from_this(), [frame](HandTracker& tracker) { tracker.drain(frame); });
}

void HandTracker::updateFaceRect(const std::optional<DetectedFaceRect>& rect) {
  queue_.postWeak(shared_from_this(), [rect](HandTracker& tracker) {
    if (!rect || rect->width <= 0.0001f || rect->height <= 0.0001f) {
      tracker.faceKitFaceRectFallback_.reset();
      return;
    }
    // The face tracker's rectangles have their origin at the bottom left; ours at the top left.
    tracker.faceKitFaceRectFallback_ = NormalizedRect{rect->x, 1 - rect->y - rect->height, rect->width, rect->height};
    if (!tracker.faceRectTopLeft_) tracker.faceRectTopLeft_ = tracker.faceKitFaceRectFallback_;
  });
}

std::optional<PoseFaceSeed> HandTracker::publishedPoseFaceSeed() const {
  std::lock_guard lock(poseSeedLock_);
  if (!publishedPoseFaceSeed_) return std::nullopt;
  const auto& r = *publishedPoseFaceSeed_;
  return PoseFaceSeed{r.x, r.y, r.width, r.height};
}

bool HandTracker::deliveredPoseWithin(double seconds) const {
  std::lock_guard lock(poseSeedLock_);
  return lastPoseAt_ && now() - *lastPoseAt_ <= seconds;
}

void HandTracker::finish() {
  // A start under way stops waiting for the landmarker being made (a bundle on a slow disk may take
  // any time to read), so the frame in hand ends and the quit goes on.
  quit_.request_stop();
  {
    std::lock_guard lock(stateLock_);
    finished_ = true;
    pendingBuffer_.reset();
  }
  // Queued behind the frame in hand, which finds no frame waiting after it.
  queue_.sync([this] { applyEnabled(false); });
}

bool HandTracker::leavesWorkRunning() const {
  std::lock_guard lock(stateLock_);
  return std::any_of(abandonedCreations_.begin(), abandonedCreations_.end(),
                     [](const auto& creation) { return !creation.expired(); });
}

bool HandTracker::isFinished() {
  std::lock_guard lock(stateLock_);
  return finished_;
}

// MARK: queue

void HandTracker::drain(std::shared_ptr<platform::PixelBuffer> frame) {
  while (frame) {
    process(*frame);
    std::lock_guard lock(stateLock_);
    frame = std::move(pendingBuffer_);
    pendingBuffer_.reset();
    if (!frame) isProcessing_ = false;
  }
}

void HandTracker::applyEnabled(bool enabled) {
  if (enabled) {
    enabled_ = true;
    ensureReady();
    return;
  }
  enabled_ = false;
  tearDown();
  publish(HandTrackingSnapshot{});
}

void HandTracker::tearDown() {
  timingLog_.close();
  poseService_.stop();
  leftHandService_.stop();
  rightHandService_.stop();
  fullHandService_.stop();
  {
    std::lock_guard lock(stateLock_);
    std::erase_if(abandonedCreations_, [](const auto& creation) { return creation.expired(); });
    for (const auto* service : {&leftHandService_, &rightHandService_, &fullHandService_})
      abandonedCreations_.push_back(service->creationUnderWay());
    abandonedCreations_.push_back(poseService_.creationUnderWay());
  }
  sharedConverter_->reset();
  mediaPipeReady_ = false;
  // Switching off is the user's doing: the next switch on tries at once.
  nextReadyAttemptAt_.reset();
  lastInitFailure_.reset();
  lastProcessFailure_.reset();
  selection_.reset();
  lastPose_ = {};
  framesSinceUnsureSearch_ = 0;
  faceRectTopLeft_.reset();
  faceKitFaceRectFallback_.reset();
  stickyPoseFaceRect_.reset();
  setSeed(std::nullopt);
  notePoseDelivered(false);
  lastFpsSampleAt_.reset();
  smoothedFps_ = 0;
}

bool HandTracker::ensureReady() {
  if (mediaPipeReady_) return true;
  if (nextReadyAttemptAt_ && now() < *nextReadyAttemptAt_) return false;
  const auto failure = startServices();
  if (quit_.stop_requested()) {
    // A start cut short by the quit is no failure of the models: nothing to tell or retry.
    mediaPipeReady_ = false;
    return false;
  }
  mediaPipeReady_ = !failure;
  noteStartFailure(failure);
  publish(HandTrackingSnapshot{});
  if (failure) {
    nextReadyAttemptAt_ = now() + kReadyRetrySeconds;
    reportOnce(lastInitFailure_, "UpperBodyTracker init failed: " + failure->text);
  } else {
    nextReadyAttemptAt_.reset();
    lastInitFailure_.reset();
  }
  return mediaPipeReady_;
}

std::optional<HandTracker::StartFailure> HandTracker::startServices() {
  auto failed = [](const auto& error, std::filesystem::path model) {
    return std::optional<StartFailure>(StartFailure{describeFailure(error), std::move(model)});
  };
  const std::stop_token quit = quit_.get_token();
  if (poseEnabled_) {
    if (auto r = poseService_.ensureStarted(quit); !r) return failed(r.error(), poseService_.modelLocation());
    if (auto r = leftHandService_.ensureStarted(quit); !r) return failed(r.error(), leftHandService_.modelLocation());
    if (auto r = rightHandService_.ensureStarted(quit); !r) return failed(r.error(), rightHandService_.modelLocation());
  }
  if (auto r = fullHandService_.ensureStarted(quit); !r) return failed(r.error(), fullHandService_.modelLocation());
  return std::nullopt;
}

// Published before the snapshot that follows it, so that whoever refreshes on a snapshot reads it.
void HandTracker::noteStartFailure(const std::optional<StartFailure>& failure) {
  std::lock_guard lock(availabilityLock_);
  if (!failure) {
    startFailure_.reset();
    return;
  }
  startFailure_ = HandTrackingUnavailability{failure->text, {}, std::nullopt, failure->model};
}

std::optional<HandTrackingUnavailability> HandTracker::unavailability() const {
  std::lock_guard lock(availabilityLock_);
  return startFailure_;
}

void HandTracker::process(platform::PixelBuffer& frame) {
  if (!enabled_) {
    publish(HandTrackingSnapshot{});
    return;
  }
  if (!ensureReady()) {
    // Until the next attempt is due the frame has nothing to run on; it still feeds the presence
    // filter, so hands that were shown go away as they would when lost.
    publish(withFps(selection_.filterPresence({}, 0, 0, now(), wallNow(), faceRectTopLeft_)));
    return;
  }
  const double t0 = now();
  FramePasses passes;
  if (auto error = runPasses(frame, passes)) {
    failFrame(*error);
    return;
  }
  finishFrame(passes, t0);
}

std::optional<std::string> HandTracker::runPasses(platform::PixelBuffer& frame, FramePasses& passes) {
  auto bgra = sharedConverter_->makeBGRA(frame);
  if (!bgra) return bgra.error().description();
  passes.width = frame.width();
  passes.height = frame.height();

  std::vector<HandCandidate> candidates;
  HandSelection::Assignment followed;
  SideRegions regions;
  if (poseEnabled_) {
    auto pose = poseService_.process(frame, *bgra);
    if (!pose) return describeFailure(pose.error());
    passes.poseMs = pose->inferMs;
    if (auto accepted = acceptedPose(*pose, selection_, passes.width, passes.height)) {
      passes.pose = std::move(*accepted);
      notePoseDelivered(true);
      refreshFaceRect(passes.pose);
    }
    // After a cut the hands held are of another picture: followed on, the landmark model finds a
    // "hand" in whatever took their place (the sample clip's glass hand, on the next shot's shoulder),
    // and the avatar's arm reached out to it.
    if (HandSelection::isCut(lastPose_, passes.pose)) {
      selection_.forget(HandSide::left);
      selection_.forget(HandSide::right);
    }
    lastPose_ = passes.pose;
    if (auto error = runSidePasses(frame, *bgra, passes, regions, followed, candidates)) return error;
  }
  if (!passes.pose.tracked) faceRectTopLeft_ = faceKitFaceRectFallback_;

  passes.hands = followed;
  fillFreeSides(passes.hands, selection_.withoutHeldHands(std::move(candidates), followed), passes.pose.tracked,
                true, true);
  if (auto error = runWholeFramePass(frame, *bgra, passes, regions)) return error;
  passes.hands = selection_.rejectDuplicateHands(selection_.withoutHandsOfTheOtherSide(passes.hands, followed));
  selection_.noteFrameHands(passes.hands);
  return std::nullopt;
}

// Each side looks for its hand in one region: around the hand it held in the last frame, from that
// hand's own landmarks, or else around the pose's wrist. A followed hand keeps its side.
std::optional<std::string> HandTracker::runSidePasses(platform::PixelBuffer& frame,
                                                      const std::shared_ptr<platform::PixelBuffer>& bgra,
                                                      FramePasses& passes, SideRegions& regions,
                                                      HandSelection::Assignment& followed,
                                                      std::vector<HandCandidate>& candidates) {
  for (const auto side : {HandSide::left, HandSide::right}) {
    auto region = selection_.followingROI(side, passes.width, passes.height);
    const bool following = region.has_value();
    if (!region && passes.pose.tracked) region = selection_.wristROI(passes.pose, side);
    (side == HandSide::left ? regions.left : regions.right) = region.has_value();
    if (!region) continue;
    auto& service = side == HandSide::left ? leftHandService_ : rightHandService_;
    auto result = service.process(frame, region, bgra);
    if (!result) return describeFailure(result.error());
    passes.cropMs += result->inferMs;
    passes.regionProcessed = true;
    if (following) {
      (side == HandSide::left ? followed.left : followed.right) = selection_.refoundHand(*result, *region, side);
      continue;
    }
    auto found = selection_.candidatesFrom(*result, region, side, passes.pose);
    candidates.insert(candidates.end(), found.begin(), found.end());
  }
  return std::nullopt;
}

// A side still without a hand is looked for on the whole frame when nothing else could have found it:
// without a pose, when its region came up empty, and, while the pose calls its wrist unsure, every
// few frames, so that a hand coming into view is found however little the pose sees of its arm.
std::optional<std::string> HandTracker::runWholeFramePass(platform::PixelBuffer& frame,
                                                          const std::shared_ptr<platform::PixelBuffer>& bgra,
                                                          FramePasses& passes, const SideRegions& regions) {
  const bool searchDue = ++framesSinceUnsureSearch_ >= kUnsureWristSearchInterval;
  const auto needs = [&](bool found, bool hadRegion) {
    return !found && (!passes.pose.tracked || hadRegion || searchDue);
  };
  const bool needLeft = needs(passes.hands.left.has_value(), regions.left);
  const bool needRight = needs(passes.hands.right.has_value(), regions.right);
  if (!needLeft && !needRight) return std::nullopt;
  auto result = fullHandService_.process(frame, std::nullopt, bgra);
  if (!result) return describeFailure(result.error());
  if (searchDue) framesSinceUnsureSearch_ = 0;
  passes.fullMs = result->inferMs;
  passes.fullPass = true;
  auto found = selection_.candidatesFrom(*result, std::nullopt, HandSide::none, passes.pose);
  fillFreeSides(passes.hands, selection_.withoutHeldHands(std::move(found), passes.hands), passes.pose.tracked,
                needLeft, needRight);
  return std::nullopt;
}

void HandTracker::fillFreeSides(HandSelection::Assignment& hands, const std::vector<HandCandidate>& candidates,
                                bool poseTracked, bool allowLeft, bool allowRight) const {
  const auto fresh = selection_.assignHandsByPose(candidates, poseTracked, allowLeft && !hands.left,
                                                  allowRight && !hands.right);
  if (!hands.left) hands.left = fresh.left;
  if (!hands.right) hands.right = fresh.right;
}

void HandTracker::finishFrame(const FramePasses& passes, double t0) {
  std::vector<HandTrackingSnapshot::Hand> raw;
  if (passes.hands.left) raw.push_back(*passes.hands.left);
  if (passes.hands.right) raw.push_back(*passes.hands.right);
  const double gapMs = lastProcessAt_ ? (t0 - *lastProcessAt_) * 1000.0 : 0.0;
  lastProcessAt_ = t0;
  const double wallMs = (now() - t0) * 1000.0;
  if (++inferLogCounter_ % 30 == 1) {
    const auto withWorld = std::count_if(raw.begin(), raw.end(), [](const auto& hand) { return !hand.world.empty(); });
    char line[256];
    std::snprintf(line, sizeof line,
                  "UpperBodyTracker pose=%.1fms crop=%.1fms full=%.1fms wall=%.1fms hands=%d roi=%d fullPass=%d L=%d "
                  "R=%d world=%d",
                  passes.poseMs, passes.cropMs, passes.fullMs, wallMs, static_cast<int>(raw.size()),
                  passes.regionProcessed ? 1 : 0, passes.fullPass ? 1 : 0, passes.hands.left ? 1 : 0,
                  passes.hands.right ? 1 : 0, static_cast<int>(withWorld));
    log::info(kLogCategory, line);
  }
  auto snapshot = selection_.filterPresence(raw, passes.width, passes.height, now(), wallNow(), faceRectTopLeft_);
  snapshot.pose = passes.pose;
  snapshot.poseInferMs = passes.poseMs;
  snapshot.handCropInferMs = passes.cropMs;
  snapshot.handFullInferMs = passes.fullMs;
  snapshot.handInferMs = passes.cropMs + passes.fullMs;
  lastProcessFailure_.reset();
  timingLog_.append({++timingSampleCount_, passes.poseMs, passes.cropMs, passes.fullMs, wallMs, gapMs,
                     static_cast<int64_t>(raw.size()), static_cast<int64_t>(snapshot.hands.size())});
  publish(withFps(std::move(snapshot)));
}

void HandTracker::failFrame(const std::string& error) {
  reportOnce(lastProcessFailure_, "UpperBodyTracker process error: " + error);
  publish(withFps(selection_.filterPresence({}, 0, 0, now(), wallNow(), faceRectTopLeft_)));
}

// A failure repeats on every frame while it lasts; the log gets it once, and again only when it changes.
void HandTracker::reportOnce(std::optional<std::string>& lastReported, const std::string& line) {
  if (lastReported == line) return;
  lastReported = line;
  report_(line);
}

std::optional<NormalizedRect> HandTracker::faceRectFromPose(const PoseTrackingSnapshot& pose) {
  if (!pose.tracked || pose.normalized.size() < 11) return std::nullopt;
  float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  int counted = 0;
  for (size_t i = 0; i <= 10; ++i) {
    const auto& p = pose.normalized[i];
    if (i >= pose.visibility.size() || pose.visibility[i] < 0.5f || !std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    ++counted;
  }
  if (counted < 5 || maxX - minX <= 0.0001f || maxY - minY <= 0.0001f) return std::nullopt;
  const float w = std::min((maxX - minX) * 1.36f, 0.95f), h = std::min((maxY - minY) * 1.36f, 0.95f);
  const float cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
  // The head's points sit low in the face: the box is raised by 8% of its height.
  float x = cx - w / 2, y = cy - h / 2 - 0.08f * h;
  x = std::max(0.0f, std::min(x, 1 - w));
  y = std::max(0.0f, std::min(y, 1 - h));
  return NormalizedRect{x, y, w, h};
}

void HandTracker::refreshFaceRect(const PoseTrackingSnapshot& pose) {
  if (const auto rect = faceRectFromPose(pose)) {
    stickyPoseFaceRect_ = rect;
    stickyPoseFaceUntil_ = now() + poseFaceHoldSeconds;
    faceRectTopLeft_ = rect;
    setSeed(rect);
    return;
  }
  if (stickyPoseFaceRect_ && now() < stickyPoseFaceUntil_) {
    faceRectTopLeft_ = stickyPoseFaceRect_;
    setSeed(stickyPoseFaceRect_);
    return;
  }
  stickyPoseFaceRect_.reset();
  faceRectTopLeft_.reset();
  setSeed(std::nullopt);
}

void HandTracker::setSeed(const std::optional<NormalizedRect>& rect) {
  std::lock_guard lock(poseSeedLock_);
  publishedPoseFaceSeed_ = rect;
}

void HandTracker::notePoseDelivered(bool delivered) {
  std::lock_guard lock(poseSeedLock_);
  if (delivered) lastPoseAt_ = now();
  else lastPoseAt_.reset();
}

HandTrackingSnapshot HandTracker::withFps(HandTrackingSnapshot snapshot) {
  const double t = now();
  if (lastFpsSampleAt_) {
    const double interval = t - *lastFpsSampleAt_;
    const double instantaneous = interval >= 0.001 ? std::min(1.0 / interval, 120.0) : 120.0;
    smoothedFps_ = smoothedFps_ > 0.5 ? 0.2 * instantaneous + 0.8 * smoothedFps_ : instantaneous;
  }
  lastFpsSampleAt_ = t;
  snapshot.fps = smoothedFps_;
  return snapshot;
}

void HandTracker::publish(const HandTrackingSnapshot& snapshot) {
  if (onSnapshot_) onSnapshot_(snapshot);
}

}  // namespace kanvel
