#include "tracking/hands/HandSelection.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kanvel {

namespace {

constexpr float kVisible = 0.35f;
constexpr float kAnchorDistance = 0.22f;
constexpr float kScale = 224.0f;

struct SideLandmarks {
  size_t wrist, elbow, little, index, thumb;
};
constexpr SideLandmarks kLeft{15, 13, 17, 19, 21};
constexpr SideLandmarks kRight{16, 14, 18, 20, 22};

const SideLandmarks& landmarksOf(HandSide side) { return side == HandSide::right ? kRight : kLeft; }

bool finite2(const Vec3f& p) { return std::isfinite(p.x) && std::isfinite(p.y); }
float distance(Vec2f a, Vec2f b) { return std::hypot(a.x - b.x, a.y - b.y); }
Vec2f uv(const Vec3f& p) { return {p.x, p.y}; }

bool visiblePoint(const PoseTrackingSnapshot& pose, size_t index) {
  return index < pose.normalized.size() && index < pose.visibility.size() && pose.visibility[index] >= kVisible &&
         finite2(pose.normalized[index]);
}

// A wrist the pose puts below or beside the picture has no hand in it to find or to be near, however
// sure of it the pose model is.
constexpr float kPictureMargin = 0.05f;
bool insidePicture(Vec2f p) {
  return p.x >= -kPictureMargin && p.x <= 1 + kPictureMargin && p.y >= -kPictureMargin && p.y <= 1 + kPictureMargin;
}

bool visibleWrist(const PoseTrackingSnapshot& pose, size_t index) {
  return visiblePoint(pose, index) && insidePicture(uv(pose.normalized[index]));
}

std::optional<Vec2f> usableWrist(const PoseTrackingSnapshot& pose, HandSide side) {
  const size_t wrist = landmarksOf(side).wrist;
  if (!pose.tracked || !visibleWrist(pose, wrist)) return std::nullopt;
  return uv(pose.normalized[wrist]);
}

float distanceOrFar(Vec2f point, const std::optional<Vec2f>& wrist) { return wrist ? distance(point, *wrist) : 999.0f; }

float clampUnit(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

std::optional<Vec2f> posePalm(const PoseTrackingSnapshot& pose, HandSide side) {
  const auto& s = landmarksOf(side);
  if (!pose.tracked || s.wrist >= pose.visibility.size()) return std::nullopt;
  Vec2f sum;
  int counted = 0;
  for (size_t index : {s.wrist, s.index, s.little}) {
    if (!visiblePoint(pose, index)) continue;
    sum.x += pose.normalized[index].x;
    sum.y += pose.normalized[index].y;
    ++counted;
  }
  if (counted < 2) return std::nullopt;
  return Vec2f{sum.x / counted, sum.y / counted};
}

Vec2f handPalm(const std::vector<Vec3f>& points) {
  Vec2f sum;
  int counted = 0;
  for (size_t index : {0u, 5u, 9u, 17u}) {
    if (index >= points.size() || !finite2(points[index])) continue;
    sum.x += points[index].x;
    sum.y += points[index].y;
    ++counted;
  }
  if (counted == 0) return points.empty() ? Vec2f{} : uv(points[0]);
  return Vec2f{sum.x / counted, sum.y / counted};
}

struct Box {
  float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  float area() const { return maxX > minX && maxY > minY ? (maxX - minX) * (maxY - minY) : 0.0f; }
};

// The box of a hand's normalised points.
Box boxOf(const HandTrackingSnapshot::Hand& hand) {
  Box box;
  for (const auto& p : hand.xyz) {
    const float x = p.x / kScale, y = p.y / kScale;
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    box.minX = std::min(box.minX, x), box.maxX = std::max(box.maxX, x);
    box.minY = std::min(box.minY, y), box.maxY = std::max(box.maxY, y);
  }
  return box;
}

std::vector<Vec3f> mappedToFrame(const std::vector<Vec3f>& points, const landmarka::MediaPipeROI& roi) {
  const float width = roi.right - roi.left, height = roi.bottom - roi.top;
  std::vector<Vec3f> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back({p.x * width + roi.left, p.y * height + roi.top, p.z * width});
  return out;
}

// Which set of points is in whole-frame coordinates: a one-hand landmarker given a region may answer
// either in the region's own coordinates or already in the frame's.
const std::vector<Vec3f>& wholeFramePoints(const std::vector<Vec3f>& raw, std::vector<Vec3f>& mapped,
                                           const std::optional<landmarka::MediaPipeROI>& roi,
                                           const Vec2f* preferredWrist) {
  if (!roi || raw.size() < 21) return raw;
  if (roi->right - roi->left <= 0.0001f || roi->bottom - roi->top <= 0.0001f) return raw;
  mapped = mappedToFrame(raw, *roi);
  if (!preferredWrist) return distance(uv(raw[0]), {0.5f, 0.5f}) <= 0.35f ? mapped : raw;
  return distance(uv(mapped[0]), *preferredWrist) + 0.03f < distance(uv(raw[0]), *preferredWrist) ? mapped : raw;
}

HandTrackingSnapshot::Hand makeHand(const MediaPipeHandService::Hand& source, const std::vector<Vec3f>& points,
                                    bool right, const MediaPipeHandService::Result& result) {
  HandTrackingSnapshot::Hand hand;
  hand.score = source.score;
  hand.isRightHand = right;
  const auto w = static_cast<float>(result.imageWidth), h = static_cast<float>(result.imageHeight);
  for (const auto& p : points) {
    hand.xyz.push_back({p.x * kScale, p.y * kScale, p.z * kScale});
    hand.imageXYZ.push_back({p.x * w, p.y * h, p.z * w});
  }
  if (source.world.size() > 20) hand.world = source.world;
  return hand;
}

}  // namespace

std::optional<landmarka::MediaPipeROI> HandSelection::wristROI(const PoseTrackingSnapshot& pose, HandSide side) {
  const auto& s = landmarksOf(side);
  if (!visibleWrist(pose, s.wrist)) return std::nullopt;
  const Vec2f wrist = uv(pose.normalized[s.wrist]);
  float r = 0.12f;
  if (s.elbow < pose.normalized.size() && finite2(pose.normalized[s.elbow])) {
    r = std::max(distance(wrist, uv(pose.normalized[s.elbow])), 0.12f);
  }
  for (size_t index : {s.little, s.index, s.thumb}) {
    if (index < pose.normalized.size() && finite2(pose.normalized[index])) {
      r = std::max(r, distance(wrist, uv(pose.normalized[index])));
    }
  }
  float size = r * 1.2f * 2.0f;
  size = size >= 0.55f ? 0.55f : std::max(size, 0.08f);
  auto& state = side == HandSide::left ? leftRoi_ : rightRoi_;
  Vec2f centre = wrist;
  if (state.lastSize > 0.0001f) {
    size = (size + state.lastSize) / 2.0f;
    centre = {(wrist.x + state.lastOffsetX) / 2.0f, (wrist.y + state.lastOffsetY) / 2.0f};
  }
  state = {size, centre.x, centre.y};
  const Vec2f low{clampUnit(centre.x - size / 2), clampUnit(centre.y - size / 2)};
  const Vec2f high{clampUnit(centre.x + size / 2), clampUnit(centre.y + size / 2)};
  if (high.x - low.x <= 0.04f || high.y - low.y <= 0.04f) return std::nullopt;
  return landmarka::MediaPipeROI{low.x, low.y, high.x, high.y};
}

std::vector<HandCandidate> HandSelection::candidatesFrom(const MediaPipeHandService::Result& result,
                                                         const std::optional<landmarka::MediaPipeROI>& roi,
                                                         HandSide preferred, const PoseTrackingSnapshot& pose) const {
  const auto leftWrist = usableWrist(pose, HandSide::left);
  const auto rightWrist = usableWrist(pose, HandSide::right);
  const std::optional<Vec2f>& preferredSide = preferred == HandSide::right ? rightWrist : leftWrist;
  const Vec2f* preferredWrist = preferred != HandSide::none && preferredSide ? &*preferredSide : nullptr;
  std::vector<HandCandidate> candidates;
  for (const auto& source : result.hands) {
    std::vector<Vec3f> mapped;
    const auto& points = wholeFramePoints(source.normalized, mapped, roi, preferredWrist);
    if (points.size() < 21) continue;
    const Vec2f wrist = uv(points[0]);
    const float d = distanceOrFar(wrist, leftWrist), e = distanceOrFar(wrist, rightWrist);
    const float nearest = std::min(d, e);
    if (source.score < (nearest <= kAnchorDistance ? 0.45f : 0.7f)) continue;
    // A new hand's side: the pose wrist it lies at, when it plainly lies at one, else its handedness.
    bool right = HandSelection::isPerformersRightHand(source.isRightHand);
    if (nearest <= kAnchorDistance && e + 0.0001f < d - 0.05f) right = true;
    else if (nearest <= kAnchorDistance && d + 0.0001f < e - 0.05f) right = false;
    if (preferred != HandSide::none) {
      const float own = preferred == HandSide::left ? d : e, other = preferred == HandSide::left ? e : d;
      if ((own > kAnchorDistance && other + 0.04f < own) || own > 0.297f) continue;
    }
    if (pose.tracked) {
      const auto palm = posePalm(pose, right ? HandSide::right : HandSide::left);
      if (palm && distance(handPalm(points), *palm) > 0.16f) continue;
    }
    candidates.push_back({makeHand(source, points, right, result), wrist, d, e, nearest <= kAnchorDistance});
  }
  return candidates;
}

HandSelection::Assignment HandSelection::assignHandsByPose(const std::vector<HandCandidate>& candidates,
                                                           bool poseTracked, bool allowLeft, bool allowRight) const {
  Assignment out;
  if (candidates.empty()) return out;
  std::vector<bool> used(candidates.size(), false);
  auto pass = [&](bool right) -> std::optional<Hand> {
    const bool hasOwnLast = right ? lastRightHand_.has_value() : lastLeftHand_.has_value();
    const bool hasOtherLast = right ? lastLeftHand_.has_value() : lastRightHand_.has_value();
    float bestScore = -1e9f;
    std::optional<size_t> best;
    for (size_t i = 0; i < candidates.size(); ++i) {
      // A candidate's side is already decided (by the pose wrist it plainly lies at, else by its
      // handedness): near enough to the other wrist too, it would otherwise be taken by whichever
      // side is asked first, and followed there ever after.
      if (used[i] || (poseTracked && candidates[i].hand.isRightHand != right)) continue;
      const auto& c = candidates[i];
      const float own = right ? c.distRight : c.distLeft, other = right ? c.distLeft : c.distRight;
      float s = 2.0f * c.hand.score - 3.0f * own;
      if (own + 0.02f < other) s += 0.35f;
      if (c.poseAnchored) s += 0.25f;
      if (hasOwnLast) s += 0.15f;
      if (hasOtherLast && other + 0.1f < own) s -= 0.5f;
      if (s > bestScore) {
        bestScore = s;
        best = i;
      }
    }
    if (!best) return std::nullopt;
    const auto& c = candidates[*best];
    const float own = right ? c.distRight : c.distLeft;
    if (own <= kAnchorDistance || (!poseTracked && c.hand.isRightHand == right) || bestScore > 0) {
      used[*best] = true;
      return c.hand;
    }
    return std::nullopt;
  };
  if (allowLeft) out.left = pass(false);
  if (allowRight) out.right = pass(true);
  if (!poseTracked) {
    for (const auto& c : candidates) {
      if (allowLeft && !out.left && !c.hand.isRightHand) out.left = c.hand;
      if (allowRight && !out.right && c.hand.isRightHand) out.right = c.hand;
    }
  }
  return out;
}

HandSelection::Assignment HandSelection::rejectDuplicateHands(Assignment hands) const {
  if (!hands.left || !hands.right) return hands;
  // Two sides that followed one hand (hands that crossed, or one that was lost into the other) find
  // it with different fingers: its box tells it as well as its points.
  if (meanLandmarkDistance(*hands.left, *hands.right) > 0.055f && !isSameHand(*hands.left, *hands.right)) return hands;
  bool keepLeft = hands.right->score <= hands.left->score;
  if (lastLeftHand_ && !lastRightHand_) {
    keepLeft = true;
  } else if (lastRightHand_ && !lastLeftHand_) {
    keepLeft = false;
  } else if (lastLeftHand_ && lastRightHand_) {
    const float dL = meanLandmarkDistance(*hands.left, *lastLeftHand_);
    const float dR = meanLandmarkDistance(*hands.right, *lastRightHand_);
    if (dR + 0.01f < dL) keepLeft = false;
    else if (dL + 0.01f < dR) keepLeft = true;
  }
  if (keepLeft) hands.right.reset();
  else hands.left.reset();
  return hands;
}

std::optional<landmarka::MediaPipeROI> HandSelection::followingROI(HandSide side, int64_t imageWidth,
                                                                   int64_t imageHeight) const {
  const auto& hand = followedHand(side);
  if (!hand || hand->xyz.size() < 21 || imageWidth <= 0 || imageHeight <= 0) return std::nullopt;
  const Box box = boxOf(*hand);
  if (box.area() <= 0) return std::nullopt;
  const auto w = static_cast<float>(imageWidth), h = static_cast<float>(imageHeight);
  // Twice the hand's extent keeps a hand that moves fast between frames inside, and leaves the
  // library room to find its palm again should it lose the hand's own rectangle.
  const float sidePixels = std::max({(box.maxX - box.minX) * w, (box.maxY - box.minY) * h, 0.04f * std::min(w, h)}) * 2.0f;
  const Vec2f centre{(box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2};
  const float halfX = sidePixels / w / 2, halfY = sidePixels / h / 2;
  const Vec2f low{clampUnit(centre.x - halfX), clampUnit(centre.y - halfY)};
  const Vec2f high{clampUnit(centre.x + halfX), clampUnit(centre.y + halfY)};
  if (high.x - low.x <= 0.04f || high.y - low.y <= 0.04f) return std::nullopt;
  return landmarka::MediaPipeROI{low.x, low.y, high.x, high.y};
}

std::optional<HandSelection::Hand> HandSelection::refoundHand(const MediaPipeHandService::Result& result,
                                                              const landmarka::MediaPipeROI& roi, HandSide side) const {
  const auto& followed = followedHand(side);
  if (!followed || followed->xyz.empty()) return std::nullopt;
  const Vec2f lastWrist{followed->xyz[0].x / kScale, followed->xyz[0].y / kScale};
  std::optional<Hand> best;
  for (const auto& source : result.hands) {
    std::vector<Vec3f> mapped;
    const auto& points = wholeFramePoints(source.normalized, mapped, roi, &lastWrist);
    if (points.size() < 21 || source.score < 0.45f) continue;
    if (best && best->score >= source.score) continue;
    best = makeHand(source, points, side == HandSide::right, result);
  }
  return best;
}

std::vector<HandCandidate> HandSelection::withoutHeldHands(std::vector<HandCandidate> candidates,
                                                           const Assignment& held) const {
  std::erase_if(candidates, [&](const HandCandidate& c) {
    return (held.left && isSameHand(c.hand, *held.left)) || (held.right && isSameHand(c.hand, *held.right));
  });
  return candidates;
}

HandSelection::Assignment HandSelection::withoutHandsOfTheOtherSide(Assignment hands, const Assignment& followed) const {
  const auto takenByOther = [&](const Hand& hand, HandSide other) {
    const auto& otherFollowed = other == HandSide::left ? followed.left : followed.right;
    const auto& otherShown = lastHand(other);
    const bool shown = (other == HandSide::left ? leftPresence_ : rightPresence_).value();
    return (otherFollowed && isSameHand(hand, *otherFollowed)) || (shown && otherShown && isSameHand(hand, *otherShown));
  };
  if (hands.left && !followed.left && takenByOther(*hands.left, HandSide::right)) hands.left.reset();
  if (hands.right && !followed.right && takenByOther(*hands.right, HandSide::left)) hands.right.reset();
  return hands;
}

void HandSelection::noteFrameHands(const Assignment& hands) {
  followedLeft_ = hands.left;
  followedRight_ = hands.right;
  // A side that follows its hand needs no wrist region; its next one starts afresh from the pose.
  if (hands.left) leftRoi_ = {};
  if (hands.right) rightRoi_ = {};
}

bool HandSelection::isSameHand(const Hand& a, const Hand& b) {
  const Box p = boxOf(a), q = boxOf(b);
  const float overlapX = std::min(p.maxX, q.maxX) - std::max(p.minX, q.minX);
  const float overlapY = std::min(p.maxY, q.maxY) - std::max(p.minY, q.minY);
  if (overlapX <= 0 || overlapY <= 0) return false;
  // Over the union, not the smaller box: clasped hands cover much of each other and are still two.
  const float overlap = overlapX * overlapY, either = p.area() + q.area() - overlap;
  return either > 0.00000001f && overlap > 0.5f * either;
}

float HandSelection::meanLandmarkDistance(const Hand& a, const Hand& b) {
  const size_t k = std::min({a.xyz.size(), b.xyz.size(), size_t{21}});
  if (k == 0) return 999.0f;
  float sum = 0;
  for (size_t i = 0; i < k; ++i) {
    sum += distance({a.xyz[i].x / kScale, a.xyz[i].y / kScale}, {b.xyz[i].x / kScale, b.xyz[i].y / kScale});
  }
  return sum / static_cast<float>(k);
}

bool HandSelection::isTinyHandInsideFace(const Hand& hand, const std::optional<NormalizedRect>& face) {
  if (!face) return false;
  const float faceArea = std::max(0.0f, face->width) * std::max(0.0f, face->height);
  if (faceArea <= 0.000001f || hand.xyz.size() <= 20) return false;
  const Box box = boxOf(hand);
  const float boxArea = box.area();
  if (boxArea <= 0.00000001f) return false;
  const float minX = box.minX, minY = box.minY, maxX = box.maxX, maxY = box.maxY;
  constexpr float tolerance = 0.001f;
  const bool inside = minX >= face->x - tolerance && minY >= face->y - tolerance &&
                      maxX <= face->x + face->width + tolerance && maxY <= face->y + face->height + tolerance;
  return boxArea < 0.6f * faceArea && inside;
}

std::optional<HandSelection::Hand> HandSelection::bestHandOfSide(const std::vector<Hand>& rawHands, bool right) const {
  const Hand* best = nullptr;
  for (const auto& hand : rawHands) {
    if (hand.isRightHand != right || hand.score < 0.45f || hand.xyz.size() <= 20) continue;
    if (best == nullptr || hand.score > best->score) best = &hand;
  }
  return best ? std::optional<Hand>(*best) : std::nullopt;
}

bool HandSelection::accepts(const std::optional<Hand>& hand, bool right,
                            const std::optional<NormalizedRect>& faceRect) const {
  if (!hand || hand->score < 0.45f || isTinyHandInsideFace(*hand, faceRect)) return false;
  if ((right ? rightPresence_ : leftPresence_).value()) return true;
  // A hand is taken up only well inside the frame and on its own half: a wrist at the edge or
  // across the middle is more often the other hand or a false detection than a new hand.
  const float x = hand->xyz[0].x / kScale, y = hand->xyz[0].y / kScale;
  if (x < 0.05f || x > 0.95f || y < 0.05f || y > 0.95f) return false;
  return right ? x <= 0.65f : x >= 0.35f;
}

void HandSelection::track(const std::optional<Hand>& hand, bool right, double dt,
                          const std::optional<NormalizedRect>& faceRect) {
  auto& presence = right ? rightPresence_ : leftPresence_;
  auto& last = right ? lastRightHand_ : lastLeftHand_;
  auto& lost = right ? rightLostAccum_ : leftLostAccum_;
  if (accepts(hand, right, faceRect)) {
    last = hand;
    lost = 0;
    presence.set(true);
    return;
  }
  presence.set(false);
  if (presence.value()) {
    lost += dt;
    if (lost >= 0.45) {
      last.reset();
      presence.reset();
      lost = 0;
    }
  } else {
    last.reset();
    lost = 0;
  }
}

HandTrackingSnapshot HandSelection::filterPresence(const std::vector<Hand>& rawHands, int64_t imageWidth,
                                                   int64_t imageHeight, double now, double wallSeconds,
                                                   const std::optional<NormalizedRect>& faceRect) {
  const double dt = lastTickAt_ > 0 ? std::clamp(now - lastTickAt_, 0.0, 0.1) : 1.0 / 30.0;
  lastTickAt_ = now;
  track(bestHandOfSide(rawHands, false), false, dt, faceRect);
  track(bestHandOfSide(rawHands, true), true, dt, faceRect);
  HandTrackingSnapshot snapshot;
  if (leftPresence_.value() && lastLeftHand_) snapshot.hands.push_back(*lastLeftHand_);
  if (rightPresence_.value() && lastRightHand_) snapshot.hands.push_back(*lastRightHand_);
  snapshot.timestamp = wallSeconds;
  snapshot.leftMaybeLost = leftPresence_.value() && !leftPresence_.latestSetValue();
  snapshot.rightMaybeLost = rightPresence_.value() && !rightPresence_.latestSetValue();
  snapshot.imageWidth = imageWidth;
  snapshot.imageHeight = imageHeight;
  return snapshot;
}

bool HandSelection::isCut(const PoseTrackingSnapshot& before, const PoseTrackingSnapshot& now) {
  // A performer's shoulders move a few hundredths of the picture between frames; the sample clip's
  // cuts move the pose's by a third.
  constexpr float kJump = 0.15f;
  if (!before.tracked || !now.tracked || before.normalized.size() <= 12 || now.normalized.size() <= 12) return false;
  float moved = 0;
  for (const size_t i : {size_t{11}, size_t{12}}) {
    const auto& a = before.normalized[i];
    const auto& b = now.normalized[i];
    moved += distance({a.x, a.y}, {b.x, b.y}) / 2;
  }
  return std::isfinite(moved) && moved > kJump;
}

void HandSelection::forget(HandSide side) {
  const bool left = side == HandSide::left;
  (left ? followedLeft_ : followedRight_).reset();
  (left ? lastLeftHand_ : lastRightHand_).reset();
  (left ? leftPresence_ : rightPresence_).reset();
  (left ? leftLostAccum_ : rightLostAccum_) = 0;
  (left ? leftRoi_ : rightRoi_) = {};
}

void HandSelection::reset() { *this = HandSelection(); }

}  // namespace kanvel
