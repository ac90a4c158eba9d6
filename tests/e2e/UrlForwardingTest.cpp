#include "KanvelProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace kanvel::testing;
using namespace std::chrono_literals;

// A second launch with a "kanvel:" URL hands it to the running instance, which passes it to the
// VRoid Hub callback centre once; the authorization code in its query never reaches the log.
TEST(UrlForwarding, ASecondLaunchHandsItsURLToTheRunningInstance) {
  TempDir home;
  writeConfiguration(home.path(), R"({"onboarding.acceptedPrivateAPI": true, "app.useMode": "faceLink", "output.protocol": "vmc"})");
  KanvelProcess first(home.path());
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.waitForLog("update controller started", 30s)) << first.log();

  KanvelProcess second(home.path(), {"kanvel://oauth/vroidhub/callback?code=secret-code&state=y"});
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.waitForExit(30s), 0) << second.log();

  const std::string expected = "VRoid Hub callback with no waiter: kanvel://oauth/vroidhub/callback";
  ASSERT_TRUE(first.waitForLog(expected, 30s)) << first.log();
  EXPECT_EQ(countOf(first.log(), expected), 1u) << first.log();
  EXPECT_EQ(first.log().find("secret-code"), std::string::npos);
  EXPECT_EQ(second.log().find("secret-code"), std::string::npos);
}

// The application's quit action closes what is open the way closing it by hand would, and the
// process ends with status 0 (menus are not rebuilt while the application shuts down).
TEST(ApplicationQuit, TheQuitActionEndsTheProcessCleanly) {
  TempDir home;
  writeConfiguration(home.path(), R"({"onboarding.acceptedPrivateAPI": true, "app.useMode": "faceLink", "output.protocol": "vmc", "camera.selectedDeviceID": "sample-clip"})");
  KanvelProcess kanvel(home.path());
  ASSERT_TRUE(kanvel.started());
  ASSERT_TRUE(kanvel.waitForLog("update controller started", 30s)) << kanvel.log();
  const int called = std::system(
      "gdbus call --session --dest com.tessaforge.kanvel --object-path /com/tessaforge/kanvel "
      "--method org.gtk.Actions.Activate quit '[]' '{}' >/dev/null");
  ASSERT_EQ(called, 0);
  EXPECT_EQ(kanvel.waitForExit(30s), 0) << kanvel.log();
}
