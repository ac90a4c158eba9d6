/*
 * Checks each announced frame against its slot's mapped buffer, then either lends the bytes out
 * where they lie or writes them converted into the caller's rows. Both routes pass through
 * `frameIn`, which adopts a buffer that comes with the notice before comparing generation and
 * size. A slot keeps its mapping between notices, so later frames can name the same buffer by its
 * generation alone. Lent frames share ownership of the mapping, which lets a slot move on to
 * another buffer while they are still being read.
 */
#include "stage/web/VRMFrameSlots.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <libyuv/convert_argb.h>

#include <climits>

namespace kanvel {

namespace channel = vrm_frame_channel;

const char* refusalText(VRMFrameRefusal refusal) {
  switch (refusal) {
    case VRMFrameRefusal::badSlot: return "no such slot";
    case VRMFrameRefusal::badSize: return "bad frame size";
    case VRMFrameRefusal::unknownBuffer: return "no buffer of that generation";
    case VRMFrameRefusal::unsealedBuffer: return "buffer not sealed against shrinking";
    case VRMFrameRefusal::bufferTooSmall: return "frame larger than its buffer";
    case VRMFrameRefusal::mapFailed: return "buffer could not be mapped";
  }
  // Reached only by a value outside the enumeration. Leaving `default` out of the switch lets the
  // compiler warn when a new refusal has no text.
  return "unknown";
}

VRMFrameSlots::~VRMFrameSlots() = default;

VRMFrameSlots::Region::~Region() { ::munmap(const_cast<uint8_t*>(bytes), size); }

Result<void, VRMFrameRefusal> VRMFrameSlots::adopt(Mapping& mapping, uint32_t generation, cmio::UniqueFd buffer) {
  // The slot lets go of its old mapping before the new buffer is checked, so after a refusal it is
  // empty and notices without a buffer get `unknownBuffer` until another one is adopted.
  mapping = Mapping{};
  const int seals = ::fcntl(buffer.get(), F_GET_SEALS);
  // If the file shrank after mapping, reading beyond its new end would raise SIGBUS. A descriptor
  // that cannot report seals counts as unsealed.
  if (seals < 0 || (seals & F_SEAL_SHRINK) == 0) return Result<void, VRMFrameRefusal>::failure(VRMFrameRefusal::unsealedBuffer);
  struct stat info {};
  if (::fstat(buffer.get(), &info) != 0 || info.st_size <= 0 || info.st_size > channel::kMaxFrameBytes) {
    return Result<void, VRMFrameRefusal>::failure(VRMFrameRefusal::mapFailed);
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  // The mapping holds its own reference to the file, so it does not need the descriptor to stay
  // open.
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, buffer.get(), 0);
  if (map == MAP_FAILED) return Result<void, VRMFrameRefusal>::failure(VRMFrameRefusal::mapFailed);
  mapping = Mapping{std::make_shared<const Region>(static_cast<const uint8_t*>(map), size), generation};
  return Result<void, VRMFrameRefusal>::success();
}

Result<std::shared_ptr<const VRMFrameSlots::Region>, VRMFrameRefusal> VRMFrameSlots::frameIn(const VRMFrameNotice& notice,
                                                                                            cmio::UniqueFd buffer) {
  using Answer = Result<std::shared_ptr<const Region>, VRMFrameRefusal>;
  if (notice.slot >= slots_.size()) return Answer::failure(VRMFrameRefusal::badSlot);
  const int64_t bytes = int64_t{notice.width} * notice.height * 4;
  if (notice.width <= 0 || notice.height <= 0 || bytes > channel::kMaxFrameBytes) {
    return Answer::failure(VRMFrameRefusal::badSize);
  }
  Mapping& mapping = slots_[notice.slot];
  if (buffer.valid()) {
    if (auto adopted = adopt(mapping, notice.generation, std::move(buffer)); !adopted) return Answer::failure(adopted.error());
  }
  // With generation 3 mapped, a notice for generation 4 that brings no buffer is refused rather
  // than read from the old memory.
  if (!mapping.region || mapping.generation != notice.generation) {
    return Answer::failure(VRMFrameRefusal::unknownBuffer);
  }
  if (static_cast<std::size_t>(bytes) > mapping.region->size) return Answer::failure(VRMFrameRefusal::bufferTooSmall);
  return Answer::success(mapping.region);
}

struct VRMFrameSlots::Loan {
  Loan(std::shared_ptr<const Region> region, std::function<void()> released)
      : region(std::move(region)), released(std::move(released)) {}
  // The body runs before the members are destroyed, so the region is still mapped during the call.
  ~Loan() {
    if (released) released();
  }
  Loan(const Loan&) = delete;
  Loan& operator=(const Loan&) = delete;
  std::shared_ptr<const Region> region;
  std::function<void()> released;
};

Result<FrameBytes, VRMFrameRefusal> VRMFrameSlots::share(const VRMFrameNotice& notice, cmio::UniqueFd buffer,
                                                         std::function<void()> released) {
  using Answer = Result<FrameBytes, VRMFrameRefusal>;
  auto frame = frameIn(notice, std::move(buffer));
  // A refused frame makes no loan, so `released` is not called for it.
  if (!frame) return Answer::failure(frame.error());
  std::shared_ptr<const Region> region = std::move(frame).value();
  // Must come before the loan is made, since moving `region` into it leaves this pointer null.
  const std::span<const uint8_t> bytes(region->bytes, static_cast<std::size_t>(notice.width) * static_cast<std::size_t>(notice.height) * 4);
  auto loan = std::make_shared<const Loan>(std::move(region), std::move(released));
  return Answer::success(std::make_shared<const FrameMemory>(bytes, std::move(loan)));
}

Result<void, VRMFrameRefusal> VRMFrameSlots::receiveBGRA(const VRMFrameNotice& notice, cmio::UniqueFd buffer,
                                                         uint8_t* into, std::size_t bytesPerRow) {
  using Answer = Result<void, VRMFrameRefusal>;
  auto frame = frameIn(notice, std::move(buffer));
  if (!frame) return Answer::failure(frame.error());
  // libyuv takes its strides as int, hence the upper bound. A refusal here comes after `frameIn`,
  // so a newly adopted buffer stays in the slot.
  if (bytesPerRow < static_cast<std::size_t>(notice.width) * 4 || bytesPerRow > static_cast<std::size_t>(INT32_MAX)) {
    return Answer::failure(VRMFrameRefusal::badSize);
  }
  // libyuv names formats by the little-endian word: its ABGR is RGBA in memory, its ARGB BGRA.
  libyuv::ABGRToARGB(frame.value()->bytes, notice.width * 4, into, static_cast<int>(bytesPerRow), notice.width, notice.height);
  return Answer::success();
}

}  // namespace kanvel
