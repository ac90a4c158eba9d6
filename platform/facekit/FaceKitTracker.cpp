#include "platform/facekit/FaceKitTracker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "platform/facekit/BlendshapeModel.h"
#include "platform/facekit/ExpressionCalibration.h"
#include "platform/facekit/EyeGaze.h"
#include "platform/facekit/EyeLids.h"
#include "platform/facekit/FaceFrame.h"
#include "platform/facekit/FaceKitResources.h"
#include "platform/facekit/FrontalMesh.h"
#include "platform/vision/BlazeFaceDetector.h"

namespace kanvel::facekit {

using platform::vision::Region;

const std::array<int, 66> kLandmarkIndices = [] {
  std::array<int, 66> indices{};
  int n = 0;
  for (int i = 0; i < 68; ++i) {
    if (i != 60 && i != 64) indices[n++] = i;
  }
  return indices;
}();

// Each point of the 68-point layout at the mesh point nearest to where a 68-point landmark model put
// it, over the sample clip's frontal frames, the two halves of the face paired as mirror images
// (the eye corners are the mesh's own).
const std::array<int, 68> kMeshPointOf68 = {
    34,  93,  132, 213, 138, 136, 150, 176, 152, 400, 379, 365, 367, 433, 361, 323, 264,  // outline 0-16
    46,  53,  223, 65,  55,  285, 295, 443, 283, 276,                                     // brows 17-26
    6,   197, 5,   4,   240, 239, 94,  458, 305,                                          // nose 27-35
    33,  160, 157, 133, 154, 144, 362, 384, 387, 263, 373, 381,                           // eyes 36-47
    61,  39,  37,  0,   267, 269, 291, 320, 315, 17,  85,  91,                            // outer lips 48-59
    61,  73,  12,  303, 291, 404, 14,  180};                                              // inner lips 60-67

const std::array<std::string, 66>& landmarkNames() {
  static const std::array<std::string, 66> names = [] {
    std::array<std::string, 66> result;
    struct Part { int first, last; const char* name; };
    const Part parts[] = {{0, 16, "jaw"}, {17, 21, "right_brow"}, {22, 26, "left_brow"}, {27, 35, "nose"},
                          {36, 41, "right_eye"}, {42, 47, "left_eye"}, {48, 59, "outer_lip"}, {60, 67, "inner_lip"}};
    for (int n = 0; n < 66; ++n) {
      const int index = kLandmarkIndices[std::size_t(n)];
      for (const auto& part : parts) {
        if (index >= part.first && index <= part.last) result[std::size_t(n)] = std::string(part.name) + "_" + std::to_string(index - part.first);
      }
    }
    return result;
  }();
  return names;
}

Shape68 shape68Of(const Mesh& mesh) {
  Shape68 shape;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const auto& p = mesh[std::size_t(kMeshPointOf68[i])];
    shape[i] = {p.x, p.y};
  }
  return shape;
}

