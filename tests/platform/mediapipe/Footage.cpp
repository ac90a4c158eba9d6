#include "Footage.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/mediapipe/CallInputs.h"
#include "platform/mediapipe/Sha256.h"

namespace kanvel::mediapipe::testing {

namespace {

std::string fileSha256(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  return sha256Hex({reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()});
}

std::map<std::string, std::string> referenceChecksums(const char* file) {
  std::map<std::string, std::string> sums;
  std::ifstream in(footageFolder() / "golden" / file);
  std::string sum, name;
  while (in >> sum >> name) sums[name] = sum;
  return sums;
}

}  // namespace

mpc::PixelBufferView Frame::view() const {
  mpc::PixelBufferView v;
  v.baseAddress = bgra.data();
  v.width = width;
  v.height = height;
  v.bytesPerRow = static_cast<std::uint64_t>(width) * 4;
  v.pixelFormat = kPixelFormatBGRA;
  return v;
}

std::filesystem::path footageFolder() { return KANVEL_FOOTAGE_DIR; }

Frame loadImage(const std::filesystem::path& file) {
  const cv::Mat bgr = cv::imread(file.string(), cv::IMREAD_COLOR);
  if (bgr.empty()) return {};
  cv::Mat bgra;
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  Frame frame{bgra.cols, bgra.rows, {}};
  frame.bgra.assign(bgra.data, bgra.data + bgra.total() * 4);
  return frame;
}

Frame plainFrame(int width, int height, std::uint8_t value) {
  Frame frame{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, value)};
  for (std::size_t i = 3; i < frame.bgra.size(); i += 4) frame.bgra[i] = 255;
  return frame;
}

std::vector<std::filesystem::path> decodeReferenceClip(const std::filesystem::path& folder, std::string& problem,
                                                       const ReferenceClip& clip) {
  std::filesystem::create_directories(folder);
  const std::string command = "ffmpeg -nostdin -loglevel error -y -i '" + (footageFolder() / clip.file).string() + "' " +
                              clip.decodeOptions + "-start_number 0 '" + (folder / clip.framePattern).string() + "'";
  if (std::system(command.c_str()) != 0) {
    problem = "ffmpeg could not decode the clip (scripts/setup installs Debian's ffmpeg): " + command;
    return {};
  }
  const auto sums = referenceChecksums(clip.checksums);
  std::vector<std::filesystem::path> frames;
  for (const auto& [name, sum] : sums) {
    const auto file = folder / name;
    if (!std::filesystem::exists(file)) {
      problem = "ffmpeg made no " + name;
      return {};
    }
    if (fileSha256(file) != sum) {
      problem = name + " is not the frame MediaPipe's reference was made from (its SHA-256 differs)";
      return {};
    }
    frames.push_back(file);
  }
  if (frames.empty()) problem = std::string("golden/") + clip.checksums + " lists no frames";
  return frames;
}

}  // namespace kanvel::mediapipe::testing
