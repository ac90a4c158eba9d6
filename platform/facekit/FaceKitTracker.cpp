#include "platform/facekit/FaceKitTracker.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv/cv_image.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace kanvel::facekit {

// dlib reads the caller's luma plane in place through its generic image interface.
struct LumaImage {
  const std::uint8_t* data;
  long width, height;
  long bytesPerRow;
};
inline long num_rows(const LumaImage& image) { return image.height; }
inline long num_columns(const LumaImage& image) { return image.width; }
inline const void* image_data(const LumaImage& image) { return image.data; }
inline long width_step(const LumaImage& image) { return image.bytesPerRow; }

}  // namespace kanvel::facekit

namespace dlib {
template <>
struct image_traits<kanvel::facekit::LumaImage> {
  typedef unsigned char pixel_type;
};
}  // namespace dlib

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
        if (index >= region.first && index <= region.last) {
          result[n] = std::string(region.name) + "_" + std::to_string(index - region.first);
        }
      }
    }
    return result;
  }();
  return names;
}

namespace {

// A generic adult face in millimetres, x to the subject's left, y up, z out of the face, origin at
// the nose tip. Only points that expressions barely move: eye corners and the nose.
struct ModelPoint {
  int index;
  double x, y, z;
};
constexpr ModelPoint kModel[] = {
    {27, 0, 45, -20},   {30, 0, 0, 0},      {33, 0, -15, -12},  {31, -14, -10, -15}, {35, 14, -10, -15},
    {36, -45, 35, -38}, {39, -16, 34, -28}, {42, 16, 34, -28},  {45, 45, 35, -38}};
constexpr double kLeftEyeModel[3] = {30, 35, -33};
constexpr double kRightEyeModel[3] = {-30, 35, -33};

// Detector margins below this still count inside a seed's neighbourhood, where the seed itself is
// strong evidence of a face.
constexpr double kSeededThreshold = -0.4;
// Seeds are searched in a square this many times their size, rescaled so the seed is this wide.
constexpr double kSearchGrowth = 1.6;
constexpr double kSearchFaceWidth = 90;

double iou(const NormalizedRect& a, const NormalizedRect& b) {
  const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const double x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  const double overlap = std::max(0.0, x1 - x0) * std::max(0.0, y1 - y0);
  const double total = a.width * a.height + b.width * b.height - overlap;
  return total > 0 ? overlap / total : 0;
}

void anglesFromMatrix(HeadPose& pose) {
  const auto& m = pose.rotation;
  if (std::abs(m[5]) < 0.999) {
    pose.yaw = std::atan2(m[2], m[8]);
    pose.roll = std::atan2(m[3], m[4]);
  } else {
    pose.yaw = std::atan2(-m[6], m[0]);
    pose.roll = 0;
  }
  pose.pitch = std::asin(std::clamp(-m[5], -1.0, 1.0));
}

std::array<double, 3> transform(const HeadPose& pose, const double (&p)[3]) {
  const auto& r = pose.rotation;
  std::array<double, 3> out{};
  for (int i = 0; i < 3; ++i) out[i] = (r[i * 3] * p[0] + r[i * 3 + 1] * p[1] + r[i * 3 + 2] * p[2]) / 1000.0 + pose.translation[i];
  return out;
}

}  // namespace

struct FaceKitTracker::Impl {
  std::shared_ptr<const dlib::shape_predictor> predictor;
  dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
  // Smoothing memory of the previous frame.
  bool havePrevious = false;
  double previousTime = 0;
  NormalizedRect previousRect;
  FaceState previousSmooth;
  cv::Vec3d previousRvec, previousTvec;

  std::vector<Detection> detectNear(const cv::Mat& frame, const SeedBox& seed);
  std::vector<Detection> detectWhole(const cv::Mat& frame);
  std::optional<HeadPose> fitPose(const Shape68& shape, const CameraMatrix& camera, int width, int height, cv::Vec3d& rvec, cv::Vec3d& tvec);
  FaceState describe(const Shape68& shape, const HeadPose& pose, const LumaView& luma);
  void smooth(TrackedFace& face, const cv::Vec3d& rvec, const cv::Vec3d& tvec, double time);
};

