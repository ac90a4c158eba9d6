#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/mediapipe/interface/MediaPipeCInterface.h"

// The test footage (tests/data/footage) as the BGRA pixels the library takes.
namespace kanvel::mediapipe::testing {

struct Frame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgra;
  mpc::PixelBufferView view() const;
};

std::filesystem::path footageFolder();

// An image file decoded as it was for the reference: OpenCV's PNG and JPEG decoders (libpng,
// libjpeg-turbo), the alpha of a PNG dropped. Empty when it cannot be read.
Frame loadImage(const std::filesystem::path& file);

// A frame of one colour.
Frame plainFrame(int width, int height, std::uint8_t value);

// A clip of the footage with MediaPipe's reference output: how its frames were decoded for it and
// the file of their checksums.
struct ReferenceClip {
  const char* file;
  const char* framePattern;
  const char* checksums;  // in golden/
  const char* decodeOptions;
};
inline constexpr ReferenceClip kHandTestVideo{"hand_test_video.mp4", "h%03d.png", "frames_sha256.txt", ""};
inline constexpr ReferenceClip kSelfieWebcam{"selfie_webcam.mp4", "s%03d.png", "frames_selfie_sha256.txt",
                                             "-fps_mode passthrough "};

// A reference clip decoded frame by frame into `folder` exactly as MediaPipe's reference frames were
// (ffmpeg, one PNG a frame numbered from 0), each PNG checked against its golden checksum. Empty, with
// `problem` set, when ffmpeg fails or a frame is not the reference's.
std::vector<std::filesystem::path> decodeReferenceClip(const std::filesystem::path& folder, std::string& problem,
                                                       const ReferenceClip& clip = kHandTestVideo);

}  // namespace kanvel::mediapipe::testing
