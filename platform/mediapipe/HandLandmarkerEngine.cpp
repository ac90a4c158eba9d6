/*
 * Each call turns one frame into hands in three steps: choose rectangles, run the landmark model
 * in each, then drop duplicates. tracked_ links the calls: the first step reads it, and the last
 * replaces it with rectangles made from the kept hands' landmarks. A failing step returns before
 * that replacement, so hands already followed are tried again in the next frame of the same size.
 */
#include "platform/mediapipe/HandLandmarkerEngine.h"

#include "platform/mediapipe/HandDeduplication.h"
#include "platform/mediapipe/HandRects.h"
#include "platform/mediapipe/LandmarkPlausibility.h"
#include "platform/mediapipe/RoiMath.h"
#include "platform/mediapipe/VideoTimestamps.h"

namespace kanvel::mediapipe {

namespace {

using Found = Result<std::vector<HandObservation>, LandmarkerError>;

LandmarkerError internal(const std::string& stage, const std::string& text) {
  return {StatusCode::internal, stage + ": " + text};
}

}  // namespace

HandLandmarkerEngine::HandLandmarkerEngine(const HandGraphs& graphs, LandmarkerSettings settings)
    : settings_(settings), palmDetector_(graphs.palmDetector, palmDetectorSpec()), landmarkModel_(graphs.handLandmarks) {}

Found HandLandmarkerEngine::detect(const BgraImage& image, const std::optional<FrameRegion>& region,
                                   std::int64_t timestampMs) {
  if (auto checked = checkTimestamp(lastTimestampMs_, timestampMs); !checked) return Found::failure(checked.error());
  auto area = frameArea(region, image.size());
  if (!area) return Found::failure(area.error());
  // Stored only once both checks have passed, so a refused call does not use up its timestamp; a
  // model failure further down does.
  lastTimestampMs_ = timestampMs;
  // Rectangles are normalised, so they follow a hand only in frames of the size they were made in.
  if (image.size() != trackedSize_) tracked_.clear();
  trackedSize_ = image.size();

  const auto rects = rectsToLookAt(image, *area);
  if (!rects) return Found::failure(internal("palm detection", rects.error()));
  auto candidates = landmarksIn(image, *rects);
  if (!candidates) return Found::failure(internal("hand landmarks", candidates.error()));
  return Found::success(keepDistinct(std::move(candidates).value(), image.size()));
}

// The followed rectangles still inside the area, then the palms the detector finds that none of them
// already covers.
Result<std::vector<RotatedRect>, std::string> HandLandmarkerEngine::rectsToLookAt(const BgraImage& image,
                                                                                  const FrameArea& area) {
  using R = Result<std::vector<RotatedRect>, std::string>;
  std::vector<RotatedRect> rects;
  for (const auto& rect : tracked_) {
    if (area.containsCentreOf(rect)) rects.push_back(rect);
  }
  // With numResults 2 and two followed hands inside the area the detector is skipped; with one, it
  // runs and may add palms beyond the limit, which keepDistinct cuts back.
  if (static_cast<int>(rects.size()) >= settings_.numResults) return R::success(std::move(rects));
  auto palms = palmDetector_.detect(image, area.pixels, settings_.minDetectionConfidence, settings_.numResults);
  if (!palms) return R::failure(palms.error());
  for (const auto& palm : *palms) {
    const RotatedRect rect = handRectFromPalm(palm, image.size());
    // rects grows inside this loop, so a palm is also compared with the palms accepted before it,
    // not just with the followed rectangles.
    if (!overlapsAny(rect, rects, settings_.minTrackingConfidence)) rects.push_back(rect);
  }
  return R::success(std::move(rects));
}

Result<std::vector<HandLandmarkerEngine::Candidate>, std::string> HandLandmarkerEngine::landmarksIn(
    const BgraImage& image, const std::vector<RotatedRect>& rects) {
  using R = Result<std::vector<Candidate>, std::string>;
  std::vector<Candidate> candidates;
  for (const auto& rect : rects) {
    auto found = landmarkModel_.run(image, rect);
    if (!found) return R::failure(found.error());
    // A rectangle without a convincing hand is passed over and so no longer followed, whereas a
    // failed model run ends the whole frame.
    if (found->presence >= settings_.minPresenceConfidence && isPlausible(*found)) candidates.push_back({rect, *found});
  }
  return R::success(std::move(candidates));
}

// Drops a hand found twice, keeps the first `numResults`, and follows each kept hand into the next frame.
std::vector<HandObservation> HandLandmarkerEngine::keepDistinct(std::vector<Candidate> candidates, ImageSize size) {
  std::vector<HandPoints> points;
  for (const auto& c : candidates) points.push_back(c.found.landmarks);
  const auto kept = keptAfterDeduplication(points, size);
  std::vector<HandObservation> hands;
  tracked_.clear();
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // Followed rectangles come before new palms in candidates, so when places run out the hands
    // already followed take them first. hands and tracked_ grow together and stay parallel.
    if (!kept[i] || static_cast<int>(hands.size()) >= settings_.numResults) continue;
    const auto& found = candidates[i].found;
    hands.push_back({found.landmarks, found.world, handednessFromLeftProbability(found.leftProbability)});
    tracked_.push_back(handRectFromLandmarks(found.landmarks, size));
  }
  return hands;
}

}  // namespace kanvel::mediapipe
