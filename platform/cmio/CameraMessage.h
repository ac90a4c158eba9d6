#pragma once

#include <cstdint>
#include <string>

namespace kanvel::cmio {

// One datagram of the device protocol. Every message has this fixed layout; the fields a type does
// not use are zero. Buffers travel beside the message as file descriptors (SCM_RIGHTS).
//
//   describe          client → device   answered by deviceDescription; a sink client also sends it
//                                       once a second while it streams, as its sign of life
//   startStream       client → device   stream = 0 (source) or 1 (sink, with the sink's frame buffer)
//   streamStarted     device → client   for the source: the pool's buffers, bufferCount of them
//   streamRefused     device → client   status says why
//   stopStream        client → device
//   frame             both ways         sink: sequence and presentation time of the shared buffer;
//                                       source: bufferIndex of the pool buffer and the host time
//   frameConsumed     device → sink     the device took the frame out; the next one may come
//   releaseBuffer     source → device   the client is done with bufferIndex
enum class MessageType : uint32_t {
  describe = 1,
  deviceDescription,
  startStream,
  streamStarted,
  streamRefused,
  stopStream,
  frame,
  frameConsumed,
  releaseBuffer,
};

// Publishing state the device reports in its description.
enum PublisherFlags : uint32_t {
  kPublishedToPipeWire = 1u << 0,
  kPublishedToV4L2Loopback = 1u << 1,
  // The PipeWire node is being started (or started again after its publisher ended): neither
  // published nor known to be impossible yet.
  kPublishingToPipeWire = 1u << 2,
};

struct CameraMessage {
  static constexpr uint32_t kMagic = 0x4B434D31;  // "KCM1"

  uint32_t magic = kMagic;
  MessageType type = MessageType::describe;
  uint32_t stream = 0;
  uint32_t bufferIndex = 0;
  uint32_t bufferCount = 0;
  uint32_t status = 0;
  uint64_t sequence = 0;
  uint64_t timeNanos = 0;
  // deviceDescription only
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t pixelFormat = 0;
  uint32_t frameRate = 0;
  uint32_t streamCount = 0;
  uint32_t publishers = 0;
  char deviceName[64] = {};
  char deviceID[40] = {};
  char manufacturer[32] = {};
  char streamNames[2][64] = {};
  char streamIDs[2][40] = {};
  char statusText[160] = {};

  static CameraMessage of(MessageType type, uint32_t stream = 0) {
    CameraMessage message;
    message.type = type;
    message.stream = stream;
    return message;
  }
};

// Copies `text` into a fixed field, always terminated, cut if too long.
template <std::size_t N>
void setText(char (&field)[N], const std::string& text) {
  const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  text.copy(field, n);
  field[n] = '\0';
}

template <std::size_t N>
std::string textOf(const char (&field)[N]) {
  std::size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return std::string(field, n);
}

}  // namespace kanvel::cmio
