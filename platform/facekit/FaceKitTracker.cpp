#include "platform/facekit/FaceKitTracker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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

std::optional<LandmarkFit> confident(std::optional<LandmarkFit> fit) {
  if (!fit || fit->confidence < LandmarkModel::kFaceConfidence) return std::nullopt;
  return fit;
}

// The box the next frame's crop is cut from. On a still face the points' extent wavers by a fraction
// of a pixel, and every waver moves the crop, which moves every point and the pose with it; so the
// box holds until the extent strays beyond a band, and then follows only by what lies beyond it.
constexpr double kBoxHold = 0.02;  // of the box's size

double follow(double held, double now, double band) {
  const double d = now - held;
  return std::abs(d) <= band ? held : now - std::copysign(band, d);
}

// The crop turns with the face's roll, read from the eye line, and holds its angle the same way.
constexpr double kAngleHold = 3 * std::numbers::pi / 180;

double eyeLineAngle(const Shape68& shape) {
  const Point2 right = midpoint(shape[36], shape[39]), left = midpoint(shape[42], shape[45]);
  return std::atan2(left.y - right.y, left.x - right.x);
}

TurnedBox steadied(const TurnedBox& held, const Shape68& shape) {
  const double angle = follow(held.angle, eyeLineAngle(shape), kAngleHold);
  const TurnedBox extent = LandmarkModel::extentOf(shape, angle);
  const double band = kBoxHold * std::max(held.width, held.height);
  return {{follow(held.centre.x, extent.centre.x, band), follow(held.centre.y, extent.centre.y, band)},
          follow(held.width, extent.width, band), follow(held.height, extent.height, band), angle};
}

// The upright rectangle around a turned box.
cv::Rect2d around(const TurnedBox& box) {
  const double c = std::abs(std::cos(box.angle)), s = std::abs(std::sin(box.angle));
  const double width = c * box.width + s * box.height, height = s * box.width + c * box.height;
  return {box.centre.x - width / 2, box.centre.y - height / 2, width, height};
}

// A low-pass whose cut-off rises with the speed of what it follows: a still head's pose holds
// through the landmarks' frame-to-frame noise, a moving one is followed with little lag.
class SpeedAdaptiveFilter {
 public:
  // `restCutoff` in Hz; `perSpeed` Hz more for each unit per second of speed.
  SpeedAdaptiveFilter(double restCutoff, double perSpeed) : restCutoff_(restCutoff), perSpeed_(perSpeed) {}
  cv::Vec3d update(const cv::Vec3d& value, double dt) {
    if (!started_ || !(dt > 0)) {
      started_ = true, value_ = value, speed_ = 0;
      return value_;
    }
    speed_ += share(kSpeedCutoff, dt) * (cv::norm(value - value_) / dt - speed_);
    value_ += share(restCutoff_ + perSpeed_ * speed_, dt) * (value - value_);
    return value_;
  }
  void restart() { started_ = false; }

 private:
  static constexpr double kSpeedCutoff = 1.0;  // Hz: the speed estimate itself is smoothed
  static double share(double cutoff, double dt) { return 1 / (1 + 1 / (2 * std::numbers::pi * cutoff * dt)); }
  double restCutoff_, perSpeed_;
  bool started_ = false;
  cv::Vec3d value_;
  double speed_ = 0;
};

// At rest the pose is cut off at 1 Hz; a head turning at 1 rad/s (57 degrees a second) is followed
// up to 9 Hz, which lags it by about a degree; one moving 10 cm a second, up to 5 Hz.
constexpr double kRotationRestCutoff = 1.0, kRotationPerSpeed = 8.0;
constexpr double kTranslationRestCutoff = 1.0, kTranslationPerSpeed = 40.0;

