#include "platform/mediapipe/GraphCache.h"

namespace kanvel::mediapipe {

Result<std::shared_ptr<const OnnxGraph>, std::string> GraphCache::load(const BundleGraph& graph,
                                                                      const GraphContract& contract,
                                                                      const GraphSettings& settings) {
  using R = Result<std::shared_ptr<const OnnxGraph>, std::string>;
  const std::string key = graph.sha256 + "/" + contract.role + "/" + std::to_string(settings.intraOpThreads);
  std::lock_guard guard(lock_);
  for (auto it = graphs_.begin(); it != graphs_.end();) it = it->second.expired() ? graphs_.erase(it) : std::next(it);
  if (auto found = graphs_.find(key); found != graphs_.end()) {
    if (auto shared = found->second.lock()) return R::success(std::move(shared));
  }
  auto opened = OnnxGraph::open(graph.bytes, contract, settings);
  if (!opened) return opened;
  graphs_[key] = opened.value();
  return opened;
}

std::optional<GraphCache::Graphs> GraphCache::loadedFrom(const std::string& fileKey) {
  std::lock_guard guard(lock_);
  const auto found = files_.find(fileKey);
  if (found == files_.end()) return std::nullopt;
  Graphs graphs;
  for (const auto& weak : found->second) {
    auto shared = weak.lock();
    if (!shared) {
      files_.erase(found);
      return std::nullopt;
    }
    graphs.push_back(std::move(shared));
  }
  return graphs;
}

void GraphCache::rememberLoadedFrom(const std::string& fileKey, const Graphs& graphs) {
  std::lock_guard guard(lock_);
  files_[fileKey] = {graphs.begin(), graphs.end()};
}

std::optional<LandmarkerError> GraphCache::failedFrom(const std::string& fileKey) {
  std::lock_guard guard(lock_);
  for (const auto& [key, error] : failures_) {
    if (key == fileKey) return error;
  }
  return std::nullopt;
}

void GraphCache::rememberFailedFrom(const std::string& fileKey, const LandmarkerError& error) {
  std::lock_guard guard(lock_);
  if (failures_.size() >= kMaxRememberedFailures) failures_.pop_front();
  failures_.emplace_back(fileKey, error);
}

}  // namespace kanvel::mediapipe