namespace {

// Eyeball centres of the generic face, millimetres, face axes.
constexpr double kLeftEyeModel[3] = {31, 35, -45};
constexpr double kRightEyeModel[3] = {-31, 35, -45};

std::array<double, 3> transform(const HeadPose& pose, const double (&p)[3]) {
  const auto& r = pose.rotation;
  std::array<double, 3> out{};
  for (int i = 0; i < 3; ++i) out[std::size_t(i)] = (r[std::size_t(i * 3)] * p[0] + r[std::size_t(i * 3 + 1)] * p[1] + r[std::size_t(i * 3 + 2)] * p[2]) / 1000.0 + pose.translation[std::size_t(i)];
  return out;
}

platform::vision::FramePlanes planesOf(const KanvelFaceKitImage& image) {
  platform::vision::FramePlanes planes;
  planes.width = int(image.width), planes.height = int(image.height);
  planes.luma = image.luma, planes.lumaBytesPerRow = image.lumaBytesPerRow;
  planes.chroma = image.chroma, planes.chromaBytesPerRow = image.chromaBytesPerRow;
  planes.videoRange = image.pixelFormat == kPixelFormat420v;
  return planes;
}

// The extent of the mesh's points, normalised.
NormalizedRect extentOf(const Mesh& points, int width, int height) {
  double minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
  for (const auto& p : points) minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  return {minX / width, minY / height, (maxX - minX) / width, (maxY - minY) / height};
}

// Where to look for a face the detector found: its box levelled along its eyes.
Region regionOf(const platform::vision::FaceDetection& face, int width, int height) {
  const auto& right = face.keypoints[0];
  const auto& left = face.keypoints[1];
  const Region box{face.xmin + face.width / 2, face.ymin + face.height / 2, face.width, face.height,
                   platform::vision::rotationBetween(right.x, right.y, left.x, left.y, width, height)};
  return platform::vision::squareLong(box, width, height, FaceMeshModel::kRegionScale);
}

Region regionOf(const SeedBox& seed, int width, int height) {
  const Region box{seed.rect.x + seed.rect.width / 2, seed.rect.y + seed.rect.height / 2, seed.rect.width, seed.rect.height, -seed.roll};
  return platform::vision::squareLong(box, width, height, FaceMeshModel::kRegionScale);
}

// A seed box is searched with the detector in a square this many times its longer side around it.
constexpr double kSeedSearchScale = 2.0;

// The region the next frame's crop is cut from. On a still face the mesh's extent wavers by a
// fraction of a pixel, and every waver moves the crop, which moves every point with it; so the
// region holds until it strays beyond a band, and then follows only by what lies beyond it.
constexpr double kRegionHold = 0.02;  // of the region's side
constexpr double kAngleHold = 2 * std::numbers::pi / 180;

double follow(double held, double now, double band) {
  const double d = now - held;
  return std::abs(d) <= band ? held : now - std::copysign(band, d);
}

Region steadied(const Region& held, const Region& now) {
  const double bandX = kRegionHold * held.width, bandY = kRegionHold * held.height;
  const double turn = platform::vision::normalizeRadians(now.rotation - held.rotation);
  Region next;
  next.cx = follow(held.cx, now.cx, bandX), next.cy = follow(held.cy, now.cy, bandY);
  next.width = follow(held.width, now.width, bandX), next.height = follow(held.height, now.height, bandY);
  next.rotation = platform::vision::normalizeRadians(held.rotation + follow(0, turn, kAngleHold));
  return next;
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
  for (std::size_t i = 0; i < 3; ++i) state.gaze[i] = r[i * 3] * local[0] + r[i * 3 + 1] * local[1] + r[i * 3 + 2] * local[2];
  state.leftEye = transform(state.pose, kLeftEyeModel);
  state.rightEye = transform(state.pose, kRightEyeModel);
}

CameraMatrix usableCamera(const CameraMatrix& camera, int width, int height) {
  if (camera.fx > 1 && camera.fy > 1 && std::isfinite(camera.fx + camera.fy + camera.cx + camera.cy)) return camera;
  // Unknown camera: a field of view of about 53 degrees across.
  return {double(width), double(width), width / 2.0, height / 2.0};
}

// The mesh in the face's own frame: each point placed in camera space at the head's distance (the
// mesh's depths in the same pixels as its x), then carried back through the head pose.
std::vector<std::array<float, 3>> faceMesh(const Mesh& points, const HeadPose& pose, const CameraMatrix& camera) {
  const double metresPerPixel = std::abs(pose.translation[2]) / camera.fx;
  const auto& r = pose.rotation;
  std::vector<std::array<float, 3>> out;
  out.reserve(points.size());
  for (const auto& p : points) {
    const double c[3] = {(p.x - camera.cx) * metresPerPixel - pose.translation[0], -(p.y - camera.cy) * metresPerPixel - pose.translation[1],
                         -p.z * metresPerPixel};
    // The rotation's transpose takes camera axes to the face's.
    out.push_back({float(r[0] * c[0] + r[3] * c[1] + r[6] * c[2]), float(r[1] * c[0] + r[4] * c[1] + r[7] * c[2]),
                   float(r[2] * c[0] + r[5] * c[1] + r[8] * c[2])});
  }
  return out;
}

}  // namespace