// The eyeballs' centres and the gaze direction in camera space, from the pose and the eye angles.
void placeEyes(FaceState& state) {
  const double yaw = (state.leftEyeYaw + state.rightEyeYaw) / 2, pitch = (state.leftEyePitch + state.rightEyePitch) / 2;
  const double local[3] = {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
  const auto& r = state.pose.rotation;
  for (int i = 0; i < 3; ++i) state.gaze[i] = r[i * 3] * local[0] + r[i * 3 + 1] * local[1] + r[i * 3 + 2] * local[2];
  state.leftEye = transform(state.pose, kLeftEyeModel);
  state.rightEye = transform(state.pose, kRightEyeModel);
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
  TurnedBox lastBox;
  // Smoothing memory of the previous frame.
  FaceState previousSmooth;
  // The pose's rotation vector (radians) and translation (metres), our axes.
  SpeedAdaptiveFilter rotationFilter{kRotationRestCutoff, kRotationPerSpeed}, translationFilter{kTranslationRestCutoff, kTranslationPerSpeed};

  // The fit of a box that shows a face; none for one that does not.
  std::optional<LandmarkFit> confirm(const cv::Mat& frame, const cv::Rect2d& box);
  std::optional<LandmarkFit> confirm(const cv::Mat& frame, const TurnedBox& box);
  std::optional<LandmarkFit> search(const cv::Mat& frame, std::span<const SeedBox> seeds, bool continuing,
                                    FrameAnalysis& analysis);
  FaceState describe(const cv::Mat& frame, const Shape68& shape, const HeadPose& pose, const CameraMatrix& camera);
  void smooth(TrackedFace& face, bool continuing, double dt);
};

std::optional<LandmarkFit> FaceKitTracker::Impl::confirm(const cv::Mat& frame, const cv::Rect2d& box) {
  if (!(box.width >= 4 && box.height >= 4)) return std::nullopt;
  return confident(landmarks->fit(frame, box));
}

std::optional<LandmarkFit> FaceKitTracker::Impl::confirm(const cv::Mat& frame, const TurnedBox& box) {
  if (!(box.width >= 4 && box.height >= 4)) return std::nullopt;
  return confident(landmarks->fitTurned(frame, box));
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
  if (everTracked) near = around(lastBox);
  platform::vision::FaceDetectionModel::performerFirst(faces, near);
  for (const auto& face : faces) analysis.detections.push_back({normalised({face.x, face.y, face.width, face.height}, frame), face.score, 0});
  for (const auto& face : faces) {
    if (auto fit = confirm(frame, cv::Rect2d(face.x, face.y, face.width, face.height))) return fit;
  }
  return std::nullopt;
}

FaceState FaceKitTracker::Impl::describe(const cv::Mat& frame, const Shape68& shape, const HeadPose& headPose,
                                         const CameraMatrix& camera) {
  FaceState state;
  const auto pupils = gaze->pupils(frame, shape);
  const ExpressionEstimate e = expressions.estimate(shape, EyeOpenness::measure(frame, shape), pupils, headPose, camera);
  state.blendshapes = e.blendshapes;
  state.pose = headPose;
  state.leftEyeYaw = e.leftEye.yaw, state.leftEyePitch = e.leftEye.pitch;
  state.rightEyeYaw = e.rightEye.yaw, state.rightEyePitch = e.rightEye.pitch;
  placeEyes(state);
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
  // Always fed, so that a new track's first frame starts the filters afresh.
  if (!continuing) rotationFilter.restart(), translationFilter.restart();
  const cv::Vec3d r = rotationFilter.update(rotation, dt), t = translationFilter.update(translation, dt);
  if (continuing) {
    // The rest: one pole per frame at 30 Hz; longer gaps trust the new frame more.
    const double keep = 0.4 * std::clamp(1.0 - (dt - 1.0 / 30) * 4, 0.0, 1.0);
    auto blend = [keep](double old, double now) { return old * keep + now * (1 - keep); };
    for (std::size_t i = 0; i < face.smooth.blendshapes.size(); ++i)
      face.smooth.blendshapes[i] = float(blend(previousSmooth.blendshapes[i], face.raw.blendshapes[i]));
    cv::Matx33d blended;
    cv::Rodrigues(r, blended);
    for (int i = 0; i < 9; ++i) face.smooth.pose.rotation[i] = blended.val[i];
    for (int i = 0; i < 3; ++i) face.smooth.pose.translation[i] = t[i];
    HeadPoseSolver::anglesFromMatrix(face.smooth.pose);
    face.smooth.leftEyeYaw = blend(previousSmooth.leftEyeYaw, face.raw.leftEyeYaw);
    face.smooth.leftEyePitch = blend(previousSmooth.leftEyePitch, face.raw.leftEyePitch);
    face.smooth.rightEyeYaw = blend(previousSmooth.rightEyeYaw, face.raw.rightEyeYaw);
    face.smooth.rightEyePitch = blend(previousSmooth.rightEyePitch, face.raw.rightEyePitch);
    placeEyes(face.smooth);
  }
  previousSmooth = face.smooth;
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
  const CameraMatrix usable = usableCamera(camera, frame);
  const auto pose = s.pose.solve(fit->shape, usable);
  if (!pose) {
    s.tracking = false;
    return analysis;
  }
  TrackedFace face;
  s.lastBox = continuing ? steadied(s.lastBox, fit->shape) : LandmarkModel::extentOf(fit->shape, 0);
  face.rect = normalised(LandmarkModel::extentOf(fit->shape), frame);
  face.confidence = fit->confidence;
  for (int index : kLandmarkIndices) face.landmarks.push_back({fit->shape[index].x, fit->shape[index].y});
  face.raw = s.describe(frame, fit->shape, *pose, usable);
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
