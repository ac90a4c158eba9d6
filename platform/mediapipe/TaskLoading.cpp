#include "platform/mediapipe/TaskLoading.h"

namespace kanvel::mediapipe {

namespace {

std::string describeSource(const TaskSource& source) {
  if (const auto* path = std::get_if<std::filesystem::path>(&source)) return path->string();
  return "the model buffer";
}

Result<TaskBundle, LandmarkerError> openBundle(const TaskSource& source, TaskKind kind) {
  using R = Result<TaskBundle, LandmarkerError>;
  if (const auto* path = std::get_if<std::filesystem::path>(&source)) {
    std::error_code ec;
    if (!std::filesystem::exists(*path, ec)) return R::failure({StatusCode::notFound, path->string() + ": there is no such file"});
    auto bundle = TaskBundle::open(*path, kind);
    if (!bundle) return R::failure({StatusCode::invalidArgument, bundle.error()});
    return R::success(std::move(bundle).value());
  }
  const auto bytes = std::get<std::span<const std::byte>>(source);
  auto bundle = TaskBundle::fromBytes(std::vector<std::byte>(bytes.begin(), bytes.end()), kind);
  if (!bundle) return R::failure({StatusCode::invalidArgument, describeSource(source) + ": " + bundle.error()});
  return R::success(std::move(bundle).value());
}

Result<std::shared_ptr<const OnnxGraph>, LandmarkerError> loadGraph(const TaskSource& source, const TaskBundle& bundle,
                                                                   const GraphContract& contract, GraphCache& cache,
                                                                   const GraphSettings& settings) {
  using R = Result<std::shared_ptr<const OnnxGraph>, LandmarkerError>;
  const BundleGraph& graph = bundle.graph(contract.role);
  auto loaded = cache.load(graph, contract, settings);
  if (!loaded) {
    return R::failure({StatusCode::invalidArgument,
                       describeSource(source) + ": the graph " + graph.file + " (" + contract.role + ") " + loaded.error()});
  }
  return R::success(loaded.value());
}

}  // namespace

Result<HandGraphs, LandmarkerError> loadHandGraphs(const TaskSource& source, GraphCache& cache, const GraphSettings& settings) {
  using R = Result<HandGraphs, LandmarkerError>;
  auto bundle = openBundle(source, TaskKind::handLandmarker);
  if (!bundle) return R::failure(bundle.error());
  auto palm = loadGraph(source, *bundle, palmDetectorContract(), cache, settings);
  if (!palm) return R::failure(palm.error());
  auto landmarks = loadGraph(source, *bundle, handLandmarksContract(), cache, settings);
  if (!landmarks) return R::failure(landmarks.error());
  return R::success({palm.value(), landmarks.value()});
}

Result<PoseGraphs, LandmarkerError> loadPoseGraphs(const TaskSource& source, GraphCache& cache, const GraphSettings& settings) {
  using R = Result<PoseGraphs, LandmarkerError>;
  auto bundle = openBundle(source, TaskKind::poseLandmarker);
  if (!bundle) return R::failure(bundle.error());
  auto detector = loadGraph(source, *bundle, poseDetectorContract(), cache, settings);
  if (!detector) return R::failure(detector.error());
  auto landmarks = loadGraph(source, *bundle, poseLandmarksContract(), cache, settings);
  if (!landmarks) return R::failure(landmarks.error());
  return R::success({detector.value(), landmarks.value()});
}

}  // namespace kanvel::mediapipe
