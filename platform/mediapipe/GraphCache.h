#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/mediapipe/GraphContract.h"
#include "platform/mediapipe/OnnxGraph.h"
#include "platform/mediapipe/TaskBundle.h"
#include "platform/result/Result.h"

// The hand tracker runs three hand landmarkers on one bundle; each loading its own copy of the
// graphs would hold the same weights three times. Landmarkers of the same graph bytes share one
// loaded graph instead, for as long as any of them lives.
namespace kanvel::mediapipe {

class GraphCache {
 public:
  Result<std::shared_ptr<const OnnxGraph>, std::string> load(const BundleGraph& graph, const GraphContract& contract,
                                                             const GraphSettings& settings);

 private:
  std::mutex lock_;
  std::map<std::string, std::weak_ptr<const OnnxGraph>> graphs_;
};

}  // namespace kanvel::mediapipe
