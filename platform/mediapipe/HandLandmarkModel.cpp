#include "platform/mediapipe/HandLandmarkModel.h"

#include <cstddef>

#include "platform/mediapipe/LandmarkProjection.h"
#include "platform/mediapipe/RoiCrop.h"

namespace kanvel::mediapipe {

namespace {

constexpr int kInputSize = 224;
// The model's depth is in units of 0.4 of the crop's side.
constexpr float kDepthScale = 0.4f;

enum Output : std::size_t { kLandmarks, kPresence, kLeftProbability, kWorld };

}  // namespace

HandLandmarkModel::HandLandmarkModel(std::shared_ptr<const OnnxGraph> graph, SamplingGrid grid)
    : crop_(std::move(graph), kInputSize, grid) {}

Result<HandLandmarks, std::string> HandLandmarkModel::run(const BgraImage& image, const RotatedRect& rect) {
  using R = Result<HandLandmarks, std::string>;
  auto ran = crop_.run(image, rect);
  if (!ran) return R::failure(ran.error());
  const SquareCropRun::Outputs& outputs = *ran.value();
  HandLandmarks out;
  out.presence = outputs[kPresence][0];
  out.leftProbability = outputs[kLeftProbability][0];
  const float side = static_cast<float>(kInputSize);
  for (std::size_t i = 0; i < kHandLandmarkCount; ++i) {
    const float* p = &outputs[kLandmarks][3 * i];
    out.landmarks[i] = projectToFrame({p[0] / side, p[1] / side, p[2] / side / kDepthScale}, rect);
    const float* w = &outputs[kWorld][3 * i];
    out.world[i] = rotateWorld({w[0], w[1], w[2]}, rect);
  }
  return R::success(out);
}

}  // namespace kanvel::mediapipe
