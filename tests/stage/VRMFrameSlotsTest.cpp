// The view's side of the shared-memory frame channel, against real memfds: what a web process may
// hand over and what it may not.
#include "stage/web/VRMFrameSlots.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

namespace kanvel {
namespace {

constexpr int kSealed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

// A memfd holding `content`, sealed with `seals`.
cmio::UniqueFd bufferOf(const std::vector<uint8_t>& content, int seals = kSealed) {
  const std::size_t bytes = content.size();
  cmio::UniqueFd fd(::memfd_create("frame-test", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  EXPECT_TRUE(fd.valid());
  EXPECT_EQ(::ftruncate(fd.get(), static_cast<off_t>(bytes)), 0);
  EXPECT_EQ(::pwrite(fd.get(), content.data(), bytes, 0), static_cast<ssize_t>(bytes));
  if (seals != 0) {
    EXPECT_EQ(::fcntl(fd.get(), F_ADD_SEALS, seals), 0);
  }
  return fd;
}

// A memfd of `bytes` filled with `fill`, sealed with `seals`.
cmio::UniqueFd buffer(std::size_t bytes, uint8_t fill, int seals = kSealed) {
  return bufferOf(std::vector<uint8_t>(bytes, fill), seals);
}

std::vector<uint8_t> bytesOf(const FrameBytes& frame) { return {frame->data(), frame->data() + frame->size()}; }

TEST(VRMFrameSlotsTest, SharesTheFrameWhereItLiesAndKeepsTheMappingForLaterFrames) {
  VRMFrameSlots slots;
  auto first = slots.share({1, 1, 4, 2}, buffer(4 * 2 * 4, 0x5a), [] {});
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(bytesOf(first.value()), std::vector<uint8_t>(32, 0x5a));
  // Later frames of the same generation come without the fd, from the same memory.
  auto second = slots.share({1, 1, 4, 2}, cmio::UniqueFd(), [] {});
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value()->data(), first.value()->data());
  // A smaller frame in the same buffer gives exactly its own bytes.
  auto smaller = slots.share({1, 1, 2, 2}, cmio::UniqueFd(), [] {});
  ASSERT_TRUE(smaller.ok());
  EXPECT_EQ(smaller.value()->size(), 16u);
}

// The page may write into a slot again only once nobody reads it: the release comes when the last
// holder lets go, not before, and once. A frame still held outlives its slot's next buffer.
TEST(VRMFrameSlotsTest, ASharedFrameIsGivenBackWhenItsLastHolderLetsGoAndOutlivesItsSlotsNextBuffer) {
  VRMFrameSlots slots;
  int firstReleased = 0;
  int nextReleased = 0;
  FrameBytes held = slots.share({0, 1, 2, 2}, buffer(16, 1), [&] { ++firstReleased; }).value();
  FrameBytes alsoHeld = held;
  auto next = slots.share({0, 2, 2, 2}, buffer(16, 2), [&] { ++nextReleased; });  // the slot's next buffer
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(bytesOf(next.value()), std::vector<uint8_t>(16, 2));
  held.reset();
  EXPECT_EQ(firstReleased, 0) << "given back while still held";
  EXPECT_EQ(bytesOf(alsoHeld), std::vector<uint8_t>(16, 1)) << "the old buffer's frame no longer reads as it was written";
  alsoHeld.reset();
  EXPECT_EQ(firstReleased, 1);
  next = slots.share({0, 2, 2, 2}, cmio::UniqueFd(), [] {});
  EXPECT_EQ(nextReleased, 1);
  auto stale = slots.share({0, 1, 2, 2}, cmio::UniqueFd(), [] { ADD_FAILURE() << "a refused frame was released"; });
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.error(), VRMFrameRefusal::unknownBuffer);
}

TEST(VRMFrameSlotsTest, RefusesWhatCouldReadPastTheBufferOrIsNoSharedMemoryAtAll) {
  char fileName[] = "/tmp/frame-slots-XXXXXX";
  cmio::UniqueFd regularFile(::mkstemp(fileName));
  ASSERT_TRUE(regularFile.valid());
  ::unlink(fileName);
  ASSERT_EQ(::ftruncate(regularFile.get(), 64), 0);

  struct Case {
    const char* name;
    VRMFrameNotice notice;
    std::function<cmio::UniqueFd()> fd;
    VRMFrameRefusal expected;
  };
  const std::vector<Case> cases = {
      {"slot past the last", {3, 1, 2, 2}, [] { return buffer(16, 0); }, VRMFrameRefusal::badSlot},
      {"zero width", {0, 1, 0, 2}, [] { return buffer(16, 0); }, VRMFrameRefusal::badSize},
      {"negative height", {0, 1, 2, -2}, [] { return buffer(16, 0); }, VRMFrameRefusal::badSize},
      {"larger than any frame", {0, 1, 8192, 8192}, [] { return buffer(16, 0); }, VRMFrameRefusal::badSize},
      {"no buffer ever handed over", {0, 1, 2, 2}, [] { return cmio::UniqueFd(); }, VRMFrameRefusal::unknownBuffer},
      // Without the shrink seal the page could truncate the memfd under the mapping and the view
      // would fault reading it.
      {"buffer that may still shrink", {0, 1, 2, 2}, [] { return buffer(16, 0, F_SEAL_GROW); },
       VRMFrameRefusal::unsealedBuffer},
      {"frame larger than its buffer", {0, 1, 4, 4}, [] { return buffer(16, 0); }, VRMFrameRefusal::bufferTooSmall},
      {"a regular file", {0, 1, 2, 2}, [&] { return cmio::UniqueFd(::dup(regularFile.get())); },
       VRMFrameRefusal::unsealedBuffer},
  };
  for (const Case& c : cases) {
    VRMFrameSlots slots;
    auto answer = slots.share(c.notice, c.fd(), [] { ADD_FAILURE() << "a refused frame was released"; });
    ASSERT_FALSE(answer.ok()) << c.name;
    EXPECT_EQ(answer.error(), c.expected) << c.name;
    // The view's route checks the same before it writes a byte.
    std::vector<uint8_t> untouched(64, 0xee);
    VRMFrameSlots viewSlots;
    auto converted = viewSlots.receiveBGRA(c.notice, c.fd(), untouched.data(), 4 * static_cast<std::size_t>(std::max(c.notice.width, 1)));
    ASSERT_FALSE(converted.ok()) << c.name;
    EXPECT_EQ(converted.error(), c.expected) << c.name;
    EXPECT_EQ(untouched, std::vector<uint8_t>(64, 0xee)) << c.name;
  }
}

// Wide enough for the vector code's whole blocks and an odd remainder, in rows padded as the
// texture memory pads them.
TEST(VRMFrameSlotsTest, TheViewsPictureComesOutAsBGRAInPaddedRowsWithNothingElseWritten) {
  constexpr int w = 37, h = 3;
  constexpr std::size_t stride = w * 4 + 12;
  std::vector<uint8_t> rgba;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) rgba.insert(rgba.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(100 + y), 200, static_cast<uint8_t>(255 - x)});
  VRMFrameSlots slots;
  std::vector<uint8_t> bgra(stride * h, 0xee);
  ASSERT_TRUE(slots.receiveBGRA({0, 1, w, h}, bufferOf(rgba), bgra.data(), stride).ok());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = bgra.data() + y * stride + 4 * x;
      EXPECT_EQ((std::vector<uint8_t>(p, p + 4)), (std::vector<uint8_t>{200, static_cast<uint8_t>(100 + y), static_cast<uint8_t>(x), static_cast<uint8_t>(255 - x)}))
          << x << "," << y;
    }
    for (std::size_t pad = w * 4; pad < stride; ++pad) EXPECT_EQ(bgra[y * stride + pad], 0xee) << "row " << y;
  }
  // Rows narrower than the frame are refused, and nothing is written.
  std::vector<uint8_t> narrow(stride * h, 0xee);
  auto refused = slots.receiveBGRA({0, 1, w, h}, cmio::UniqueFd(), narrow.data(), w * 4 - 4);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), VRMFrameRefusal::badSize);
  EXPECT_EQ(narrow, std::vector<uint8_t>(stride * h, 0xee));
}

TEST(VRMFrameSlotsTest, ARefusedBufferLeavesTheSlotEmpty) {
  VRMFrameSlots slots;
  ASSERT_TRUE(slots.share({2, 1, 2, 2}, buffer(16, 7), [] {}).ok());
  ASSERT_FALSE(slots.share({2, 2, 2, 2}, buffer(16, 7, 0), [] {}).ok());
  auto old = slots.share({2, 1, 2, 2}, cmio::UniqueFd(), [] {});
  ASSERT_FALSE(old.ok());
  EXPECT_EQ(old.error(), VRMFrameRefusal::unknownBuffer);
}

}  // namespace
}  // namespace kanvel
