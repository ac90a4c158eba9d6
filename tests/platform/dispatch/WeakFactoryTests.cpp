#include "platform/dispatch/WeakFactory.h"

#include <gtest/gtest.h>

namespace kanvel {
namespace {

struct Target {
  int value = 7;
  WeakFactory<Target> weakFactory{this};
};

TEST(WeakFactory, ReferencesReadNullOnceTheTargetIsGone) {
  WeakRef<Target> reference;
  {
    Target target;
    reference = target.weakFactory.weak();
    ASSERT_NE(reference.get(), nullptr);
    EXPECT_EQ(reference->value, 7);
  }
  EXPECT_EQ(reference.get(), nullptr);
  EXPECT_FALSE(reference);
}

TEST(WeakFactory, InvalidateDropsEarlierReferencesOnly) {
  Target target;
  auto before = target.weakFactory.weak();
  target.weakFactory.invalidate();
  auto after = target.weakFactory.weak();
  EXPECT_EQ(before.get(), nullptr);
  EXPECT_EQ(after.get(), &target);
}

}  // namespace
}  // namespace kanvel
