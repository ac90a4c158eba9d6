#pragma once

#include <string>
#include <variant>

#include "packages/landmarka/LandmarkaError.h"
#include "tracking/hands/BGRAPixelBufferConverter.h"

namespace kanvel {

struct HandServiceError {
  enum class Code { missingResource, notReady };
  Code code = Code::notReady;
  std::string name;  // the missing resource

  std::string description() const {
    return code == Code::missingResource ? "Missing resource " + name : "Hand landmarker not ready";
  }
  bool operator==(const HandServiceError&) const = default;
};

struct PoseServiceError {
  enum class Code { missingResource, notReady };
  Code code = Code::notReady;
  std::string name;

  std::string description() const {
    return code == Code::missingResource ? "Missing resource: " + name : "Pose landmarker not ready";
  }
  bool operator==(const PoseServiceError&) const = default;
};

// What a landmark service call can fail with: its own error, the conversion's or the landmarker's.
using HandServiceFailure = std::variant<HandServiceError, BGRAPixelBufferConverterError, landmarka::LandmarkaError>;
using PoseServiceFailure = std::variant<PoseServiceError, BGRAPixelBufferConverterError, landmarka::LandmarkaError>;

template <class Failure>
std::string describeFailure(const Failure& failure) {
  return std::visit([](const auto& error) { return error.description(); }, failure);
}

}  // namespace kanvel
