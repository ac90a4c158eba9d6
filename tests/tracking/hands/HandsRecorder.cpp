// kanvel-hands-recorder: what the hand tracker publishes on each frame of a clip, as the renderer's
// tests replay it. The real tracker with the built library and bundles, frames offered one by one at
// a steady rate on a fake clock, one JSON line per frame on standard output: "h" the published hands
// (side "r", score "s", maybe lost "l", the 21 normalised points "n", the world points "w"), "p" the
// pose (33 normalised points with their visibility, and the world points), or null when untracked.
//
//   kanvel-hands-recorder CLIP FPS FRAMES [FFMPEG-FILTER]
//
// The clip is decoded with ffmpeg into a temporary folder (with the filter, for example "fps=30",
// when given); a frame that cannot be decoded or read ends it with a non-zero status, so that a short
// recording is never taken for a whole one.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>

#include "platform/mediapipe/Footage.h"
#include "platform/mediapipe/RealLibrary.h"
#include "platform/time/FakeClock.h"
#include "tracking/hands/HandTracker.h"

using namespace kanvel;
namespace footage = kanvel::mediapipe::testing;

namespace {

std::shared_ptr<platform::PixelBuffer> pixelBuffer(const footage::Frame& frame) {
  auto buffer = platform::PixelBuffer::create(platform::kPixelFormatBGRA, frame.width, frame.height);
  buffer->lock();
  const size_t row = static_cast<size_t>(frame.width) * 4;
  for (int y = 0; y < frame.height; ++y) {
    std::copy_n(frame.bgra.data() + y * row, row, buffer->baseAddressOfPlane(0) + y * buffer->bytesPerRowOfPlane(0));
  }
  buffer->unlock();
  return buffer;
}

// Four decimals: a tenth of a pixel of a 1080p picture, and a tenth of a millimetre.
void number(std::string& out, float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", std::isfinite(v) ? v : 0.0f);
  out += text;
}

void points(std::string& out, const std::vector<Vec3f>& list, float scale, const std::vector<float>* visibility = nullptr) {
  out += '[';
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ',';
    out += '[';
    number(out, list[i].x / scale), out += ',', number(out, list[i].y / scale), out += ',', number(out, list[i].z / scale);
    if (visibility) out += ',', number(out, i < visibility->size() ? (*visibility)[i] : 1.0f);
    out += ']';
  }
  out += ']';
}

std::string line(const HandTrackingSnapshot& s) {
  std::string out = "{\"h\":[";
  for (size_t i = 0; i < s.hands.size(); ++i) {
    const auto& hand = s.hands[i];
    if (i > 0) out += ',';
    out += "{\"r\":";
    out += hand.isRightHand ? "true" : "false";
    out += ",\"s\":";
    number(out, hand.score);
    out += ",\"l\":";
    out += (hand.isRightHand ? s.rightMaybeLost : s.leftMaybeLost) ? "true" : "false";
    out += ",\"n\":";
    points(out, hand.xyz, 224.0f);
    out += ",\"w\":";
    points(out, hand.world, 1.0f);
    out += '}';
  }
  out += "],\"p\":";
  if (s.pose.tracked) {
    out += "{\"n\":";
    points(out, s.pose.normalized, 1.0f, &s.pose.visibility);
    out += ",\"w\":";
    points(out, s.pose.world, 1.0f);
    out += '}';
  } else {
    out += "null";
  }
  return out + '}';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: kanvel-hands-recorder CLIP FPS FRAMES [FFMPEG-FILTER]\n";
    return 2;
  }
  const std::filesystem::path clip = argv[1];
  const double fps = std::atof(argv[2]);
  const int count = std::atoi(argv[3]);
  if (!(fps > 0) || count <= 0) {
    std::cerr << "FPS and FRAMES must be positive\n";
    return 2;
  }
  const auto folder = std::filesystem::temp_directory_path() / ("hands-recorder-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::string command = "ffmpeg -nostdin -loglevel error -y -i '" + clip.string() + "' ";
  if (argc > 4) command += std::string("-vf '") + argv[4] + "' ";
  command += "-frames:v " + std::to_string(count) + " '" + (folder / "f%04d.png").string() + "'";
  if (std::system(command.c_str()) != 0) {
    std::cerr << "ffmpeg could not decode " << clip << "\n";
    std::filesystem::remove_all(folder);
    return 1;
  }

  time::FakeClock clock;
  HandTracker::Dependencies d;
  d.library = footage::sharedRealLibrary();
  d.resourcesDirectory = std::filesystem::path(KANVEL_MEDIAPIPE_BUNDLE_DIR).parent_path();
  d.timingLogPath = folder / "hand-timing.jsonl";
  int status = 0;
  d.report = [&status](std::string_view text) {
    std::cerr << text << "\n";
    status = 1;
  };
  auto tracker = HandTracker::create(std::move(d), clock);
  std::mutex mutex;
  HandTrackingSnapshot last;
  tracker->setPublisher([&](const HandTrackingSnapshot& snapshot) {
    std::lock_guard lock(mutex);
    last = snapshot;
  });
  tracker->setEnabled(true);
  int written = 0;
  for (int i = 1; i <= count && status == 0; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d.png", i);
    if (!std::filesystem::exists(folder / name)) break;
    const auto frame = footage::loadImage(folder / name);
    if (frame.width == 0) {
      std::cerr << "frame " << i << " cannot be read\n";
      status = 1;
      break;
    }
    tracker->enqueue(pixelBuffer(frame));
    tracker->processQueue().sync([] {});
    clock.advance(time::Seconds(1.0 / fps));
    std::lock_guard lock(mutex);
    std::cout << line(last) << "\n";
    ++written;
  }
  tracker->finish();
  std::filesystem::remove_all(folder);
  if (written == 0) {
    std::cerr << "no frame was decoded\n";
    return 1;
  }
  return status;
}
