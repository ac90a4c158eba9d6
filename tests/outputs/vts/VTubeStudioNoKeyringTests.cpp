// The client with no Secret Service on the session bus (the test points the bus nowhere), against
// the mock VTube Studio on loopback: authentication and injection work, the token cannot be kept,
// and the status says so and why instead of the log alone.
#include "outputs/vts/VTubeStudioClient.h"

#include "MockVTSServer.h"
#include "platform/defaults/DefaultsDomain.h"
#include "platform/time/FakeClock.h"
#include "settings/KeychainSecretStore.h"
#include "settings/L10n.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kanvel::vts {
namespace {

using testing::MockVTSServer;
using testing::pumpUntil;
using Kind = VTubeStudioClient::Status::Kind;

TEST(VTubeStudioClientWithoutSecretService, TheStatusSaysTheTokenWasNotKeptAndWhyInBothLanguages) {
  MockVTSServer server;
  kanvel::testing::TempDir dir;
  platform::DefaultsDomain defaults{"com.tessaforge.kanvel", dir.path()};
  defaults.setInteger("vts.port", server.port());
  time::FakeClock clock;
  std::vector<std::string> notes;
  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    L10n::setOverrideLocale(language);
    VTubeStudioClient client(defaults, KeychainSecretStore(), clock);
    std::vector<Kind> kinds;
    client.signalStatusChanged().connect([&](const VTubeStudioClient::Status& s) { kinds.push_back(s.kind); });
    const std::string note =
        L10n::t("vts.status.token_not_stored", L10n::t("vts.token.reason.no_secret_service"));
    client.connect();
    ASSERT_TRUE(pumpUntil([&] { return client.status().kind == Kind::authenticated && !client.status().tokenNote.empty(); }))
        << client.status().message;
    EXPECT_EQ(client.status().tokenNote, note);
    EXPECT_NE(client.status().details().find(note), std::string::npos);
    // Every connection asks for permission again: nothing was kept, in the keychain or elsewhere.
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), Kind::waitingForPermission), kinds.end());
    EXPECT_FALSE(defaults.contains(client.tokenKey()));
    notes.push_back(note);

    // Injection goes on with the token the connection holds.
    TrackingSnapshot face;
    face.trackedFaceCount = 1;
    face.angleYaw = 10;
    client.sendTracking(face, false);
    clock.advance(time::Seconds(1.0 / 60));
    ASSERT_TRUE(pumpUntil([&] { return !server.requests("InjectParameterDataRequest").empty(); }));
    client.disconnect();
  }
  L10n::setOverrideLocale(std::nullopt);
  EXPECT_NE(notes[0], notes[1]) << "the note is not in Japanese";
}

}  // namespace
}  // namespace kanvel::vts
