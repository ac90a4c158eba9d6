#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "packages/landmarka/MediaPipeLandmark.h"
#include "platform/result/Result.h"
#include "platform/video/PixelBuffer.h"
#include "tracking/hands/BGRAPixelBufferConverter.h"
#include "tracking/records/VectorTypes.h"

// The steps the hand and the pose services share around their landmarkers.
namespace kanvel::landmark_service_steps {

std::vector<Vec3f> vectors(const std::vector<landmarka::LandmarkPoint>& points);

// The frame as BGRA: the one converted already for this frame when there is one, else a conversion.
Result<std::shared_ptr<platform::PixelBuffer>, BGRAPixelBufferConverterError> bgraFrame(
    BGRAPixelBufferConverter& converter, platform::PixelBuffer& frame,
    const std::shared_ptr<platform::PixelBuffer>& preconvertedBGRA);

double millisecondsSince(std::chrono::steady_clock::time_point start);

// Keeps a landmarker just created, or the reason there is none, in the service's state.
template <class Failure, class Landmarker, class Created>
Result<void, Failure> keepCreated(Created created, std::unique_ptr<Landmarker>& landmarker, bool& ready,
                                  std::optional<std::string>& lastError) {
  if (!created.ok()) {
    lastError = created.error().description();
    ready = false;
    return Result<void, Failure>::failure(created.error());
  }
  landmarker = std::move(created).value();
  ready = true;
  lastError.reset();
  return Result<void, Failure>::success();
}

}  // namespace kanvel::landmark_service_steps
