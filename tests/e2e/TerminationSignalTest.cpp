/*
 * Runs the application against a mock VTube Studio server, signals it once it has asked to
 * authenticate, then checks the exit status, the close code the server recorded and the settings
 * file on disk. Both signals get a new server, home folder and process, so nothing carries over
 * between them. The server has to exist before the configuration is written, because its port goes
 * into that file.
 */
#include "KanvelProcess.h"
#include "outputs/vts/MockVTSServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kanvel::testing;
using kanvel::vts::testing::MockVTSServer;
using kanvel::vts::testing::pumpUntil;
using namespace std::chrono_literals;

// SIGTERM (a session manager, systemd, kill) and SIGINT (Ctrl+C in a terminal) end the application
// the way Quit does: status 0, the VTube Studio connection closed with a close frame rather than
// dropped, and the settings file left whole.
TEST(TerminationSignal, EndsTheApplicationLikeQuit) {
  for (const int number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(number == SIGTERM ? "SIGTERM" : "SIGINT");
    MockVTSServer vts;
    TempDir home;
    writeConfiguration(home.path(), nlohmann::json{{"onboarding.acceptedPrivateAPI", true},
                                                   {"app.useMode", "faceLink"},
                                                   {"output.protocol", "vts"},
                                                   {"vts.host", "127.0.0.1"},
                                                   {"vts.port", vts.port()},
                                                   {"vts.preferConnected", true},
                                                   {"camera.selectedDeviceID", "sample-clip"}}
                                        .dump());
    KanvelProcess kanvel(home.path());
    ASSERT_TRUE(kanvel.started());
    auto authenticated = [&] { return !vts.requests("AuthenticationRequest").empty(); };
    // A signal sent earlier could end a process that has no connection yet, and there would be no
    // close frame to check.
    ASSERT_TRUE(pumpUntil(authenticated, 60)) << kanvel.log();

    kanvel.signal(number);
    EXPECT_EQ(kanvel.waitForExit(30s), 0) << kanvel.log();
    ASSERT_TRUE(pumpUntil([&] { return !vts.closes().empty(); }, 10));
    EXPECT_EQ(vts.closes().front()["code"], 1001) << "1006 means the socket was dropped without a close frame";

    std::ifstream stored(home / "config" / "kanvel" / "com.tessaforge.kanvel.json");
    // With exceptions off, a missing or truncated file parses to a discarded value, which the
    // is_object check turns into a test failure.
    const auto settings = nlohmann::json::parse(stored, nullptr, false);
    ASSERT_TRUE(settings.is_object());
    EXPECT_EQ(settings.value("vts.preferConnected", false), true) << "ending is not the user's disconnect";
  }
}
