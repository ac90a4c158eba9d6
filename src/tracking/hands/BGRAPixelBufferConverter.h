#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/result/Result.h"
#include "platform/video/PixelBuffer.h"
#include "platform/video/PixelConversion.h"

namespace kanvel {

struct BGRAPixelBufferConverterError {
  enum class Code { poolCreateFailed, poolAllocFailed, ypCbCrSetupFailed, convertFailed };
  Code code = Code::convertFailed;
  int64_t status = 0;  // the failing status of the pool or the conversion set-up
  std::string text;    // convertFailed's own text

  std::string description() const;
  bool operator==(const BGRAPixelBufferConverterError&) const = default;
};

// Turns camera frames ('420f', '420v') into BGRA buffers from a pool it keeps for the frame size,
// or copies a frame that already is BGRA. The landmarkers read BGRA only, and the tracker converts
// each frame once for all of them. One caller at a time (the hand tracker's queue).
class BGRAPixelBufferConverter {
 public:
  Result<std::shared_ptr<platform::PixelBuffer>, BGRAPixelBufferConverterError> makeBGRA(platform::PixelBuffer& frame);

  // Drops the pool and the conversion set-up.
  void reset();

  int poolWidth() const { return poolWidth_; }
  int poolHeight() const { return poolHeight_; }
  // How many times a pool was made and the conversion set-up chosen: a new size or range redoes them.
  int poolGeneration() const { return poolGeneration_; }
  int conversionSetupGeneration() const { return conversionSetupGeneration_; }

 private:
  bool ensureBGRAPool(int width, int height);
  void ensureYpCbCrInfo(bool fullRange);

  std::shared_ptr<platform::PixelBufferPool> bgraPool_;
  int poolWidth_ = 0;
  int poolHeight_ = 0;
  std::optional<platform::YCbCrRange> ypCbCrRange_;
  int poolGeneration_ = 0;
  int conversionSetupGeneration_ = 0;
};

}  // namespace kanvel
