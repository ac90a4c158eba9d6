#pragma once

#include "platform/cmio/UniqueFd.h"
#include "platform/result/Result.h"
#include "stage/web/VRMFrameChannel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kanvel {

// A frame the page's web process announces: which slot holds it, the slot buffer's generation and
// the frame's size. Rows are RGBA, straight alpha, bottom-up, as on the upload route.
struct VRMFrameNotice {
  uint32_t slot = 0;
  uint32_t generation = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const VRMFrameNotice&) const = default;
};

enum class VRMFrameRefusal {
  badSlot,         // no such slot
  badSize,         // not positive, or larger than the channel allows
  unknownBuffer,   // no buffer of this generation was handed over
  unsealedBuffer,  // the buffer could still shrink under the mapping
  bufferTooSmall,
  mapFailed,
};

// For the log: what was wrong with the frame.
const char* refusalText(VRMFrameRefusal refusal);

// The view's side of the shared-memory frame channel: keeps each slot's memfd mapped read-only and
// copies frames out of it. The web process is not trusted with the view's memory: a buffer is taken
// only when it is sealed against shrinking and large enough for the frame it is said to hold.
// Main thread only.
class VRMFrameSlots {
 public:
  VRMFrameSlots() = default;
  ~VRMFrameSlots();
  VRMFrameSlots(const VRMFrameSlots&) = delete;
  VRMFrameSlots& operator=(const VRMFrameSlots&) = delete;

  // `buffer`: the slot's new memfd when the notice brings one, else invalid. The answer is the
  // frame's width × height × 4 bytes, in `into`'s memory when it has room (a buffer used before has
  // its pages already; a new one must be handed them by the kernel page by page).
  Result<std::vector<uint8_t>, VRMFrameRefusal> receive(const VRMFrameNotice& notice, cmio::UniqueFd buffer,
                                                        std::vector<uint8_t> into = {});
  // The frame as BGRA, red and blue trading places on the way out of the slot (the one pass over
  // its bytes), into `height` rows of `bytesPerRow` (at least width × 4) at `into`; rows stay in
  // the order the page wrote them.
  Result<void, VRMFrameRefusal> receiveBGRA(const VRMFrameNotice& notice, cmio::UniqueFd buffer, uint8_t* into,
                                            std::size_t bytesPerRow);

 private:
  struct Mapping {
    const uint8_t* bytes = nullptr;
    std::size_t size = 0;
    uint32_t generation = 0;
  };
  Result<void, VRMFrameRefusal> adopt(Mapping& mapping, uint32_t generation, cmio::UniqueFd buffer);
  // The checked frame's first byte in its slot's mapping.
  Result<const uint8_t*, VRMFrameRefusal> frameIn(const VRMFrameNotice& notice, cmio::UniqueFd buffer);
  static void unmap(Mapping& mapping);

  std::array<Mapping, vrm_frame_channel::kSlotCount> slots_{};
};

}  // namespace kanvel
