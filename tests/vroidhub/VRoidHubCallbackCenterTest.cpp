#include "vroidhub/VRoidHubCallbackCenter.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace kanvel;

namespace {

struct Outcome {
  std::optional<std::string> url;
  std::optional<VRoidHubCallbackFailure> failure;
  int calls = 0;
};

VRoidHubCallbackCenter::Continuation recordInto(Outcome& outcome) {
  return [&outcome](std::optional<std::string> url, std::optional<VRoidHubCallbackFailure> failure) {
    outcome.url = std::move(url);
    outcome.failure = failure;
    ++outcome.calls;
  };
}

}  // namespace

TEST(VRoidHubCallbackCenter, RecognisesOnlyItsOwnCallback) {
  struct Case { const char* url; bool accepted; };
  const Case cases[] = {
      {"kanvel://oauth/vroidhub/callback?code=x&state=y", true},
      {"kanvel:///oauth/vroidhub/callback?code=x", true},
      {"kanvel://app/prefix/oauth/vroidhub/callback/more", true},
      {"kanvel://settings", false},
      {"https://example.invalid/oauth/vroidhub/callback", false},
      {"KANVEL://oauth/vroidhub/callback", false},
      {"oauth/vroidhub/callback", false},
      {"", false},
  };
  for (const Case& c : cases) {
    VRoidHubCallbackCenter center;
    Outcome outcome;
    center.beginAwaiting("s", recordInto(outcome));
    EXPECT_EQ(center.handle(c.url), c.accepted) << c.url;
    EXPECT_EQ(center.isAwaitingBrowserCallback(), !c.accepted) << c.url;
    if (c.accepted) {
      EXPECT_EQ(outcome.url, std::optional<std::string>(c.url));
    }
  }
}

TEST(VRoidHubCallbackCenter, ResumesEachLoginExactlyOnce) {
  VRoidHubCallbackCenter center;
  int raised = 0;
  center.bringApplicationForward = [&] { ++raised; };
  Outcome first, second;
  center.beginAwaiting("a", recordInto(first));
  center.beginAwaiting("b", recordInto(second));
  EXPECT_EQ(first.failure, VRoidHubCallbackFailure::cancelled);
  EXPECT_EQ(center.expectedState(), "b");

  EXPECT_TRUE(center.handle("kanvel://oauth/vroidhub/callback?code=1"));
  EXPECT_TRUE(center.handle("kanvel://oauth/vroidhub/callback?code=2"));  // no waiter any more
  EXPECT_EQ(second.calls, 1);
  EXPECT_EQ(second.url, "kanvel://oauth/vroidhub/callback?code=1");
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(raised, 2);
  EXPECT_FALSE(center.expectedState().has_value());

  center.cancelAwaiting();  // idle: fails nobody
  EXPECT_EQ(second.calls, 1);
}

// A hand-off URL reaches the log as its route only: no credential however it is written, and no
// second line however it is broken.
TEST(VRoidHubCallbackCenter, LogsOnlyTheRouteOfAHandOffURL) {
  struct Case { const char* url; const char* logged; };
  const Case cases[] = {
      {"kanvel://oauth/vroidhub/callback?code=SECRET&state=s", "kanvel://oauth/vroidhub/callback"},
      {"kanvel://oauth/vroidhub/callback;code=SECRET", "kanvel://oauth/vroidhub/callback"},
      {"kanvel://oauth/vroidhub/callback%3Fcode=SECRET", "kanvel://oauth/vroidhub/callback"},
      {"kanvel://oauth/vroidhub/callback%3fcode=SECRET", "kanvel://oauth/vroidhub/callback"},
      {"kanvel://oauth/vroidhub/callback&code=SECRET", "kanvel://oauth/vroidhub/callback"},
      {"kanvel://oauth/vroidhub/callback/code=SECRET", "kanvel://oauth/vroidhub/callback/code"},
      {"kanvel://user:SECRET@oauth/vroidhub/callback", "kanvel://oauth/vroidhub/callback"},
      {"kanvel://app;code=SECRET/oauth/vroidhub/callback", "kanvel://app/oauth/vroidhub/callback"},
      {"kanvel:user:SECRET@oauth/vroidhub/callback", "kanvel:oauth/vroidhub/callback"},
      {"kanvel://oauth/vroidhub/callback\nkanvel[error] forged", "kanvel://oauth/vroidhub/callback\\x0akanvel[error] forged"},
      {"kanvel://oauth/vroidhub/callback/\x1b[2J", "kanvel://oauth/vroidhub/callback/\\x1b[2J"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loggableURL(c.url), c.logged) << c.url;
    VRoidHubCallbackCenter center;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(center.handle(c.url)) << c.url;
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  }
}
