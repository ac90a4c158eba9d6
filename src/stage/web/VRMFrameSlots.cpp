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
  return "unknown";
}

VRMFrameSlots::~VRMFrameSlots() {
  for (Mapping& mapping : slots_) unmap(mapping);
}

void VRMFrameSlots::unmap(Mapping& mapping) {
  if (mapping.bytes != nullptr) ::munmap(const_cast<uint8_t*>(mapping.bytes), mapping.size);
  mapping = Mapping{};
}

Result<void, VRMFrameRefusal> VRMFrameSlots::adopt(Mapping& mapping, uint32_t generation, cmio::UniqueFd buffer) {
  unmap(mapping);
  const int seals = ::fcntl(buffer.get(), F_GET_SEALS);
  if (seals < 0 || (seals & F_SEAL_SHRINK) == 0) return Result<void, VRMFrameRefusal>::failure(VRMFrameRefusal::unsealedBuffer);
  struct stat info {};
  if (::fstat(buffer.get(), &info) != 0 || info.st_size <= 0 || info.st_size > channel::kMaxFrameBytes) {
    return Result<void, VRMFrameRefusal>::failure(VRMFrameRefusal::mapFailed);
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, buffer.get(), 0);
  if (map == MAP_FAILED) return Result<void, VRMFrameRefusal>::failure(VRMFrameRefusal::mapFailed);
  mapping = Mapping{static_cast<const uint8_t*>(map), size, generation};
  return Result<void, VRMFrameRefusal>::success();
}

Result<const uint8_t*, VRMFrameRefusal> VRMFrameSlots::frameIn(const VRMFrameNotice& notice, cmio::UniqueFd buffer) {
  using Answer = Result<const uint8_t*, VRMFrameRefusal>;
  if (notice.slot >= slots_.size()) return Answer::failure(VRMFrameRefusal::badSlot);
  const int64_t bytes = int64_t{notice.width} * notice.height * 4;
  if (notice.width <= 0 || notice.height <= 0 || bytes > channel::kMaxFrameBytes) {
    return Answer::failure(VRMFrameRefusal::badSize);
  }
  Mapping& mapping = slots_[notice.slot];
  if (buffer.valid()) {
    if (auto adopted = adopt(mapping, notice.generation, std::move(buffer)); !adopted) return Answer::failure(adopted.error());
  }
  if (mapping.bytes == nullptr || mapping.generation != notice.generation) {
    return Answer::failure(VRMFrameRefusal::unknownBuffer);
  }
  if (static_cast<std::size_t>(bytes) > mapping.size) return Answer::failure(VRMFrameRefusal::bufferTooSmall);
  return Answer::success(mapping.bytes);
}

Result<std::vector<uint8_t>, VRMFrameRefusal> VRMFrameSlots::receive(const VRMFrameNotice& notice,
                                                                    cmio::UniqueFd buffer, std::vector<uint8_t> into) {
  using Answer = Result<std::vector<uint8_t>, VRMFrameRefusal>;
  auto frame = frameIn(notice, std::move(buffer));
  if (!frame) return Answer::failure(frame.error());
  const uint8_t* bytes = frame.value();
  into.assign(bytes, bytes + static_cast<std::size_t>(notice.width) * static_cast<std::size_t>(notice.height) * 4);
  return Answer::success(std::move(into));
}

Result<void, VRMFrameRefusal> VRMFrameSlots::receiveBGRA(const VRMFrameNotice& notice, cmio::UniqueFd buffer,
                                                         uint8_t* into, std::size_t bytesPerRow) {
  using Answer = Result<void, VRMFrameRefusal>;
  auto frame = frameIn(notice, std::move(buffer));
  if (!frame) return Answer::failure(frame.error());
  if (bytesPerRow < static_cast<std::size_t>(notice.width) * 4 || bytesPerRow > static_cast<std::size_t>(INT32_MAX)) {
    return Answer::failure(VRMFrameRefusal::badSize);
  }
  // libyuv names formats by the little-endian word: its ABGR is RGBA in memory, its ARGB BGRA.
  libyuv::ABGRToARGB(frame.value(), notice.width * 4, into, static_cast<int>(bytesPerRow), notice.width, notice.height);
  return Answer::success();
}

}  // namespace kanvel
