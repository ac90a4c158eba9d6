// Frame buffers used again: what comes back, from where, and what is let go.
#include "video/FrameBufferPool.h"

#include <gtest/gtest.h>

#include <thread>

namespace kanvel {
namespace {

constexpr std::size_t kFrame = 1920 * 1080 * 4;

std::vector<uint8_t> filled(std::size_t bytes) { return std::vector<uint8_t>(bytes, 0x5a); }

TEST(FrameBufferPoolTest, ASharedBufferComesBackWhenItsLastHolderLetsGoOnAnyThread) {
  auto pool = FrameBufferPool::create(4);
  std::vector<uint8_t> buffer = filled(kFrame);
  const uint8_t* memory = buffer.data();
  FrameBytes shared = pool->share(std::move(buffer));
  FrameBytes alsoHeld = shared;
  shared.reset();
  EXPECT_EQ(pool->keptCount(), 0u) << "back while an output still held it";
  std::thread([held = std::move(alsoHeld)]() mutable { held.reset(); }).join();
  ASSERT_EQ(pool->keptCount(), 1u);

  std::vector<uint8_t> next = pool->take(kFrame);
  EXPECT_TRUE(next.empty());
  EXPECT_EQ(next.data(), memory) << "the next frame did not get the same memory";
  EXPECT_EQ(pool->keptCount(), 0u);
}

TEST(FrameBufferPoolTest, TakesOnlyBuffersOfAboutTheSizeAskedForAndKeepsAFew) {
  struct Case {
    const char* name;
    std::size_t kept;
    std::size_t asked;
    bool reused;
  };
  const Case cases[] = {
      {"the same size", kFrame, kFrame, true},
      {"twice the size", kFrame, kFrame / 2, true},
      {"too small for the frame", kFrame / 4, kFrame, false},
      {"eight times the frame", kFrame, kFrame / 8, false},
  };
  for (const Case& c : cases) {
    auto pool = FrameBufferPool::create(2);
    pool->give(filled(c.kept));
    EXPECT_EQ(pool->take(c.asked).capacity() != 0, c.reused) << c.name;
  }
  auto pool = FrameBufferPool::create(2);
  for (int i = 0; i < 5; ++i) pool->give(filled(kFrame));
  EXPECT_EQ(pool->keptCount(), 2u);
  pool->give({});
  EXPECT_EQ(pool->keptCount(), 2u);
}

TEST(FrameBufferPoolTest, ABufferOutlivingItsPoolIsFreedAsUsual) {
  auto pool = FrameBufferPool::create(2);
  FrameBytes shared = pool->share(filled(16));
  pool.reset();
  EXPECT_EQ(shared->size(), 16u);
  shared.reset();  // no pool to return to: freed, and nothing touches the pool
}

}  // namespace
}  // namespace kanvel
