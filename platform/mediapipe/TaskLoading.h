#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <variant>

#include "platform/mediapipe/GraphCache.h"
#include "platform/mediapipe/HandLandmarkerEngine.h"
#include "platform/mediapipe/LandmarkerTypes.h"
#include "platform/mediapipe/PoseLandmarkerEngine.h"
#include "platform/result/Result.h"

// From a bundle (a file, or the caller's bytes) to the loaded graphs of one landmarker. Every
// failure names the bundle and what is wrong with it.
namespace kanvel::mediapipe {

using TaskSource = std::variant<std::filesystem::path, std::span<const std::byte>>;

Result<HandGraphs, LandmarkerError> loadHandGraphs(const TaskSource& source, GraphCache& cache, const GraphSettings& settings);
Result<PoseGraphs, LandmarkerError> loadPoseGraphs(const TaskSource& source, GraphCache& cache, const GraphSettings& settings);

}  // namespace kanvel::mediapipe
