#include "platform/vision/FaceDetectionModel.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "platform/vision/ModelInput.h"

namespace kanvel::platform::vision {

namespace {

constexpr int kSide = 224, kGrid = 56, kStride = 4;

struct Peak {
  int row, column;
  float score;
};

std::vector<Peak> peaks(const float* scores, const float* pooled) {
  std::vector<Peak> found;
  for (int i = 0; i < kGrid * kGrid; ++i) {
    // A cell equal to its 3 x 3 maximum is a local peak.
    if (scores[i] >= FaceDetectionModel::kScoreThreshold && scores[i] == pooled[i]) found.push_back({i / kGrid, i % kGrid, scores[i]});
  }
  std::sort(found.begin(), found.end(), [](const Peak& a, const Peak& b) { return a.score > b.score; });
  if (found.size() > std::size_t(FaceDetectionModel::kMaxFaces)) found.resize(FaceDetectionModel::kMaxFaces);
  return found;
}

}  // namespace

std::unique_ptr<FaceDetectionModel> FaceDetectionModel::open(const std::filesystem::path& model, OnnxError& error, std::string& detail) {
  auto session = OnnxSession::open(model, error, detail);
  if (!session) return nullptr;
  return std::unique_ptr<FaceDetectionModel>(new FaceDetectionModel(std::move(session)));
}

std::vector<ModelFace> FaceDetectionModel::detect(const cv::Mat& luma) {
  if (luma.empty()) return {};
  // The model knows camera frames squeezed into its square; a frame taller than 4:3 is widened to
  // that shape on the right with grey, so its faces keep the proportions the model knows.
  const cv::Mat* input = &luma;
  const int wideEnough = int(std::ceil(luma.rows * 4.0 / 3.0));
  if (luma.cols < wideEnough) {
    cv::copyMakeBorder(luma, padded_, 0, 0, 0, wideEnough - luma.cols, cv::BORDER_CONSTANT, cv::Scalar(128));
    input = &padded_;
  }
  cv::resize(*input, resized_, cv::Size(kSide, kSide), 0, 0, cv::INTER_LINEAR);
  resized_.convertTo(floats_, CV_32F);
  tensor_.clear();
  appendNormalisedPlanes(floats_, tensor_);
  const auto outputs = session_->run(tensor_, {1, 3, kSide, kSide}, {"output", "maxpool"});
  if (outputs.size() != 2 || outputs[0].values.size() < std::size_t(2 * kGrid * kGrid) ||
      outputs[1].values.size() < std::size_t(kGrid * kGrid))
    return {};
  const float* scores = outputs[0].values.data();
  const float* radii = scores + kGrid * kGrid;
  const double sx = double(input->cols) / kSide, sy = double(input->rows) / kSide;
  std::vector<ModelFace> faces;
  for (const auto& peak : peaks(scores, outputs[1].values.data())) {
    const double r = 112.0 * radii[peak.row * kGrid + peak.column];
    const double cx = kStride * peak.column, cy = kStride * peak.row;
    if (!(r > 0)) continue;
    faces.push_back({(cx - r) * sx, (cy - r) * sy, 2 * r * sx, 2 * r * sy, peak.score});
  }
  return faces;
}

void FaceDetectionModel::performerFirst(std::vector<ModelFace>& faces, const std::optional<cv::Rect2d>& near) {
  auto centreDistance = [&](const ModelFace& f) {
    return std::hypot(f.x + f.width / 2 - (near->x + near->width / 2), f.y + f.height / 2 - (near->y + near->height / 2));
  };
  std::stable_sort(faces.begin(), faces.end(), [&](const ModelFace& a, const ModelFace& b) {
    if (near) return centreDistance(a) < centreDistance(b);
    return a.width * a.height > b.width * b.height;
  });
}

}  // namespace kanvel::platform::vision
