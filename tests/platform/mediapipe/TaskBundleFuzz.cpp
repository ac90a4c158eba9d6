// Any bytes either open as a hand landmarker's bundle, whose graphs then lie within those bytes and
// have the SHA-256s its manifest gives, or are refused with a reason; nothing reads outside them.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/mediapipe/Sha256.h"
#include "platform/mediapipe/TaskBundle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kanvel::mediapipe;
  const auto* bytes = reinterpret_cast<const std::byte*>(data);
  std::vector<std::byte> copy(bytes, bytes + size);
  const std::byte* start = copy.data();
  auto bundle = TaskBundle::fromBytes(std::move(copy), TaskKind::handLandmarker);
  if (!bundle) {
    if (bundle.error().empty()) std::abort();
    return 0;
  }
  for (const auto& graph : bundle->graphs()) {
    if (graph.bytes.data() < start || graph.bytes.data() + graph.bytes.size() > start + size) std::abort();
    if (sha256Hex(graph.bytes) != graph.sha256) std::abort();
  }
  return 0;
}
