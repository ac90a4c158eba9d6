#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Footage.h"
#include "platform/mediapipe/interface/MediaPipeCInterface.h"
#include "packages/landmarka/MediaPipeLibrary.h"

// The built libmediapipe_c.so, opened as the application opens it, and called through its C entry
// points only.
namespace kanvel::mediapipe::testing {

const landmarka::MediaPipeLibrary& realLibrary();
std::shared_ptr<const landmarka::MediaPipeLibrary> sharedRealLibrary();
// Options as the landmarkers fill them; `modelPath` must outlive them.
mpc::LandmarkerOptions defaultOptions(const std::string& modelPath, int numResults);

std::filesystem::path handBundle();
std::filesystem::path poseBundle();

struct Failure {
  std::int32_t status = 0;
  std::string text;
};

struct FoundHand {
  std::vector<mpc::Landmark> landmarks;
  std::vector<mpc::Landmark> world;
  int index = -1;
  std::string label;
  float score = 0;
};

struct FoundPose {
  std::vector<mpc::Landmark> landmarks;
  std::vector<mpc::Landmark> world;
};

// One hand or pose landmarker of the library; creation failures are kept, not thrown.
class CLandmarker {
 public:
  enum class Kind { hand, pose };
  CLandmarker(Kind kind, const mpc::LandmarkerOptions& options);
  ~CLandmarker();
  CLandmarker(const CLandmarker&) = delete;
  CLandmarker& operator=(const CLandmarker&) = delete;

  bool created() const { return handle_ != nullptr; }
  const Failure& createFailure() const { return createFailure_; }

  // Image creation and detection with the library's result copied out and closed.
  std::optional<std::vector<FoundHand>> detectHands(const Frame& frame, std::int64_t timestampMs,
                                                    const mpc::RegionOfInterest* region = nullptr);
  std::optional<std::vector<FoundPose>> detectPoses(const Frame& frame, std::int64_t timestampMs);
  // The last detection's failure.
  const Failure& failure() const { return failure_; }

 private:
  bool wrap(const Frame& frame, void*& image);

  Kind kind_;
  void* handle_ = nullptr;
  Failure createFailure_;
  Failure failure_;
};

// The text and status of a call, its error text freed through the library. The text is read only
// once the call has run (a reference, so that it can be the same full-expression as the call).
Failure takeFailure(std::int32_t status, char*& error);

}  // namespace kanvel::mediapipe::testing
