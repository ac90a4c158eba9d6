#include "platform/facekit/FaceKitTracker.h"

#include <algorithm>
#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "platform/facekit/ExpressionEstimator.h"
#include "platform/facekit/EyeOpenness.h"
#include "platform/facekit/GazeModel.h"
#include "platform/facekit/LandmarkModel.h"
#include "platform/vision/FaceDetectionModel.h"

namespace kanvel::facekit {

const std::array<int, 66> kLandmarkIndices = [] {
  std::array<int, 66> indices{};
  int n = 0;
  for (int i = 0; i < 68; ++i) {
    if (i != 60 && i != 64) indices[n++] = i;
  }
  return indices;
}();

const std::array<std::string, 66>& landmarkNames() {
  static const std::array<std::string, 66> names = [] {
    std::array<std::string, 66> result;
    struct Region { int first, last; const char* name; };
    const Region regions[] = {{0, 16, "jaw"}, {17, 21, "right_brow"}, {22, 26, "left_brow"}, {27, 35, "nose"},
                              {36, 41, "right_eye"}, {42, 47, "left_eye"}, {48, 59, "outer_lip"}, {60, 67, "inner_lip"}};
    for (int n = 0; n < 66; ++n) {
      const int index = kLandmarkIndices[n];
      for (const auto& region : regions) {
        if (index >= region.first && index <= region.last) result[n] = std::string(region.name) + "_" + std::to_string(index - region.first);
      }
    }
    return result;
  }();
  return names;
}

namespace {

// Eyeball centres of the generic face, millimetres, face axes.
constexpr double kLeftEyeModel[3] = {31, 35, -45};
constexpr double kRightEyeModel[3] = {-31, 35, -45};

std::array<double, 3> transform(const HeadPose& pose, const double (&p)[3]) {
  const auto& r = pose.rotation;
  std::array<double, 3> out{};
  for (int i = 0; i < 3; ++i) out[i] = (r[i * 3] * p[0] + r[i * 3 + 1] * p[1] + r[i * 3 + 2] * p[2]) / 1000.0 + pose.translation[i];
  return out;
}

NormalizedRect normalised(const cv::Rect2d& r, const cv::Mat& frame) {
  return {r.x / frame.cols, r.y / frame.rows, r.width / frame.cols, r.height / frame.rows};
}

cv::Rect2d pixels(const NormalizedRect& r, const cv::Mat& frame) {
  return {r.x * frame.cols, r.y * frame.rows, r.width * frame.cols, r.height * frame.rows};
}

CameraMatrix usableCamera(const CameraMatrix& camera, const cv::Mat& frame) {
  if (camera.fx > 1 && camera.fy > 1 && std::isfinite(camera.fx + camera.fy + camera.cx + camera.cy)) return camera;
  // Unknown camera: a field of view of about 53 degrees across.
  return {double(frame.cols), double(frame.cols), frame.cols / 2.0, frame.rows / 2.0};
}

}  // namespace

struct FaceKitTracker::Impl {
  std::unique_ptr<LandmarkModel> landmarks;
  std::unique_ptr<platform::vision::FaceDetectionModel> detector;
  std::unique_ptr<GazeModel> gaze;
  HeadPoseSolver pose;
  ExpressionEstimator expressions;

  bool tracking = false;
  bool everTracked = false;
  double lastTime = 0;
  cv::Rect2d lastBox;
  // Smoothing memory of the previous frame.
  FaceState previousSmooth;
  cv::Vec3d previousRotation, previousTranslation;  // our axes: rotation vector, metres

