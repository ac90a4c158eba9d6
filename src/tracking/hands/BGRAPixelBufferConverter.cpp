#include "tracking/hands/BGRAPixelBufferConverter.h"

#include <cstdio>

namespace kanvel {

namespace {

using Converted = Result<std::shared_ptr<platform::PixelBuffer>, BGRAPixelBufferConverterError>;

Converted failure(BGRAPixelBufferConverterError::Code code, int64_t status, std::string text = {}) {
  return Converted::failure({code, status, std::move(text)});
}

}  // namespace

std::string BGRAPixelBufferConverterError::description() const {
  switch (code) {
    case Code::poolCreateFailed: return "CVPixelBufferPoolCreate failed " + std::to_string(status);
    case Code::poolAllocFailed: return "CVPixelBufferPoolCreatePixelBuffer failed " + std::to_string(status);
    case Code::ypCbCrSetupFailed: return "YpCbCr conversion setup failed " + std::to_string(status);
    case Code::convertFailed: return text;
  }
  return text;
}

Converted BGRAPixelBufferConverter::makeBGRA(platform::PixelBuffer& frame) {
  using Code = BGRAPixelBufferConverterError::Code;
  const uint32_t format = frame.pixelFormat();
  const bool ycbcr = format == platform::kPixelFormat420f || format == platform::kPixelFormat420v;
  if (!ycbcr && format != platform::kPixelFormatBGRA) {
    char text[48];
    std::snprintf(text, sizeof text, "unsupported pixel format 0x%08x", format);
    return failure(Code::convertFailed, 0, text);
  }
  if (!ensureBGRAPool(frame.width(), frame.height())) return failure(Code::poolCreateFailed, -1);
  auto destination = bgraPool_->makeBuffer();
  if (!destination) return failure(Code::poolAllocFailed, -1);

  platform::PixelBufferLock sourceLock(frame, platform::PixelBuffer::LockMode::readOnly);
  platform::PixelBufferLock destinationLock(*destination, platform::PixelBuffer::LockMode::readWrite);
  if (destination->baseAddressOfPlane(0) == nullptr) return failure(Code::convertFailed, 0, "BGRA dst baseAddress nil");
  if (ycbcr) {
    ensureYpCbCrInfo(format == platform::kPixelFormat420f);
    if (frame.baseAddressOfPlane(0) == nullptr || frame.baseAddressOfPlane(1) == nullptr)
      return failure(Code::convertFailed, 0, "YUV plane baseAddress nil");
  } else if (frame.baseAddressOfPlane(0) == nullptr) {
    return failure(Code::convertFailed, 0, "BGRA baseAddress nil");
  }
  if (platform::convertToBGRA(frame, *destination) != platform::ConversionStatus::ok)
    return failure(Code::convertFailed, 0, "BGRA conversion failed");
  return Converted::success(std::move(destination));
}

bool BGRAPixelBufferConverter::ensureBGRAPool(int width, int height) {
  if (bgraPool_ && poolWidth_ == width && poolHeight_ == height) return true;
  auto pool = platform::PixelBufferPool::create(platform::kPixelFormatBGRA, width, height, 3);
  if (!pool) return false;  // the old pool stays
  bgraPool_ = std::move(pool);
  poolWidth_ = width;
  poolHeight_ = height;
  ++poolGeneration_;
  return true;
}

void BGRAPixelBufferConverter::ensureYpCbCrInfo(bool fullRange) {
  const auto range = fullRange ? platform::YCbCrRange::full : platform::YCbCrRange::video;
  if (ypCbCrRange_ == range) return;
  ypCbCrRange_ = range;
  ++conversionSetupGeneration_;
}

void BGRAPixelBufferConverter::reset() {
  bgraPool_.reset();
  poolWidth_ = poolHeight_ = 0;
  ypCbCrRange_.reset();
}

}  // namespace kanvel