struct FaceKitTracker::Impl {
  std::unique_ptr<platform::vision::BlazeFaceDetector> detector;
  std::unique_ptr<FaceMeshModel> mesh;
  std::unique_ptr<BlendshapeModel> blendshapes;
  HeadPoseSolver pose;
  FrontalMesh frontal;
  ExpressionCalibration expressions;
  EyeGaze eyes;

  bool tracking = false;
  bool everTracked = false;
  double lastTime = 0;
  Region heldRegion;
  NormalizedRect lastRect;
  // Smoothing memory of the previous frame.
  FaceState previousSmooth;
  // The pose's rotation vector (radians) and translation (metres), our axes.
  SpeedAdaptiveFilter rotationFilter{kRotationRestCutoff, kRotationPerSpeed}, translationFilter{kTranslationRestCutoff, kTranslationPerSpeed};

  // The fit of a region that shows a face; none for one that does not.
  std::optional<MeshFit> confirm(const platform::vision::FramePlanes& frame, const Region& region);
  // The fit of a face found afresh, cut once more from the region its own mesh gives.
  std::optional<MeshFit> refined(const platform::vision::FramePlanes& frame, std::optional<MeshFit> fit);
  std::optional<MeshFit> fromSeed(const platform::vision::FramePlanes& frame, const SeedBox& seed, FrameAnalysis& analysis);
  std::optional<MeshFit> search(const platform::vision::FramePlanes& frame, std::span<const SeedBox> seeds, bool continuing,
                                FrameAnalysis& analysis);
  FaceState describe(const Mesh& points, const Shape68& shape, const HeadPose& pose, const CameraMatrix& camera,
                     const ModelScores& scores);
  void smooth(TrackedFace& face, bool continuing, double dt);
};

std::optional<MeshFit> FaceKitTracker::Impl::confirm(const platform::vision::FramePlanes& frame, const Region& region) {
  auto fit = mesh->fit(frame, region);
  if (!fit || fit->presence < FaceMeshModel::kMinPresence) return std::nullopt;
  return fit;
}

std::optional<MeshFit> FaceKitTracker::Impl::refined(const platform::vision::FramePlanes& frame, std::optional<MeshFit> fit) {
  // A detector's box or a seed sits the face a little differently in the crop than the face's own
  // mesh does, and the mesh fitted to it differs from the one tracking settles on over the next
  // frames (on a face 70 pixels wide by ten degrees of head turn). One more run, only when a face
  // is found afresh, starts the track nearer where it will stay.
  if (!fit) return fit;
  auto again = confirm(frame, FaceMeshModel::nextRegion(fit->points, frame.width, frame.height));
  return again ? again : fit;
}

std::optional<MeshFit> FaceKitTracker::Impl::fromSeed(const platform::vision::FramePlanes& frame, const SeedBox& seed,
                                                      FrameAnalysis& analysis) {
  if (!(seed.rect.width > 0 && seed.rect.height > 0)) return std::nullopt;
  const int w = frame.width, h = frame.height;
  // The detector around the seed gives the face's own box and eye line, whoever made the seed (a
  // face-rectangle detection, the engine's last face, a box from the body's pose).
  const Region around = platform::vision::squareLong({seed.rect.x + seed.rect.width / 2, seed.rect.y + seed.rect.height / 2,
                                                      seed.rect.width, seed.rect.height, 0},
                                                     w, h, kSeedSearchScale);
  auto faces = detector->detect(frame, around);
  const double seedX = seed.rect.x + seed.rect.width / 2, seedY = seed.rect.y + seed.rect.height / 2;
  std::stable_sort(faces.begin(), faces.end(), [&](const auto& a, const auto& b) {
    auto away = [&](const auto& f) { return std::hypot((f.xmin + f.width / 2 - seedX) * w, (f.ymin + f.height / 2 - seedY) * h); };
    return away(a) < away(b);
  });
  for (const auto& face : faces) {
    if (auto fit = confirm(frame, regionOf(face, w, h))) {
      analysis.detections.push_back({{face.xmin, face.ymin, face.width, face.height}, face.score, platform::vision::BlazeFaceDetector::roll(face, w, h)});
      return fit;
    }
  }
  // A face the detector does not know (turned far away, half out of the picture) may still be
  // one the mesh follows.
  if (auto fit = confirm(frame, regionOf(seed, w, h))) {
    analysis.detections.push_back({seed.rect, fit->presence, seed.roll});
    return fit;
  }
  return std::nullopt;
}

