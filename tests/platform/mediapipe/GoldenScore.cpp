#include "GoldenScore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/mediapipe/HandDeduplication.h"

namespace kanvel::mediapipe::testing {

namespace {

constexpr float kVisible = 0.5f;

double pixelDistance(const GoldenPoint& g, const mpc::Landmark& l, int width, int height) {
  return std::hypot((g.x - l.x) * width, (g.y - l.y) * height);
}

double meanDistance(const GoldenHand& g, const FoundHand& h, int width, int height) {
  if (h.landmarks.size() < 21) return std::numeric_limits<double>::max();
  double sum = 0;
  for (std::size_t i = 0; i < 21; ++i) sum += pixelDistance(g.landmarks[i], h.landmarks[i], width, height);
  return sum / 21;
}

double palmSize(const GoldenHand& g, int width, int height) {
  const auto d = [&](int a, int b) {
    return std::hypot((g.landmarks[a].x - g.landmarks[b].x) * width, (g.landmarks[a].y - g.landmarks[b].y) * height);
  };
  return std::max({d(0, 5), d(5, 17), d(17, 0)});
}

HandPoints pointsOf(const GoldenHand& g) {
  HandPoints points{};
  for (std::size_t i = 0; i < 21; ++i) points[i] = {g.landmarks[i].x, g.landmarks[i].y, g.landmarks[i].z};
  return points;
}

// MediaPipe's legacy graph, which made the reference, reports a hand found twice in the frame where
// the second detection appears; the Tasks landmarker this library serves drops it by the same rule.
std::vector<GoldenHand> distinctHands(const GoldenFrame& golden) {
  std::vector<HandPoints> points;
  for (const auto& h : golden.hands) points.push_back(pointsOf(h));
  const auto kept = keptAfterDeduplication(points, {golden.width, golden.height});
  std::vector<GoldenHand> hands;
  for (std::size_t i = 0; i < golden.hands.size(); ++i) {
    if (kept[i]) hands.push_back(golden.hands[i]);
  }
  return hands;
}

}  // namespace

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(std::lround(fraction * static_cast<double>(values.size() - 1)));
  return values[at];
}

void HandScore::add(const GoldenFrame& golden, const std::vector<FoundHand>& ours) {
  const auto theirs = distinctHands(golden);
  reference += static_cast<int>(theirs.size());
  std::vector<bool> used(ours.size(), false);
  // Pairs nearest first; a pair counts when our hand lies within a palm's size of MediaPipe's.
  struct Pair {
    double distance;
    std::size_t golden, ours;
  };
  std::vector<Pair> pairs;
  for (std::size_t g = 0; g < theirs.size(); ++g) {
    for (std::size_t o = 0; o < ours.size(); ++o) pairs.push_back({meanDistance(theirs[g], ours[o], golden.width, golden.height), g, o});
  }
  std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.distance < b.distance; });
  std::vector<bool> matched(theirs.size(), false);
  for (const auto& p : pairs) {
    if (matched[p.golden] || used[p.ours] || p.distance > palmSize(theirs[p.golden], golden.width, golden.height)) continue;
    matched[p.golden] = used[p.ours] = true;
    ++found;
    if (ours[p.ours].label == theirs[p.golden].label) ++sameHandedness;
    for (std::size_t i = 0; i < 21; ++i)
      errors.push_back(pixelDistance(theirs[p.golden].landmarks[i], ours[p.ours].landmarks[i], golden.width, golden.height));
  }
  extra += static_cast<int>(std::count(used.begin(), used.end(), false));
}

std::string HandScore::summary() const {
  char text[256];
  std::snprintf(text, sizeof text,
                "hands: %d of MediaPipe's %d found (%.1f %%), %d extra (%.1f %%), landmarks median %.2f px, p95 %.2f px, "
                "handedness %d of %d the same",
                found, reference, reference ? 100.0 * found / reference : 100.0, extra,
                reference ? 100.0 * extra / reference : 0.0, percentile(errors, 0.5), percentile(errors, 0.95),
                sameHandedness, found);
  return text;
}

void PoseScore::add(const GoldenFrame& golden, const std::vector<FoundPose>& ours) {
  if (!golden.pose) return;
  ++reference;
  if (ours.empty() || ours[0].landmarks.size() < 33) return;
  ++found;
  for (std::size_t i = 0; i < 33; ++i) {
    const auto& g = (*golden.pose)[i];
    const bool inFrame = g.x >= 0 && g.x <= 1 && g.y >= 0 && g.y <= 1;
    if (g.visibility >= kVisible && inFrame) errors.push_back(pixelDistance(g, ours[0].landmarks[i], golden.width, golden.height));
  }
}

std::string PoseScore::summary() const {
  char text[256];
  std::snprintf(text, sizeof text, "pose: found in %d of MediaPipe's %d frames, visible landmarks median %.2f px, p95 %.2f px",
                found, reference, percentile(errors, 0.5), percentile(errors, 0.95));
  return text;
}

}  // namespace kanvel::mediapipe::testing
