#include "vroidhub/VRoidHubCallbackCenter.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace kanvel;

namespace {

struct Outcome {
  std::optional<std::string> url;
  std::optional<VRoidHubError::Kind> failure;
  int calls = 0;
};

VRoidHubCallbackCenter::Continuation recordInto(Outcome& outcome) {
  return [&outcome](Result<std::string, VRoidHubError> callback) {
    if (callback.ok()) outcome.url = callback.value();
    else outcome.failure = callback.error().kind;
    ++outcome.calls;
  };
}

}  // namespace

// Scheme, host and path must each be the redirect's: a link that only contains the route was not
// sent by the service and must not end a waiting login.
TEST(VRoidHubCallbackCenter, RecognisesOnlyItsOwnCallback) {
  struct Case { const char* url; bool accepted; };
  const Case cases[] = {
      {"kanvel://oauth/vroidhub/callback?code=x&state=y", true},
      {"kanvel://oauth/vroidhub/callback", true},
      {"kanvel://oauth/vroidhub/callback#x", true},
      {"kanvel:///oauth/vroidhub/callback?code=x", false},
      {"kanvel://app/prefix/oauth/vroidhub/callback/more", false},
      {"kanvel://oauth/vroidhub/callback/more?code=x", false},
      {"kanvel://evil/oauth/vroidhub/callback?code=x", false},
      {"kanvel://OAUTH/vroidhub/callback?code=x", false},
      {"kanvel://oauth/vroidhub/callback;code=x", false},
      {"kanvel://user:pw@oauth/vroidhub/callback", false},
      {"kanvel://settings?next=oauth/vroidhub/callback", false},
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
  EXPECT_EQ(first.failure, VRoidHubError::Kind::cancelled);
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

// The route of a URL for the log: no credential however it is written, and no second line however
// it is broken.
TEST(VRoidHubCallbackCenter, LoggableURLKeepsOnlyTheRoute) {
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
  for (const Case& c : cases) EXPECT_EQ(loggableURL(c.url), c.logged) << c.url;
}

TEST(VRoidHubCallbackCenter, ACallbackWithoutAWaiterIsLoggedWithoutItsQuery) {
  VRoidHubCallbackCenter center;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(center.handle("kanvel://oauth/vroidhub/callback?code=SECRET&state=s"));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
  EXPECT_NE(log.find("kanvel://oauth/vroidhub/callback"), std::string::npos) << log;
  EXPECT_FALSE(center.isAwaitingBrowserCallback());
}
