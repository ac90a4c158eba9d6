// Runs under scripts/with-keyring and a display: gnome-keyring's real unlock prompt (gcr's
// prompter window) comes up for a locked keyring, and the test cancels it with Escape, as a user
// does. The keychain then says the prompt was dismissed, not that the keyring is locked or that
// no Secret Service runs.
#include "LockedKeyring.h"
#include "platform/keychain/Keychain.h"
#include "settings/KeychainSecretStore.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <functional>
#include <optional>
#include <string>

namespace kanvel {
namespace {

using platform::keychain::KeychainStatus;
using testing::LockedKeyring;

void pressEscape() {
  const std::string script = std::string(KANVEL_KEYCHAIN_TEST_DIR) + "/press_escape.py";
  gchar* argv[] = {const_cast<gchar*>("/usr/bin/python3"), const_cast<gchar*>(script.c_str()), nullptr};
  g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Runs the main loop until the asynchronous answer arrives, pressing Escape now and then: the
// prompt takes a moment to come up, and an Escape before it does goes nowhere.
template <class T>
T answerCancellingPrompts(const std::function<void(std::function<void(T)>)>& start) {
  std::optional<T> answer;
  start([&](T value) { answer = std::move(value); });
  const guint presser = g_timeout_add(300, +[](gpointer) -> gboolean {
    pressEscape();
    return G_SOURCE_CONTINUE;
  }, nullptr);
  while (!answer) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(presser);
  return std::move(*answer);
}

TEST(UnlockPrompt, ACancelledUnlockIsToldAsDismissedAndTheSecretStays) {
  const std::string service = "com.tessaforge.kanvel.test.UnlockPrompt";
  KeychainSecretStore store;
  ASSERT_EQ(store.save(service, "acct", "old"), std::nullopt);
  {
    LockedKeyring keyring;
    ASSERT_TRUE(keyring.locked());
    using StoreResult = std::optional<KeychainSecretStore::StoreError>;
    const StoreResult refused =
        answerCancellingPrompts<StoreResult>([&](auto done) { store.saveAsync(service, "acct", "new", done); });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->status, KeychainStatus::userCanceled);
    const auto loaded = answerCancellingPrompts<KeychainSecretStore::LoadOutcome>(
        [&](auto done) { store.loadOutcomeAsync(service, "acct", done); });
    EXPECT_EQ(loaded.status, KeychainStatus::userCanceled);
    EXPECT_TRUE(loaded.isFailure());
  }
  EXPECT_EQ(store.load(service, "acct"), "old");
  store.remove(service, "acct");
}

}  // namespace
}  // namespace kanvel
