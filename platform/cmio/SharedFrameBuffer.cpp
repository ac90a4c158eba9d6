#include "platform/cmio/SharedFrameBuffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace kanvel::cmio {

std::unique_ptr<SharedFrameBuffer> SharedFrameBuffer::create(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  const size_t size = static_cast<size_t>(width) * 4 * static_cast<size_t>(height);
  UniqueFd fd(::memfd_create("kanvel-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!fd.valid() || ::ftruncate(fd.get(), static_cast<off_t>(size)) != 0) return nullptr;
  // A peer that maps the buffer must never see it shrink under its mapping (SIGBUS).
  ::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (data == MAP_FAILED) return nullptr;
  return std::unique_ptr<SharedFrameBuffer>(
      new SharedFrameBuffer(std::move(fd), static_cast<uint8_t*>(data), width, height));
}

std::unique_ptr<SharedFrameBuffer> SharedFrameBuffer::map(UniqueFd fd, int width, int height, bool writable) {
  if (!fd.valid() || width <= 0 || height <= 0) return nullptr;
  const size_t size = static_cast<size_t>(width) * 4 * static_cast<size_t>(height);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<size_t>(info.st_size) < size) {
    return nullptr;
  }
  // Without a shrink seal the creator could truncate the memory while it is mapped here.
  const int seals = ::fcntl(fd.get(), F_GET_SEALS);
  if (seals < 0 || (seals & F_SEAL_SHRINK) == 0) return nullptr;
  const int protection = PROT_READ | (writable ? PROT_WRITE : 0);
  void* data = ::mmap(nullptr, size, protection, MAP_SHARED, fd.get(), 0);
  if (data == MAP_FAILED) return nullptr;
  return std::unique_ptr<SharedFrameBuffer>(
      new SharedFrameBuffer(std::move(fd), static_cast<uint8_t*>(data), width, height));
}

SharedFrameBuffer::~SharedFrameBuffer() { ::munmap(data_, size()); }

}  // namespace kanvel::cmio
