// The client against gnome-keyring's real prompts (under scripts/with-keyring and a display): the
// test dismisses every prompt with Escape, as a user does, while VTube Studio (a libsoup server on
// loopback) grants a token and goes away and comes back.
#include "outputs/vts/VTubeStudioClient.h"

#include "MockVTSServer.h"
#include "SoupVTubeStudio.h"
#include "platform/defaults/DefaultsDomain.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/LockedKeyring.h"
#include "platform/time/FakeClock.h"
#include "settings/KeychainSecretStore.h"
#include "settings/L10n.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace kanvel::vts {
namespace {

using testing::pumpFor;
using testing::pumpUntil;
using testing::SoupVTubeStudio;
using Kind = VTubeStudioClient::Status::Kind;
namespace keychain = platform::keychain;

// The user's Secret Service, with the calls that can raise a prompt counted.
class CountingKeychain final : public keychain::GenericPasswordStore {
 public:
  int loads = 0;
  int saves = 0;
  void loadAsync(std::string_view s, std::string_view a, LoadDone done) override {
    ++loads;
    inner_.loadAsync(s, a, std::move(done));
  }
  void saveAsync(std::string_view s, std::string_view a, std::string_view secret, WriteDone done) override {
    ++saves;
    inner_.saveAsync(s, a, secret, std::move(done));
  }
  void removeAsync(std::string_view s, std::string_view a, WriteDone done) override { inner_.removeAsync(s, a, std::move(done)); }
  keychain::LoadResult load(std::string_view s, std::string_view a) override { return inner_.load(s, a); }
  keychain::WriteResult save(std::string_view s, std::string_view a, std::string_view secret) override {
    return inner_.save(s, a, secret);
  }
  keychain::WriteResult remove(std::string_view s, std::string_view a) override { return inner_.remove(s, a); }

 private:
  keychain::GenericPasswordStore& inner_ = keychain::systemKeychain();
};

// Presses Escape on the display now and then while it lives: a prompt takes a moment to come up,
// and an Escape before it does goes nowhere.
class PromptDismisser {
 public:
  PromptDismisser() {
    source_ = g_timeout_add(300, +[](gpointer) -> gboolean {
      const std::string script = std::string(KANVEL_KEYCHAIN_TEST_DIR) + "/press_escape.py";
      gchar* argv[] = {const_cast<gchar*>("/usr/bin/python3"), const_cast<gchar*>(script.c_str()), nullptr};
      g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr);
      return G_SOURCE_CONTINUE;
    }, nullptr);
  }
  ~PromptDismisser() { g_source_remove(source_); }

 private:
  guint source_ = 0;
};

class VTubeStudioKeyringPromptTest : public ::testing::Test {
 protected:
  VTubeStudioKeyringPromptTest() {
    L10n::setOverrideLocale("en");
    peer = std::make_unique<SoupVTubeStudio>();
    port = peer->port();
    defaults.setInteger("vts.port", port);
    client = std::make_unique<VTubeStudioClient>(defaults, KeychainSecretStore(counting), clock);
    client->setAutoReconnect(true);
  }
  ~VTubeStudioKeyringPromptTest() override {
    client.reset();
    peer.reset();
    pumpFor(0.05);
    L10n::setOverrideLocale(std::nullopt);
  }

  bool authenticated() {
    return pumpUntil([&] { return client->status().kind == Kind::authenticated; }, 60);
  }
  // The note on the token once the keychain has answered its store.
  bool tokenNoteBecomes(const std::string& note) {
    return pumpUntil([&] { return !client->status().tokenNote.empty(); }, 60) && client->status().tokenNote == note;
  }
  // VTube Studio quits and starts again on its port; the client's next try finds it.
  void restartPeerAndReconnect() {
    peer.reset();
    ASSERT_TRUE(pumpUntil([&] { return client->nextReconnectIn().has_value(); }));
    peer = std::make_unique<SoupVTubeStudio>(port);
    clock.advance(time::Seconds(*client->nextReconnectIn()));
    ASSERT_TRUE(authenticated()) << client->status().details();
  }

  kanvel::testing::TempDir dir;
  platform::DefaultsDomain defaults{"com.tessaforge.kanvel", dir.path()};
  CountingKeychain counting;
  time::FakeClock clock;
  std::unique_ptr<SoupVTubeStudio> peer;
  uint16_t port = 0;
  std::unique_ptr<VTubeStudioClient> client;
};

// A locked keyring whose unlock prompt the user dismisses, first for the read, then for the store
// of the token VTube Studio grants: the status says the prompt was dismissed, and the tries after
// VTube Studio comes back raise no prompt, as the token is known.
TEST_F(VTubeStudioKeyringPromptTest, ADismissedUnlockIsToldSoAndNotRaisedAgainAtEachReconnect) {
  kanvel::testing::LockedKeyring locked;
  ASSERT_TRUE(locked.locked());
  PromptDismisser dismisser;
  client->connect();
  ASSERT_TRUE(authenticated()) << client->status().details();
  EXPECT_TRUE(tokenNoteBecomes(L10n::t("vts.status.token_not_stored", L10n::t("vts.token.reason.unlock_dismissed"))))
      << client->status().tokenNote;
  EXPECT_EQ(counting.loads, 1);
  EXPECT_EQ(counting.saves, 1);

  for (int loss = 0; loss < 2; ++loss) {
    restartPeerAndReconnect();
    EXPECT_EQ(peer->requests.front(), "AuthenticationRequest") << "VTube Studio asked again";
    // Still not kept, and still said so.
    EXPECT_EQ(client->status().tokenNote,
              L10n::t("vts.status.token_not_stored", L10n::t("vts.token.reason.unlock_dismissed")));
  }
  EXPECT_EQ(counting.loads, 1);
  EXPECT_EQ(counting.saves, 1);
}

// No keyring at all yet: gnome-keyring prompts to create one for the token, and dismissing that
// prompt is a dismissal too, not a refusal of the Secret Service.
TEST_F(VTubeStudioKeyringPromptTest, ADismissedNewKeyringPromptIsToldAsDismissedNotAsARefusal) {
  {
    g_autoptr(SecretService) service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    g_autoptr(SecretCollection) collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
    ASSERT_NE(collection, nullptr);
    ASSERT_TRUE(secret_collection_delete_sync(collection, nullptr, nullptr));
  }
  PromptDismisser dismisser;
  client->connect();
  ASSERT_TRUE(authenticated()) << client->status().details();
  EXPECT_TRUE(tokenNoteBecomes(L10n::t("vts.status.token_not_stored", L10n::t("vts.token.reason.unlock_dismissed"))))
      << client->status().tokenNote;
  EXPECT_EQ(client->status().tokenNote.find(L10n::t("vts.token.reason.refused")), std::string::npos);

  restartPeerAndReconnect();
  EXPECT_EQ(counting.saves, 1) << "the keyring's prompt came back";
}

}  // namespace
}  // namespace kanvel::vts
