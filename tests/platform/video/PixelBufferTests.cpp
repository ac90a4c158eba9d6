/*
 * Checks the format codes, plane geometry, lock counting and memory reuse of pixel buffers. Plane
 * addresses are available only between lock and unlock, so the pool test takes a PixelBufferLock
 * before it compares them. An unsupported format or an empty size gives a null result from create.
 */
#include "platform/video/PixelBuffer.h"

#include <gtest/gtest.h>

namespace kanvel::platform {
namespace {

TEST(PixelBufferTests, FourCharCodesAreBigEndFirst) {
  // The first character takes the top byte: '4', '2', '0', 'f' are 0x34, 0x32, 0x30, 0x66.
  EXPECT_EQ(kPixelFormat420f, 0x34323066u);
  EXPECT_EQ(kPixelFormat420v, 0x34323076u);
  EXPECT_EQ(kPixelFormatBGRA, 0x42475241u);
  EXPECT_EQ(fourCharCodeString(kPixelFormat420f), "420f");
  // The two Y'CbCr codes differ only in one bit, which format checks of the trackers rely on.
  EXPECT_EQ(kPixelFormat420f ^ kPixelFormat420v, 0x10u);
}

TEST(PixelBufferTests, PlanesFollowTheFormat) {
  struct Case {
    uint32_t format;
    int width, height;
    size_t planes;
    int chromaWidth, chromaHeight;
  };
  // Chroma sides round up, so 7 × 5 luma samples need 4 × 3 pairs. With a single plane, asking for
  // plane 1 gives 0 × 0.
  const Case cases[] = {
      {kPixelFormat420f, 1280, 720, 2, 640, 360},
      {kPixelFormat420v, 7, 5, 2, 4, 3},
      {kPixelFormatBGRA, 3, 2, 1, 0, 0},
  };
  for (const auto& c : cases) {
    auto buffer = PixelBuffer::create(c.format, c.width, c.height);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->planeCount(), c.planes);
    EXPECT_EQ(buffer->widthOfPlane(0), c.width);
    EXPECT_EQ(buffer->widthOfPlane(1), c.chromaWidth);
    EXPECT_EQ(buffer->heightOfPlane(1), c.chromaHeight);
    EXPECT_GE(buffer->bytesPerRowOfPlane(0), static_cast<size_t>(c.width) * (c.planes == 1 ? 4 : 1));
  }
  EXPECT_FALSE(PixelBuffer::create(fourCharCode("2vuy"), 4, 4));
  EXPECT_FALSE(PixelBuffer::create(kPixelFormatBGRA, 0, 4));
}

TEST(PixelBufferTests, MemoryIsReachableOnlyWhileLocked) {
  auto buffer = PixelBuffer::create(kPixelFormat420f, 4, 4);
  EXPECT_EQ(buffer->baseAddressOfPlane(0), nullptr);
  buffer->lock(PixelBuffer::LockMode::readOnly);
  buffer->lock();
  EXPECT_NE(buffer->baseAddressOfPlane(1), nullptr);
  EXPECT_EQ(buffer->baseAddressOfPlane(2), nullptr);
  EXPECT_TRUE(buffer->unlock());
  EXPECT_NE(buffer->baseAddressOfPlane(0), nullptr) << "locks nest";
  EXPECT_TRUE(buffer->unlock(PixelBuffer::LockMode::readOnly));
  EXPECT_EQ(buffer->baseAddressOfPlane(0), nullptr);
  EXPECT_FALSE(buffer->unlock()) << "an unbalanced unlock must not leave the count negative";
  // Had the failed unlock taken the count to -1, this lock would bring it to 0 and the buffer
  // would count as unlocked.
  buffer->lock();
  EXPECT_TRUE(buffer->isLocked());
}

TEST(PixelBufferTests, PoolReusesReleasedMemoryAndOutlivesNoBuffer) {
  auto pool = PixelBufferPool::create(kPixelFormatBGRA, 64, 32, 2);
  ASSERT_TRUE(pool);
  const uint8_t* first = nullptr;
  {
    auto buffer = pool->makeBuffer();
    // Declared after the buffer and so destroyed before it: the memory is unlocked by the time it
    // returns to the pool.
    PixelBufferLock lock(*buffer, PixelBuffer::LockMode::readWrite);
    first = buffer->baseAddressOfPlane(0);
  }
  EXPECT_EQ(pool->idleCount(), 1u);
  auto again = pool->makeBuffer();
  {
    PixelBufferLock lock(*again, PixelBuffer::LockMode::readOnly);
    EXPECT_EQ(again->baseAddressOfPlane(0), first);
  }
  EXPECT_EQ(pool->idleCount(), 0u);

  std::vector<std::shared_ptr<PixelBuffer>> burst;
  for (int i = 0; i < 5; ++i) burst.push_back(pool->makeBuffer());
  // The idle buffer is held by again, so these five are in use together; on release two stay with
  // the pool and three are dropped.
  burst.clear();
  EXPECT_EQ(pool->idleCount(), 2u) << "the pool keeps only its minimum";

  // A buffer may outlive its pool (a frame still held by a consumer after a reconfiguration).
  pool.reset();
  again.reset();
}

}  // namespace
}  // namespace kanvel::platform
