#include "platform/mediapipe/TaskLoading.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/files/ChangeStamp.h"

namespace kanvel::mediapipe {

namespace {

using Graph = std::shared_ptr<const OnnxGraph>;
using GraphPair = Result<std::pair<Graph, Graph>, LandmarkerError>;

// A bundle file's key in the cache: its task, the settings and its change stamp; none for bytes
// given by the caller or a file that cannot be looked at.
std::optional<std::string> fileKey(const TaskSource& source, TaskKind kind, const GraphSettings& settings) {
  const auto* path = std::get_if<std::filesystem::path>(&source);
  if (path == nullptr) return std::nullopt;
  const std::string stamp = files::changeStamp(*path);
  if (stamp.empty()) return std::nullopt;
  return std::string(taskName(kind)) + "/" + std::to_string(settings.intraOpThreads) + "/" + stamp;
}

std::string describeSource(const TaskSource& source) {
  if (const auto* path = std::get_if<std::filesystem::path>(&source)) return path->string();
  return "the model buffer";
}

bool nothingAt(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// What is refused before a byte is read: these cost nothing to find again, and what they name (a
// folder's mode, say) can change without the file's stamp.
std::optional<LandmarkerError> refusedUnread(const TaskSource& source) {
  if (const auto* path = std::get_if<std::filesystem::path>(&source)) {
    const auto why = TaskBundle::refusedBeforeReading(*path);
    if (!why) return std::nullopt;
    return LandmarkerError{nothingAt(*path) ? StatusCode::notFound : StatusCode::invalidArgument, path->string() + ": " + *why};
  }
  // Bounded before anything is copied or read: a bundle handed over in memory is held to the size
  // a file is.
  const auto bytes = std::get<std::span<const std::byte>>(source);
  if (bytes.size() <= kMaxBundleBytes) return std::nullopt;
  return LandmarkerError{StatusCode::invalidArgument, describeSource(source) + ": it is " + std::to_string(bytes.size()) +
                                                          " bytes, more than the " + std::to_string(kMaxBundleBytes) +
                                                          " a bundle may have"};
}

Result<TaskBundle, LandmarkerError> openBundle(const TaskSource& source, TaskKind kind) {
  using R = Result<TaskBundle, LandmarkerError>;
  if (const auto* path = std::get_if<std::filesystem::path>(&source)) {
    auto bundle = TaskBundle::open(*path, kind);
    if (!bundle) return R::failure({StatusCode::invalidArgument, bundle.error()});
    return R::success(std::move(bundle).value());
  }
  // The caller's bytes outlive the creation, and the bundle lives only through it: read in place.
  auto bundle = TaskBundle::view(std::get<std::span<const std::byte>>(source), kind);
  if (!bundle) return R::failure({StatusCode::invalidArgument, describeSource(source) + ": " + bundle.error()});
  return R::success(std::move(bundle).value());
}

Result<Graph, LandmarkerError> loadGraph(const TaskSource& source, const TaskBundle& bundle, const GraphContract& contract,
                                         GraphCache& cache, const GraphSettings& settings) {
  using R = Result<Graph, LandmarkerError>;
  const BundleGraph& graph = bundle.graph(contract.role);
  auto loaded = cache.load(graph, contract, settings);
  if (!loaded) {
    return R::failure({StatusCode::invalidArgument,
                       describeSource(source) + ": the graph " + graph.file + " (" + contract.role + ") " + loaded.error()});
  }
  return R::success(loaded.value());
}

GraphPair readGraphs(const TaskSource& source, TaskKind kind, const GraphContract& first, const GraphContract& second,
                     GraphCache& cache, const GraphSettings& settings) {
  auto bundle = openBundle(source, kind);
  if (!bundle) return GraphPair::failure(bundle.error());
  auto a = loadGraph(source, *bundle, first, cache, settings);
  if (!a) return GraphPair::failure(a.error());
  auto b = loadGraph(source, *bundle, second, cache, settings);
  if (!b) return GraphPair::failure(b.error());
  return GraphPair::success({a.value(), b.value()});
}

// The two graphs of a task. A file is read once for as long as its graphs live, and a file that
// failed is not read again until it changes.
GraphPair loadGraphs(const TaskSource& source, TaskKind kind, const GraphContract& first, const GraphContract& second,
                     GraphCache& cache, const GraphSettings& settings) {
  if (auto refused = refusedUnread(source)) return GraphPair::failure(*refused);
  const auto key = fileKey(source, kind, settings);
  if (key) {
    if (const auto loaded = cache.loadedFrom(*key); loaded && loaded->size() == 2)
      return GraphPair::success({(*loaded)[0], (*loaded)[1]});
    if (auto failed = cache.failedFrom(*key)) return GraphPair::failure(*failed);
  }
  auto graphs = readGraphs(source, kind, first, second, cache, settings);
  if (key && graphs) cache.rememberLoadedFrom(*key, {graphs->first, graphs->second});
  if (key && !graphs) cache.rememberFailedFrom(*key, graphs.error());
  return graphs;
}

}  // namespace

Result<HandGraphs, LandmarkerError> loadHandGraphs(const TaskSource& source, GraphCache& cache, const GraphSettings& settings) {
  using R = Result<HandGraphs, LandmarkerError>;
  auto graphs = loadGraphs(source, TaskKind::handLandmarker, palmDetectorContract(), handLandmarksContract(), cache, settings);
  if (!graphs) return R::failure(graphs.error());
  return R::success({graphs->first, graphs->second});
}

Result<PoseGraphs, LandmarkerError> loadPoseGraphs(const TaskSource& source, GraphCache& cache, const GraphSettings& settings) {
  using R = Result<PoseGraphs, LandmarkerError>;
  auto graphs = loadGraphs(source, TaskKind::poseLandmarker, poseDetectorContract(), poseLandmarksContract(), cache, settings);
  if (!graphs) return R::failure(graphs.error());
  return R::success({graphs->first, graphs->second});
}

}  // namespace kanvel::mediapipe
