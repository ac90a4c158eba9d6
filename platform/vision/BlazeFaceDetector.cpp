#include "platform/vision/BlazeFaceDetector.h"

#include <algorithm>
#include <cmath>

namespace kanvel::platform::vision {

namespace {

constexpr int kAnchors = 896, kRegressors = 16;

struct Anchor {
  double x, y;
};

// Four layers of strides 8, 16, 16 and 16, two anchors a layer, all of unit size: a 16 x 16 grid of
// two anchors a cell, then an 8 x 8 grid of six.
const std::array<Anchor, kAnchors>& anchors() {
  static const std::array<Anchor, kAnchors> table = [] {
    std::array<Anchor, kAnchors> a{};
    std::size_t n = 0;
    for (const auto& [grid, perCell] : {std::pair{16, 2}, std::pair{8, 6}}) {
      for (int y = 0; y < grid; ++y)
        for (int x = 0; x < grid; ++x)
          for (int k = 0; k < perCell; ++k) a[n++] = {(x + 0.5) / grid, (y + 0.5) / grid};
    }
    return a;
  }();
  return table;
}

double overlap(const FaceDetection& a, const FaceDetection& b) {
  const double left = std::max(a.xmin, b.xmin), right = std::min(a.xmin + a.width, b.xmin + b.width);
  const double top = std::max(a.ymin, b.ymin), bottom = std::min(a.ymin + a.height, b.ymin + b.height);
  if (right <= left || bottom <= top) return 0;
  const double shared = (right - left) * (bottom - top);
  const double total = a.width * a.height + b.width * b.height - shared;
  return total > 0 ? shared / total : 0;
}

// Each cluster of boxes around the best remaining one becomes one detection: its corners and
// keypoints the score-weighted means of the cluster's, its score the best one's.
std::vector<FaceDetection> mergeOverlapping(std::vector<FaceDetection> candidates) {
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
  std::vector<FaceDetection> merged;
  std::vector<bool> used(candidates.size(), false);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (used[i]) continue;
    const FaceDetection& best = candidates[i];
    double weight = 0, left = 0, top = 0, right = 0, bottom = 0;
    std::array<NormalizedPoint, BlazeFaceDetector::kKeypoints> points{};
    for (std::size_t j = i; j < candidates.size(); ++j) {
      if (used[j] || (j != i && overlap(best, candidates[j]) <= BlazeFaceDetector::kMergeOverlap)) continue;
      used[j] = true;
      const auto& d = candidates[j];
      weight += d.score;
      left += d.xmin * d.score, top += d.ymin * d.score;
      right += (d.xmin + d.width) * d.score, bottom += (d.ymin + d.height) * d.score;
      for (std::size_t k = 0; k < points.size(); ++k) points[k].x += d.keypoints[k].x * d.score, points[k].y += d.keypoints[k].y * d.score;
    }
    FaceDetection face;
    face.score = best.score;
    face.xmin = left / weight, face.ymin = top / weight;
    face.width = right / weight - face.xmin, face.height = bottom / weight - face.ymin;
    for (std::size_t k = 0; k < points.size(); ++k) face.keypoints[k] = {points[k].x / weight, points[k].y / weight};
    merged.push_back(face);
  }
  return merged;
}

}  // namespace

std::unique_ptr<BlazeFaceDetector> BlazeFaceDetector::open(const std::filesystem::path& model, OnnxError& error, std::string& detail) {
  auto session = ModelSession::open(model, {"input", {1, kSide, kSide, 3}},
                                    {{"regressors", {1, kAnchors, kRegressors}}, {"classificators", {1, kAnchors, 1}}}, error, detail);
  if (!session) return nullptr;
  return std::unique_ptr<BlazeFaceDetector>(new BlazeFaceDetector(std::move(session)));
}

std::vector<FaceDetection> BlazeFaceDetector::decode(std::span<const float> regressors, std::span<const float> logits) {
  std::vector<FaceDetection> candidates;
  if (regressors.size() < std::size_t(kAnchors * kRegressors) || logits.size() < std::size_t(kAnchors)) return candidates;
  for (int i = 0; i < kAnchors; ++i) {
    const double score = 1 / (1 + std::exp(-std::clamp(double(logits[std::size_t(i)]), -100.0, 100.0)));
    if (!(score >= kMinScore)) continue;
    const float* r = regressors.data() + std::size_t(i) * kRegressors;
    const Anchor& a = anchors()[std::size_t(i)];
    FaceDetection d;
    const double cx = r[0] / kSide + a.x, cy = r[1] / kSide + a.y;
    d.width = r[2] / kSide, d.height = r[3] / kSide;
    d.xmin = cx - d.width / 2, d.ymin = cy - d.height / 2;
    for (std::size_t k = 0; k < kKeypoints; ++k) d.keypoints[k] = {r[4 + 2 * k] / kSide + a.x, r[5 + 2 * k] / kSide + a.y};
    d.score = score;
    if (std::isfinite(d.xmin + d.ymin + d.width + d.height) && d.width > 0 && d.height > 0) candidates.push_back(d);
  }
  return mergeOverlapping(std::move(candidates));
}

Region BlazeFaceDetector::wholeFrame(int frameWidth, int frameHeight) {
  const double side = std::max(frameWidth, frameHeight);
  return {0.5, 0.5, side / frameWidth, side / frameHeight, 0};
}

std::vector<FaceDetection> BlazeFaceDetector::detect(const FramePlanes& frame) {
  return detect(frame, wholeFrame(frame.width, frame.height));
}

std::vector<FaceDetection> BlazeFaceDetector::detect(const FramePlanes& frame, const Region& square) {
  Region upright = square;
  upright.rotation = 0;
  if (!cropToTensor(frame, upright, kSide, CropBorder::black, CropValues::signedUnit, session_->input()) || !session_->run()) return {};
  auto faces = decode(session_->output(0), session_->output(1));
  // From the model's square back to the frame.
  auto x = [&](double v) { return upright.cx + (v - 0.5) * upright.width; };
  auto y = [&](double v) { return upright.cy + (v - 0.5) * upright.height; };
  for (auto& face : faces) {
    face.xmin = x(face.xmin), face.ymin = y(face.ymin);
    face.width *= upright.width, face.height *= upright.height;
    for (auto& p : face.keypoints) p = {x(p.x), y(p.y)};
  }
  return faces;
}

double BlazeFaceDetector::roll(const FaceDetection& face, int frameWidth, int frameHeight) {
  const auto& right = face.keypoints[0];
  const auto& left = face.keypoints[1];
  return std::atan2(-(left.y - right.y) * frameHeight, (left.x - right.x) * frameWidth);
}

}  // namespace kanvel::platform::vision