std::optional<MeshFit> FaceKitTracker::Impl::search(const platform::vision::FramePlanes& frame, std::span<const SeedBox> seeds,
                                                    bool continuing, FrameAnalysis& analysis) {
  if (continuing) {
    if (auto fit = confirm(frame, heldRegion)) return fit;
  }
  for (const auto& seed : seeds) {
    if (auto fit = fromSeed(frame, seed, analysis)) return refined(frame, fit);
  }
  // A seed that shows no face says where the caller believes the face is; searching the whole frame
  // then would jump to whatever face is elsewhere.
  if (!seeds.empty()) return std::nullopt;
  const int w = frame.width, h = frame.height;
  auto faces = detector->detect(frame);
  // The performer first: the face nearest the one just lost, else the largest. Scores rank a small
  // face in the background above the performer on some frames, so they are never the order to trust.
  const double lastX = lastRect.x + lastRect.width / 2, lastY = lastRect.y + lastRect.height / 2;
  std::stable_sort(faces.begin(), faces.end(), [&](const auto& a, const auto& b) {
    if (everTracked) {
      auto away = [&](const auto& f) { return std::hypot((f.xmin + f.width / 2 - lastX) * w, (f.ymin + f.height / 2 - lastY) * h); };
      return away(a) < away(b);
    }
    return a.width * a.height > b.width * b.height;
  });
  // Only the face the mesh confirms is reported: the detector takes a palm for a face now and then,
  // and a box there would be drawn, seeded from and followed as though it were one.
  for (const auto& face : faces) {
    if (auto fit = confirm(frame, regionOf(face, w, h))) {
      analysis.detections.push_back({{face.xmin, face.ymin, face.width, face.height}, face.score, platform::vision::BlazeFaceDetector::roll(face, w, h)});
      return refined(frame, fit);
    }
  }
  return std::nullopt;
}

