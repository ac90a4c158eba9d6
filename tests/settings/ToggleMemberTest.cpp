/*
 * Checks that toggling flips a member's presence in an observable set and hands the listener the
 * whole new set once per call.
 */
#include "settings/ToggleMember.h"

#include <gtest/gtest.h>

#include <string>

namespace kanvel {
namespace {

TEST(ToggleMember, AddsAnAbsentMemberAndTakesOutAPresentOneWithOneNotificationEach) {
  Observable<std::set<std::string>> open(std::set<std::string>{"eyes"});
  std::vector<std::set<std::string>> seen;
  open.signalChanged.connect([&](const std::set<std::string>& value) { seen.push_back(value); });

  toggleMember(open, std::string("jaw"));
  toggleMember(open, std::string("eyes"));
  // The second toggle of this member undoes the first, leaving the set empty.
  toggleMember(open, std::string("jaw"));

  const std::vector<std::set<std::string>> expected = {{"eyes", "jaw"}, {"jaw"}, {}};
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(open.get().empty());
}

}  // namespace
}  // namespace kanvel
