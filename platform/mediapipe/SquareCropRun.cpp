#include "platform/mediapipe/SquareCropRun.h"

namespace kanvel::mediapipe {

SquareCropRun::SquareCropRun(std::shared_ptr<const OnnxGraph> graph, int inputSize, SamplingGrid grid)
    : graph_(std::move(graph)),
      inputSize_(inputSize),
      grid_(grid),
      input_(graph_->makeInput()),
      outputs_(graph_->makeOutputs()) {}

Result<const SquareCropRun::Outputs*, std::string> SquareCropRun::run(const BgraImage& image, const RotatedRect& rect) {
  using R = Result<const Outputs*, std::string>;
  cropToTensor(image, rect, {0, 0, image.width, image.height},
               {inputSize_, CropBorder::replicate, ValueRange::zeroToOne, grid_}, input_);
  if (auto ran = graph_->run(input_, outputs_); !ran) return R::failure(ran.error());
  return R::success(&outputs_);
}

}  // namespace kanvel::mediapipe
