// The engine's stages one by one on the sample clip's frame 130 at 640 x 480, one core: where the
// frame time goes.
#include <benchmark/benchmark.h>

#include "SampleFrame.h"

#include "platform/facekit/BlendshapeModel.h"
#include "platform/facekit/FaceKitResources.h"
#include "platform/facekit/FaceKitTracker.h"
#include "platform/facekit/FaceMeshModel.h"
#include "platform/facekit/FrontalMesh.h"
#include "platform/facekit/HeadPoseSolver.h"
#include "platform/files/AppPaths.h"
#include "platform/vision/BlazeFaceDetector.h"
#include "platform/vision/FrameCrop.h"

namespace {

using namespace kanvel;
using namespace kanvel::facekit;

// The frame, the opened models and one mesh fit, which the stage benchmarks share. Setup runs in
// order: the planes, the models, then a first fit whose points give the region and the landmarks
// that later stages start from.
struct Stages {
  SampleFrame frame = sampleFrame640();
  // Raw pointers into the pixels of `frame`, valid only while its images live and are not
  // reallocated.
  platform::vision::FramePlanes planes;
  std::unique_ptr<platform::vision::BlazeFaceDetector> detector;
  // Both go through the same wrapper class and differ in the model file they open, so their
  // timings compare the two graphs.
  std::unique_ptr<FaceMeshModel> mesh, originalMesh;
  std::unique_ptr<BlendshapeModel> blendshapes;
  // In fractions of the frame. It starts from a box centred at 430, 245 and 133 x 137 pixels in
  // size, each divided by 640 or 480.
  platform::vision::Region region;
  std::optional<MeshFit> fit;
  std::string error;
  Stages() {
    planes.width = 640, planes.height = 480;
    planes.luma = frame.luma.data, planes.lumaBytesPerRow = frame.luma.step[0];
    planes.chroma = frame.chroma.data, planes.chromaBytesPerRow = frame.chroma.step[0];
    platform::vision::OnnxError onnxError{};
    detector = platform::vision::BlazeFaceDetector::open(modelsDirectory() / platform::vision::kFaceDetectorModelFile, onnxError, error);
    mesh = FaceMeshModel::open(files::applicationLibraryDirectory() / kExpandedFaceMeshModelFile, onnxError, error);
    originalMesh = FaceMeshModel::open(modelsDirectory() / kFaceMeshModelFile, onnxError, error);
    blendshapes = BlendshapeModel::open(modelsDirectory() / kBlendshapeModelFile, onnxError, error);
    // Leaving here keeps `fit` empty, which is how a missing frame also makes ready() false.
    // `originalMesh` is not needed for the setup, so only ready() asks for it.
    if (!detector || !mesh || !blendshapes || frame.empty()) return;
    // The clip's face at frame 130, scaled from 720 x 528, as a region the mesh then refines.
    region = platform::vision::squareLong({430.0 / 640, 245.0 / 480, 133.0 / 640, 137.0 / 480, 0}, 640, 480, FaceMeshModel::kRegionScale);
    fit = mesh->fit(planes, region);
    // The region moves on to the one derived from the fitted points, as for a following frame,
    // while `fit` keeps the points of the first region.
    if (fit) region = FaceMeshModel::nextRegion(fit->points, 640, 480);
  }
  bool ready() const { return detector && mesh && originalMesh && blendshapes && fit; }
};

// Built on the first call, which each benchmark makes before its loop, so opening the models and
// the first fit stay out of the timings and happen once per process.
Stages& stages() {
  static Stages shared;
  return shared;
}

void BM_FaceDetectorWholeFrame(benchmark::State& state) {
  auto& s = stages();
  if (!s.ready()) return state.SkipWithError(("models unavailable: " + s.error).c_str());
  std::size_t faces = 0;
  for (auto _ : state) faces += s.detector->detect(s.planes).size();
  // The total divided by the iterations: 200 passes with one face each give 1. Another value shows
  // that the detector missed the face or found extra ones.
  state.counters["faces"] = benchmark::Counter(double(faces), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FaceDetectorWholeFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The 256 x 256 crop alone: the warp of both planes and the conversion to RGB.
void BM_MeshCrop(benchmark::State& state) {
  auto& s = stages();
  if (!s.ready()) return state.SkipWithError("models unavailable");
  // 196608 floats, allocated once so that the loop times the crop and not the allocation.
  std::vector<float> tensor(256 * 256 * 3);
  for (auto _ : state) {
    platform::vision::cropToTensor(s.planes, s.region, 256, platform::vision::CropBorder::edge, platform::vision::CropValues::unit, tensor);
    benchmark::DoNotOptimize(tensor.data());
  }
}
BENCHMARK(BM_MeshCrop)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The mesh as the engine runs it: the graph with its PRelu spelled out, from beside the engine.
void BM_FaceMesh(benchmark::State& state) {
  auto& s = stages();
  if (!s.ready()) return state.SkipWithError("models unavailable");
  // The fit starts from the planes and a region, not from a ready tensor, so the time includes
  // preparing the model's input.
  for (auto _ : state) benchmark::DoNotOptimize(s.mesh->fit(s.planes, s.region));
}
BENCHMARK(BM_FaceMesh)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The model as MediaPipe ships it, whose PRelu the runtime runs element by element.
void BM_FaceMeshOriginalGraph(benchmark::State& state) {
  auto& s = stages();
  if (!s.ready()) return state.SkipWithError("models unavailable");
  for (auto _ : state) benchmark::DoNotOptimize(s.originalMesh->fit(s.planes, s.region));
}
BENCHMARK(BM_FaceMeshOriginalGraph)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Blendshapes(benchmark::State& state) {
  auto& s = stages();
  if (!s.ready()) return state.SkipWithError("models unavailable");
  FrontalMesh frontal;
  const HeadPose pose;
  // Times the levelling of the mesh together with the scoring. The points come from the shared
  // fit, which ready() has to confirm before it is dereferenced; the pose is a default one, not a
  // solved one.
  for (auto _ : state) benchmark::DoNotOptimize(s.blendshapes->scores(frontal.level(s.fit->points, pose)));
}
BENCHMARK(BM_Blendshapes)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_HeadPose(benchmark::State& state) {
  auto& s = stages();
  if (!s.ready()) return state.SkipWithError("models unavailable");
  HeadPoseSolver solver;
  const CameraMatrix camera{431.17, 431.17, 318.2, 239.4};
  // The 68-point shape is picked out of the mesh once, outside the loop, so only the solve is
  // timed.
  const Shape68 shape = shape68Of(s.fit->points);
  for (auto _ : state) benchmark::DoNotOptimize(solver.solve(shape, camera));
}
BENCHMARK(BM_HeadPose)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
