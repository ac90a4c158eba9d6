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

// A second launch while the running instance holds the application's name but answers nothing (it is
// stopped here; one still busy quitting looks the same to the bus) cannot register: it says so on
// standard error and in a window, well before the bus's own 25 s, and fails when the window is
// closed, rather than ending with status 0 and nothing shown.
TEST(SecondLaunch, OneThatCannotRegisterSaysSoInAWindowAndFails) {
  TempDir home;
  writeConfiguration(home.path(), R"({"onboarding.acceptedPrivateAPI": true, "app.useMode": "faceLink", "output.protocol": "vmc", "camera.selectedDeviceID": "sample-clip"})");
  KanvelProcess first(home.path());
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.waitForLog("update controller started", 30s)) << first.log();
  first.signal(SIGSTOP);
  const auto launched = std::chrono::steady_clock::now();
  KanvelProcess second(home.path());
  ASSERT_TRUE(second.started());
  const bool shown = second.waitForLog("the reason the start ended is shown in a window", 60s);
  const auto waited = std::chrono::steady_clock::now() - launched;
  EXPECT_TRUE(shown) << second.log();
  EXPECT_LT(waited, 20s) << "the bus's own timeout is 25 s";
  EXPECT_NE(second.log().find("kanvel did not start: another kanvel is running but does not answer"), std::string::npos)
      << second.log();
  EXPECT_EQ(second.log().find("Failed to register"), std::string::npos) << second.log();
  // Still there until it is closed; the session ending closes it as its button does.
  EXPECT_EQ(second.waitForExit(1s), -1) << second.log();
  second.signal(SIGTERM);
  const int status = second.waitForExit(30s);
  first.signal(SIGCONT);
  EXPECT_EQ(status, EXIT_FAILURE) << second.log();
  // The first, answering again, ends as it always does.
  first.signal(SIGTERM);
  EXPECT_EQ(first.waitForExit(30s), 0) << first.log();
}