  std::optional<LandmarkFit> confirm(const cv::Mat& frame, const cv::Rect2d& box);
  std::optional<LandmarkFit> search(const cv::Mat& frame, std::span<const SeedBox> seeds, bool continuing,
                                    FrameAnalysis& analysis);
  FaceState describe(const cv::Mat& frame, const Shape68& shape, const HeadPose& pose);
  void smooth(TrackedFace& face, bool continuing, double dt);
};

std::optional<LandmarkFit> FaceKitTracker::Impl::confirm(const cv::Mat& frame, const cv::Rect2d& box) {
  if (!(box.width >= 4 && box.height >= 4)) return std::nullopt;
  auto fit = landmarks->fit(frame, box);
  if (!fit || fit->confidence < LandmarkModel::kFaceConfidence) return std::nullopt;
  return fit;
}

std::optional<LandmarkFit> FaceKitTracker::Impl::search(const cv::Mat& frame, std::span<const SeedBox> seeds, bool continuing,
                                                        FrameAnalysis& analysis) {
  if (continuing) {
    if (auto fit = confirm(frame, lastBox)) return fit;
  }
  for (const auto& seed : seeds) {
    const cv::Rect2d box = pixels(seed.rect, frame);
    if (auto fit = confirm(frame, box)) {
      analysis.detections.push_back({seed.rect, fit->confidence, seed.roll});
      return fit;
    }
  }
  // A seed that shows no face says where the caller believes the face is; searching the whole frame
  // then would jump to whatever face is elsewhere.
  if (!seeds.empty()) return std::nullopt;
  auto faces = detector->detect(frame);
  std::optional<cv::Rect2d> near;
  if (everTracked) near = lastBox;
  platform::vision::FaceDetectionModel::performerFirst(faces, near);
  for (const auto& face : faces) analysis.detections.push_back({normalised({face.x, face.y, face.width, face.height}, frame), face.score, 0});
  for (const auto& face : faces) {
    if (auto fit = confirm(frame, {face.x, face.y, face.width, face.height})) return fit;
  }
  return std::nullopt;
}

FaceState FaceKitTracker::Impl::describe(const cv::Mat& frame, const Shape68& shape, const HeadPose& headPose) {
  FaceState state;
  const auto pupils = gaze->pupils(frame, shape);
  const ExpressionEstimate e = expressions.estimate(shape, EyeOpenness::measure(frame, shape), pupils);
  state.blendshapes = e.blendshapes;
  state.pose = headPose;
  state.leftEyeYaw = e.leftEye.yaw, state.leftEyePitch = e.leftEye.pitch;
  state.rightEyeYaw = e.rightEye.yaw, state.rightEyePitch = e.rightEye.pitch;
  const double yaw = (state.leftEyeYaw + state.rightEyeYaw) / 2, pitch = (state.leftEyePitch + state.rightEyePitch) / 2;
  const double local[3] = {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
  const auto& r = headPose.rotation;
  for (int i = 0; i < 3; ++i) state.gaze[i] = r[i * 3] * local[0] + r[i * 3 + 1] * local[1] + r[i * 3 + 2] * local[2];
  state.leftEye = transform(headPose, kLeftEyeModel);
  state.rightEye = transform(headPose, kRightEyeModel);
  return state;
}

void FaceKitTracker::Impl::smooth(TrackedFace& face, bool continuing, double dt) {
  face.smooth = face.raw;
  // Blended as a rotation vector of our own axes, where a face toward the camera is near the
  // identity: OpenCV's axes put it near a half turn, where the vector's direction flips.
  const cv::Matx33d m(face.raw.pose.rotation.data());
  cv::Vec3d rotation;
  cv::Rodrigues(m, rotation);
  const cv::Vec3d translation(face.raw.pose.translation.data());
  cv::Vec3d r = rotation, t = translation;
  if (continuing) {
    // One pole per frame at 30 Hz; longer gaps trust the new frame more.
    const double keep = 0.4 * std::clamp(1.0 - (dt - 1.0 / 30) * 4, 0.0, 1.0);
    auto blend = [keep](double old, double now) { return old * keep + now * (1 - keep); };
    for (std::size_t i = 0; i < face.smooth.blendshapes.size(); ++i)
      face.smooth.blendshapes[i] = float(blend(previousSmooth.blendshapes[i], face.raw.blendshapes[i]));
    r = previousRotation * keep + rotation * (1 - keep);
    t = previousTranslation * keep + translation * (1 - keep);
    cv::Matx33d blended;
    cv::Rodrigues(r, blended);
    for (int i = 0; i < 9; ++i) face.smooth.pose.rotation[i] = blended.val[i];
    for (int i = 0; i < 3; ++i) face.smooth.pose.translation[i] = t[i];
    HeadPoseSolver::anglesFromMatrix(face.smooth.pose);
    auto blendArray = [&](std::array<double, 3>& now, const std::array<double, 3>& old) {
      for (int i = 0; i < 3; ++i) now[i] = blend(old[i], now[i]);
    };
    blendArray(face.smooth.gaze, previousSmooth.gaze);
    blendArray(face.smooth.leftEye, previousSmooth.leftEye);
    blendArray(face.smooth.rightEye, previousSmooth.rightEye);
    face.smooth.leftEyeYaw = blend(previousSmooth.leftEyeYaw, face.raw.leftEyeYaw);
    face.smooth.leftEyePitch = blend(previousSmooth.leftEyePitch, face.raw.leftEyePitch);
    face.smooth.rightEyeYaw = blend(previousSmooth.rightEyeYaw, face.raw.rightEyeYaw);
    face.smooth.rightEyePitch = blend(previousSmooth.rightEyePitch, face.raw.rightEyePitch);
  }
  previousSmooth = face.smooth;
  previousRotation = r;
  previousTranslation = t;
}

FaceKitTracker::FaceKitTracker(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FaceKitTracker::~FaceKitTracker() = default;

std::unique_ptr<FaceKitTracker> FaceKitTracker::open(const std::filesystem::path& modelsDirectory, EngineError& error,
                                                     std::string& detail) {
  auto impl = std::make_unique<Impl>();
  platform::vision::OnnxError onnxError{};
  impl->landmarks = LandmarkModel::open(modelsDirectory / kLandmarkModelFile, onnxError, detail);
  if (!impl->landmarks) return error = EngineError::landmarkModelUnavailable, nullptr;
  impl->detector = platform::vision::FaceDetectionModel::open(modelsDirectory / platform::vision::kFaceDetectionModelFile, onnxError, detail);
  if (!impl->detector) return error = EngineError::detectionModelUnavailable, nullptr;
  impl->gaze = GazeModel::open(modelsDirectory / kGazeModelFile, onnxError, detail);
  if (!impl->gaze) return error = EngineError::gazeModelUnavailable, nullptr;
  return std::unique_ptr<FaceKitTracker>(new FaceKitTracker(std::move(impl)));
}

FrameAnalysis FaceKitTracker::analyze(const KanvelFaceKitImage& image, std::span<const SeedBox> seeds, const CameraMatrix& camera,
                                      double timestampSeconds) {
  auto& s = *impl_;
  FrameAnalysis analysis;
  const cv::Mat frame(int(image.height), int(image.width), CV_8UC1, const_cast<std::uint8_t*>(image.luma), image.lumaBytesPerRow);
  const double dt = timestampSeconds - s.lastTime;
  const bool continuing = s.tracking && dt > 0 && dt <= kTrackGapSeconds;
  if (s.everTracked && !continuing && (dt > kForgetSeconds || dt < 0)) {
    s.expressions.restart();
    s.everTracked = false;
  }
  if (!continuing) s.pose.reset();
  const auto fit = s.search(frame, seeds, continuing, analysis);
  if (!fit) {
    s.tracking = false;
    return analysis;
  }
  const auto pose = s.pose.solve(fit->shape, usableCamera(camera, frame));
  if (!pose) {
    s.tracking = false;
    return analysis;
  }
  TrackedFace face;
  s.lastBox = LandmarkModel::extentOf(fit->shape);
  face.rect = normalised(s.lastBox, frame);
  face.confidence = fit->confidence;
  for (int index : kLandmarkIndices) face.landmarks.push_back({fit->shape[index].x, fit->shape[index].y});
  face.raw = s.describe(frame, fit->shape, *pose);
  s.smooth(face, continuing, dt);
  if (analysis.detections.empty()) analysis.detections.push_back({face.rect, fit->confidence, 0});
  analysis.detections.front().roll = pose->roll;
  s.tracking = true;
  s.everTracked = true;
  s.lastTime = timestampSeconds;
  analysis.face = std::move(face);
  return analysis;
}

}  // namespace kanvel::facekit
