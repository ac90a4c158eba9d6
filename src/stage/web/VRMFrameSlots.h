#pragma once

#include "platform/cmio/UniqueFd.h"
#include "platform/result/Result.h"
#include "stage/web/VRMFrameChannel.h"
#include "video/FrameBytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
// hands frames on from it. The web process is not trusted with the view's memory: a buffer is taken
// only when it is sealed against shrinking and large enough for the frame it is said to hold.
// Main thread only, but a shared frame keeps its mapping for as long as it is held, wherever.
class VRMFrameSlots {
 public:
  VRMFrameSlots() = default;
  ~VRMFrameSlots();
  VRMFrameSlots(const VRMFrameSlots&) = delete;
  VRMFrameSlots& operator=(const VRMFrameSlots&) = delete;

  // `buffer`: the slot's new memfd when the notice brings one, else invalid.
  // The frame where it lies in its slot, without a copy. `released` is called, on whichever thread
  // lets the last holder go, when nobody reads the frame any more: only then may the page write
  // into the slot again. The mapping outlives a new generation of the slot while the frame is held.
  Result<FrameBytes, VRMFrameRefusal> share(const VRMFrameNotice& notice, cmio::UniqueFd buffer,
                                            std::function<void()> released);
  // The frame as BGRA, red and blue trading places on the way out of the slot (the one pass over
  // its bytes), into `height` rows of `bytesPerRow` (at least width × 4) at `into`; rows stay in
  // the order the page wrote them.
  Result<void, VRMFrameRefusal> receiveBGRA(const VRMFrameNotice& notice, cmio::UniqueFd buffer, uint8_t* into,
                                            std::size_t bytesPerRow);

 private:
  // A slot buffer's read-only mapping, unmapped when the slot and every frame shared from it let go.
  struct Region {
    Region(const uint8_t* bytes, std::size_t size) : bytes(bytes), size(size) {}
    ~Region();
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;
    const uint8_t* const bytes;
    const std::size_t size;
  };
  // What a shared frame holds on to: its slot's mapping, and the call that gives the slot back.
  struct Loan;
  struct Mapping {
    std::shared_ptr<const Region> region;
    uint32_t generation = 0;
  };
  Result<void, VRMFrameRefusal> adopt(Mapping& mapping, uint32_t generation, cmio::UniqueFd buffer);
  // The checked frame's slot mapping (the frame starts at its first byte).
  Result<std::shared_ptr<const Region>, VRMFrameRefusal> frameIn(const VRMFrameNotice& notice, cmio::UniqueFd buffer);

  std::array<Mapping, vrm_frame_channel::kSlotCount> slots_{};
};

}  // namespace kanvel