std::vector<Detection> FaceKitTracker::Impl::detectNear(const cv::Mat& frame, const SeedBox& seed) {
  const double W = frame.cols, H = frame.rows;
  const double side = std::max(seed.rect.width * W, seed.rect.height * H);
  const double cx = (seed.rect.x + seed.rect.width / 2) * W, cy = (seed.rect.y + seed.rect.height / 2) * H;
  const double half = side * kSearchGrowth / 2;
  const cv::Rect area = cv::Rect(cv::Point(int(std::floor(cx - half)), int(std::floor(cy - half))),
                                 cv::Point(int(std::ceil(cx + half)), int(std::ceil(cy + half)))) &
                        cv::Rect(0, 0, frame.cols, frame.rows);
  if (area.width < 16 || area.height < 16) return {};
  const double scale = std::min(kSearchFaceWidth / side, 4.0);
  cv::Mat crop;
  cv::resize(frame(area), crop, cv::Size(), scale, scale, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
  dlib::cv_image<unsigned char> view(crop);
  std::vector<dlib::rect_detection> found;
  detector(view, found, kSeededThreshold);
  std::vector<Detection> result;
  for (const auto& d : found) {
    Detection detection;
    detection.rect = {(area.x + d.rect.left() / scale) / W, (area.y + d.rect.top() / scale) / H,
                      d.rect.width() / scale / W, d.rect.height() / scale / H};
    detection.score = d.detection_confidence;
    detection.roll = seed.roll;
    result.push_back(detection);
  }
  // Best first: a strong face close to the seed beats a stronger one at the search area's edge.
  std::sort(result.begin(), result.end(), [&](const Detection& a, const Detection& b) {
    return a.score + iou(a.rect, seed.rect) > b.score + iou(b.rect, seed.rect);
  });
  return result;
}

std::vector<Detection> FaceKitTracker::Impl::detectWhole(const cv::Mat& frame) {
  // Faces below about 80 pixels are out of reach of the detector's window anyway; larger frames are
  // searched at 640 pixels wide to bound the cost.
  const double scale = frame.cols > 640 ? 640.0 / frame.cols : 1.0;
  cv::Mat small = frame;
  if (scale < 1) cv::resize(frame, small, cv::Size(), scale, scale, cv::INTER_AREA);
  dlib::cv_image<unsigned char> view(small);
  std::vector<dlib::rect_detection> found;
  detector(view, found, 0.0);
  std::vector<Detection> result;
  for (const auto& d : found) {
    Detection detection;
    detection.rect = {d.rect.left() / scale / frame.cols, d.rect.top() / scale / frame.rows,
                      d.rect.width() / scale / frame.cols, d.rect.height() / scale / frame.rows};
    detection.score = d.detection_confidence;
    result.push_back(detection);
  }
  std::sort(result.begin(), result.end(), [](const Detection& a, const Detection& b) {
    return a.rect.width * a.rect.height > b.rect.width * b.rect.height;
  });
  if (result.size() > 8) result.resize(8);
  return result;
}

std::optional<HeadPose> FaceKitTracker::Impl::fitPose(const Shape68& shape, const CameraMatrix& camera, int width, int height,
                                                      cv::Vec3d& rvec, cv::Vec3d& tvec) {
  std::vector<cv::Point3d> model;
  std::vector<cv::Point2d> image;
  for (const auto& point : kModel) {
    model.emplace_back(point.x, point.y, point.z);
    image.emplace_back(shape[point.index].x, shape[point.index].y);
  }
  CameraMatrix k = camera;
  if (!(k.fx > 1 && k.fy > 1)) {
    // Unknown camera: a typical webcam's field of view of about 60 degrees across.
    k = {width * 0.87, width * 0.87, width / 2.0, height / 2.0};
  }
  const cv::Matx33d matrix(k.fx, 0, k.cx, 0, k.fy, k.cy, 0, 0, 1);
  if (!cv::solvePnP(model, image, matrix, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_SQPNP)) return std::nullopt;
  cv::Matx33d r;
  cv::Rodrigues(rvec, r);
  // OpenCV's camera looks down +z with y down; ours has y up and z toward the viewer.
  HeadPose pose;
  for (int i = 0; i < 3; ++i) {
    const double sign = i == 0 ? 1 : -1;
    for (int j = 0; j < 3; ++j) pose.rotation[i * 3 + j] = sign * r(i, j);
    pose.translation[i] = sign * tvec[i] / 1000.0;
  }
  for (double v : pose.rotation) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  anglesFromMatrix(pose);
  return pose;
}

FaceState FaceKitTracker::Impl::describe(const Shape68& shape, const HeadPose& pose, const LumaView& luma) {
  FaceState state;
  const ExpressionEstimate e = estimateExpressions(shape, luma);
  state.blendshapes = e.blendshapes;
  state.pose = pose;
  // Pupil offsets to eye angles: a full half-width offset is about 30 degrees across and 20 up.
  state.leftEyeYaw = e.leftEye.horizontal * 0.52, state.leftEyePitch = e.leftEye.vertical * 0.35;
  state.rightEyeYaw = e.rightEye.horizontal * 0.52, state.rightEyePitch = e.rightEye.vertical * 0.35;
  const double yaw = (state.leftEyeYaw + state.rightEyeYaw) / 2, pitch = (state.leftEyePitch + state.rightEyePitch) / 2;
  const double local[3] = {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
  const auto& r = pose.rotation;
  for (int i = 0; i < 3; ++i) state.gaze[i] = r[i * 3] * local[0] + r[i * 3 + 1] * local[1] + r[i * 3 + 2] * local[2];
  state.leftEye = transform(pose, kLeftEyeModel);
  state.rightEye = transform(pose, kRightEyeModel);
  return state;
}

void FaceKitTracker::Impl::smooth(TrackedFace& face, const cv::Vec3d& rvec, const cv::Vec3d& tvec, double time) {
  const double dt = time - previousTime;
  const bool continuous = havePrevious && dt > 0 && dt <= 0.25 && iou(previousRect, face.rect) > 0.3;
  face.smooth = face.raw;
  cv::Vec3d r = rvec, t = tvec;
  if (continuous) {
    // One pole per frame at 30 Hz; longer gaps trust the new frame more.
    const double keep = 0.4 * std::clamp(1.0 - (dt - 1.0 / 30) * 4, 0.0, 1.0);
    auto blend = [keep](double old, double now) { return old * keep + now * (1 - keep); };
    for (std::size_t i = 0; i < face.smooth.blendshapes.size(); ++i)
      face.smooth.blendshapes[i] = float(blend(previousSmooth.blendshapes[i], face.raw.blendshapes[i]));
    r = previousRvec * keep + rvec * (1 - keep);
    t = previousTvec * keep + tvec * (1 - keep);
    cv::Matx33d m;
    cv::Rodrigues(r, m);
    for (int i = 0; i < 3; ++i) {
      const double sign = i == 0 ? 1 : -1;
      for (int j = 0; j < 3; ++j) face.smooth.pose.rotation[i * 3 + j] = sign * m(i, j);
      face.smooth.pose.translation[i] = sign * t[i] / 1000.0;
    }
    anglesFromMatrix(face.smooth.pose);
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
  havePrevious = true;
  previousTime = time;
  previousRect = face.rect;
  previousSmooth = face.smooth;
  previousRvec = r;
  previousTvec = t;
}

std::shared_ptr<const dlib::shape_predictor> FaceKitTracker::sharedPredictor(const std::filesystem::path& path, std::string& error) {
  static std::mutex lock;
  static std::map<std::filesystem::path, std::weak_ptr<const dlib::shape_predictor>> cache;
  std::lock_guard guard(lock);
  if (auto existing = cache[path].lock()) return existing;
  try {
    auto predictor = std::make_shared<dlib::shape_predictor>();
    dlib::deserialize(path.string()) >> *predictor;
    if (predictor->num_parts() != 68) {
      error = "shape predictor has " + std::to_string(predictor->num_parts()) + " parts, 68 expected";
      return nullptr;
    }
    cache[path] = predictor;
    return predictor;
  } catch (const std::exception& exception) {
    error = exception.what();
    return nullptr;
  }
}

FaceKitTracker::FaceKitTracker(std::shared_ptr<const dlib::shape_predictor> predictor) : impl_(std::make_unique<Impl>()) {
  impl_->predictor = std::move(predictor);
}

FaceKitTracker::~FaceKitTracker() = default;

FrameAnalysis FaceKitTracker::analyze(const KanvelFaceKitImage& image, std::span<const SeedBox> seeds, const CameraMatrix& camera,
                                      double timestampSeconds) {
  FrameAnalysis analysis;
  const cv::Mat frame(int(image.height), int(image.width), CV_8UC1, const_cast<std::uint8_t*>(image.luma), image.lumaBytesPerRow);
  std::optional<Detection> chosen;
  for (const auto& seed : seeds) {
    auto near = impl_->detectNear(frame, seed);
    if (!near.empty()) {
      chosen = near.front();
      analysis.detections.push_back(near.front());
      break;
    }
  }
  if (seeds.empty()) {
    analysis.detections = impl_->detectWhole(frame);
    if (!analysis.detections.empty()) chosen = analysis.detections.front();
  }
  if (!chosen) return analysis;

  const LumaImage luma{image.luma, long(image.width), long(image.height), long(image.lumaBytesPerRow)};
  const auto& r = chosen->rect;
  const dlib::rectangle box(long(std::lround(r.x * image.width)), long(std::lround(r.y * image.height)),
                            long(std::lround((r.x + r.width) * image.width)) - 1, long(std::lround((r.y + r.height) * image.height)) - 1);
  const dlib::full_object_detection detection = (*impl_->predictor)(luma, box);
  Shape68 shape;
  for (int i = 0; i < 68; ++i) shape[i] = {double(detection.part(i).x()), double(detection.part(i).y())};

  cv::Vec3d rvec, tvec;
  const auto pose = impl_->fitPose(shape, camera, int(image.width), int(image.height), rvec, tvec);
  if (!pose) return analysis;

  TrackedFace face;
  face.rect = chosen->rect;
  // The detector margin as a probability-like score: 0 margin is an even call.
  face.confidence = 1.0 / (1.0 + std::exp(-3.0 * (chosen->score + 0.3)));
  for (int index : kLandmarkIndices) face.landmarks.push_back({shape[index].x / image.width, shape[index].y / image.height});
  const LumaView view{image.luma, int(image.width), int(image.height), image.lumaBytesPerRow};
  face.raw = impl_->describe(shape, *pose, view);
  impl_->smooth(face, rvec, tvec, timestampSeconds);
  // Roll of the detection, for the engine's own detected-face list.
  analysis.detections.front().roll = pose->roll;
  analysis.face = std::move(face);
  return analysis;
}

}  // namespace kanvel::facekit
