#include "platform/mediapipe/CallInputs.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace kanvel::mediapipe {

namespace {

LandmarkerError invalid(std::string text) { return {StatusCode::invalidArgument, std::move(text)}; }
LandmarkerError unoffered(std::string text) { return {StatusCode::unimplemented, std::move(text)}; }

bool isConfidence(float v) { return std::isfinite(v) && v >= 0 && v <= 1; }

std::string formatCode(std::uint32_t code) {
  std::string text = "'";
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((code >> shift) & 0xff);
    text += (c >= 0x20 && c < 0x7f) ? c : '?';
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "' (0x%08x)", code);
  return text + hex;
}

}  // namespace

Result<CreateRequest, LandmarkerError> readOptions(const mpc::LandmarkerOptions* o, LandmarkerKind kind) {
  using R = Result<CreateRequest, LandmarkerError>;
  if (o == nullptr) return R::failure(invalid("no options record was given"));
  if (o->runningMode != mpc::kRunningModeVideo)
    return R::failure(unoffered("the running mode " + std::to_string(o->runningMode) +
                                " is not offered: this library runs landmarkers in video mode (2) only"));
  if (o->resultCallback != nullptr)
    return R::failure(invalid("a result callback belongs to the live-stream mode; in video mode results are returned"));
  if (o->numResults < 1) return R::failure(invalid("numResults must be at least 1, not " + std::to_string(o->numResults)));
  if (!isConfidence(o->minDetectionConfidence) || !isConfidence(o->minPresenceConfidence) ||
      !isConfidence(o->minTrackingConfidence))
    return R::failure(invalid("the minimum detection, presence and tracking confidences must lie in 0..1"));
  if (kind == LandmarkerKind::pose && o->outputSegmentationMasks != 0)
    return R::failure(unoffered("segmentation masks are not offered by this library"));
  CreateRequest request;
  request.settings = {o->numResults, o->minDetectionConfidence, o->minPresenceConfidence, o->minTrackingConfidence};
  if (o->modelBuffer != nullptr && o->modelBufferLength > 0) {
    request.source = std::span<const std::byte>(static_cast<const std::byte*>(o->modelBuffer), o->modelBufferLength);
  } else if (o->modelPath != nullptr && o->modelPath[0] != '\0') {
    request.source = std::filesystem::path(o->modelPath);
  } else {
    return R::failure(invalid("neither a model path nor a model buffer was given"));
  }
  return R::success(std::move(request));
}

Result<std::optional<FrameRegion>, LandmarkerError> readRegion(const mpc::RegionOfInterest* region) {
  using R = Result<std::optional<FrameRegion>, LandmarkerError>;
  if (region == nullptr || region->hasRegion == 0) return R::success(std::nullopt);
  if (region->rotationDegrees != 0)
    return R::failure(unoffered("a rotated region (" + std::to_string(region->rotationDegrees) +
                                " degrees) is not offered: regions are upright boxes"));
  return R::success(FrameRegion{region->left, region->top, region->right, region->bottom});
}

Result<BgraImage, LandmarkerError> readPixelBuffer(const mpc::PixelBufferView* view) {
  using R = Result<BgraImage, LandmarkerError>;
  if (view == nullptr) return R::failure(invalid("no pixel buffer was given"));
  if (view->pixelFormat != kPixelFormatBGRA)
    return R::failure(invalid("the pixel buffer's format is " + formatCode(view->pixelFormat) + ", not 'BGRA'"));
  if (view->width <= 0 || view->height <= 0)
    return R::failure(invalid("the pixel buffer is " + std::to_string(view->width) + " x " + std::to_string(view->height) +
                              " pixels; both sides must be above 0"));
  if (view->width > kMaxImageSide || view->height > kMaxImageSide)
    return R::failure(invalid("the pixel buffer is " + std::to_string(view->width) + " x " + std::to_string(view->height) +
                              " pixels; a side may be at most " + std::to_string(kMaxImageSide) + " pixels"));
  if (view->bytesPerRow < 4 * static_cast<std::uint64_t>(view->width))
    return R::failure(invalid("the pixel buffer's rows of " + std::to_string(view->bytesPerRow) +
                              " bytes are shorter than its width of " + std::to_string(view->width) + " BGRA pixels"));
  if (view->baseAddress == nullptr) return R::failure(invalid("the pixel buffer has no base address"));
  return R::success({view->baseAddress, view->width, view->height, static_cast<std::size_t>(view->bytesPerRow)});
}

}  // namespace kanvel::mediapipe