FaceState FaceKitTracker::Impl::describe(const Mesh& points, const Shape68& shape, const HeadPose& headPose, const CameraMatrix& camera,
                                         const ModelScores& scores) {
  FaceState state;
  state.blendshapes = expressions.apply(scores);
  state.pose = headPose;
  const FaceFrame frame(shape, headPose, camera);
  const EyePair eyePair = eyes.update(frame, points, state.blendshapes[keys::eyeBlink_L], state.blendshapes[keys::eyeBlink_R]);
  state.leftEyeYaw = eyePair.left.yaw, state.leftEyePitch = eyePair.left.pitch;
  state.rightEyeYaw = eyePair.right.yaw, state.rightEyePitch = eyePair.right.pitch;
  EyeGaze::writeLookShapes(eyePair, state.blendshapes);
  const LidPair lids = EyeLids::withGaze({state.blendshapes[keys::eyeBlink_L], state.blendshapes[keys::eyeBlink_R]},
                                         std::min(state.blendshapes[keys::eyeLookDown_L], state.blendshapes[keys::eyeLookDown_R]));
  state.blendshapes[keys::eyeBlink_L] = float(lids.left), state.blendshapes[keys::eyeBlink_R] = float(lids.right);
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
    for (std::size_t i = 0; i < 9; ++i) face.smooth.pose.rotation[i] = blended.val[i];
    for (std::size_t i = 0; i < 3; ++i) face.smooth.pose.translation[i] = t[int(i)];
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

std::unique_ptr<FaceKitTracker> FaceKitTracker::open(const std::filesystem::path& modelsDirectory, ModelFailure& failure) {
  auto impl = std::make_unique<Impl>();
  platform::vision::OnnxError onnxError{};
  std::string detail;
  // Only the runtime's and the system's words are kept: the other problems say all there is with
  // the file's name (what stands there in place of a file the application looks at itself).
  auto failed = [&](const std::filesystem::path& file) {
    const bool worded = onnxError == platform::vision::OnnxError::runtimeFailed || onnxError == platform::vision::OnnxError::unopenable;
    failure = {file, onnxError, worded ? detail : std::string()};
    return nullptr;
  };
  const auto detectorFile = modelsDirectory / platform::vision::kFaceDetectorModelFile;
  impl->detector = platform::vision::BlazeFaceDetector::open(detectorFile, onnxError, detail);
  if (!impl->detector) return failed(detectorFile);
  std::error_code ec;
  const auto expanded = ownLibraryDirectory() / kExpandedFaceMeshModelFile;
  const bool beside = !ownLibraryDirectory().empty() && std::filesystem::is_regular_file(expanded, ec);
  const auto meshFile = beside ? expanded : modelsDirectory / kFaceMeshModelFile;
  impl->mesh = FaceMeshModel::open(meshFile, onnxError, detail);
  if (!impl->mesh) return failed(meshFile);
  const auto blendshapeFile = modelsDirectory / kBlendshapeModelFile;
  impl->blendshapes = BlendshapeModel::open(blendshapeFile, onnxError, detail);
  if (!impl->blendshapes) return failed(blendshapeFile);
  return std::unique_ptr<FaceKitTracker>(new FaceKitTracker(std::move(impl)));
}

FrameAnalysis FaceKitTracker::analyze(const KanvelFaceKitImage& image, std::span<const SeedBox> seeds, const CameraMatrix& camera,
                                      double timestampSeconds) {
  auto& s = *impl_;
  FrameAnalysis analysis;
  const auto frame = planesOf(image);
  const double dt = timestampSeconds - s.lastTime;
  const bool continuing = s.tracking && dt > 0 && dt <= kTrackGapSeconds;
  if (s.everTracked && !continuing && (dt > kForgetSeconds || dt < 0)) {
    s.expressions.restart();
    s.frontal.restart();
    s.eyes.restart();
    s.everTracked = false;
  }
  if (!continuing) s.pose.reset();
  const auto fit = s.search(frame, seeds, continuing, analysis);
  if (!fit) {
    s.tracking = false;
    return analysis;
  }
  const CameraMatrix usable = usableCamera(camera, frame.width, frame.height);
  const Shape68 shape = shape68Of(fit->points);
  const auto pose = s.pose.solve(shape, usable);
  const auto scores = pose ? s.blendshapes->scores(s.frontal.level(fit->points, *pose)) : std::nullopt;
  if (!pose || !scores) {
    s.tracking = false;
    analysis.detections.clear();
    return analysis;
  }
  TrackedFace face;
  Region next = FaceMeshModel::nextRegion(fit->points, frame.width, frame.height);
  // A face narrowed on screen with no turn to explain it is cut from a narrower crop, which the
  // model's square input widens back: the mesh model reads a squeezed face's lips and jaw as parted.
  // Half the narrowing is undone here (the square root of the widening), the rest on the points:
  // the widening is estimated against the head's turn, and a turned face's crop widened by all of
  // it shows the mesh model a face distorted the other way.
  next.width /= std::sqrt(s.frontal.widening());
  s.heldRegion = continuing ? steadied(s.heldRegion, next) : next;
  face.rect = extentOf(fit->points, frame.width, frame.height);
  face.confidence = fit->presence;
  face.modelScores = *scores;
  face.imagePoints = fit->points;
  for (int index : kLandmarkIndices) face.landmarks.push_back(shape[std::size_t(index)]);
  face.raw = s.describe(fit->points, shape, *pose, usable, *scores);
  s.smooth(face, continuing, dt);
  face.mesh = faceMesh(fit->points, face.smooth.pose, usable);
  if (analysis.detections.empty()) analysis.detections.push_back({face.rect, fit->presence, 0});
  analysis.detections.front().roll = pose->roll;
  s.tracking = true;
  s.everTracked = true;
  s.lastTime = timestampSeconds;
  s.lastRect = face.rect;
  analysis.face = std::move(face);
  return analysis;
}

}  // namespace kanvel::facekit
