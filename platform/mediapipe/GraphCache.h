#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/mediapipe/GraphContract.h"
#include "platform/mediapipe/LandmarkerTypes.h"
#include "platform/mediapipe/OnnxGraph.h"
#include "platform/mediapipe/TaskBundle.h"
#include "platform/result/Result.h"

// The hand tracker runs three hand landmarkers on one bundle; each loading its own copy of the
// graphs would hold the same weights three times. Landmarkers of the same graph bytes share one
// loaded graph instead, for as long as any of them lives.
namespace kanvel::mediapipe {

class GraphCache {
 public:
  using Graphs = std::vector<std::shared_ptr<const OnnxGraph>>;

  Result<std::shared_ptr<const OnnxGraph>, std::string> load(const BundleGraph& graph, const GraphContract& contract,
                                                             const GraphSettings& settings);

  // The graphs a bundle file gave while they live, under a key that changes whenever the file may
  // have: a second landmarker of the same file then neither reads nor hashes it again.
  std::optional<Graphs> loadedFrom(const std::string& fileKey);
  void rememberLoadedFrom(const std::string& fileKey, const Graphs& graphs);

  // Why a bundle file read under the same key failed: a caller that tries again while the file is
  // unchanged (the application does every few seconds) is answered without reading or hashing it.
  std::optional<LandmarkerError> failedFrom(const std::string& fileKey);
  void rememberFailedFrom(const std::string& fileKey, const LandmarkerError& error);

 private:
  // Each change of a failing file gives a key of its own; the oldest are forgotten.
  static constexpr std::size_t kMaxRememberedFailures = 16;

  std::mutex lock_;
  std::map<std::string, std::weak_ptr<const OnnxGraph>> graphs_;
  std::map<std::string, std::vector<std::weak_ptr<const OnnxGraph>>> files_;
  std::deque<std::pair<std::string, LandmarkerError>> failures_;
};

}  // namespace kanvel::mediapipe
