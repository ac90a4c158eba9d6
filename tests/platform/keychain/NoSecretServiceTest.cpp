// Runs with a session bus address that leads nowhere: the keychain must fail with a status on
// every call and must never keep the secret anywhere else.
#include "platform/keychain/Keychain.h"
#include "settings/KeychainSecretStore.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace kanvel {
namespace {

using platform::keychain::KeychainStatus;

bool anyFileUnderHomeHolds(const std::string& needle) {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return false;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(home, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec || !it->is_regular_file(ec)) continue;
    std::ifstream file(it->path(), std::ios::binary);
    const std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (contents.find(needle) != std::string::npos) return true;
  }
  return false;
}

TEST(NoSecretServiceTest, EveryCallFailsWithAStatusAndNothingIsWritten) {
  const std::string secret = "plaintext-canary-7f3a9c";
  KeychainSecretStore store;
  const auto error = store.save("com.tessaforge.kanvel.vts", "conn", secret);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->status, KeychainStatus::serviceUnavailable);

  const auto outcome = store.loadOutcome("com.tessaforge.kanvel.vts", "conn");
  EXPECT_EQ(outcome.status, KeychainStatus::serviceUnavailable);
  EXPECT_TRUE(outcome.isFailure());
  EXPECT_EQ(store.load("com.tessaforge.kanvel.vts", "conn"), std::nullopt);

  EXPECT_EQ(platform::keychain::systemKeychain().remove("com.tessaforge.kanvel.vts", "conn").status,
            KeychainStatus::serviceUnavailable);
  EXPECT_FALSE(anyFileUnderHomeHolds(secret));
}

TEST(NoSecretServiceTest, TheAsynchronousCallsAnswerWithTheSameStatus) {
  KeychainSecretStore store;
  std::optional<KeychainSecretStore::LoadOutcome> loaded;
  std::optional<std::optional<KeychainSecretStore::StoreError>> saved;
  store.loadOutcomeAsync("com.tessaforge.kanvel.vts", "conn", [&](auto outcome) { loaded = outcome; });
  store.saveAsync("com.tessaforge.kanvel.vts", "conn", "plaintext-canary-2b", [&](auto error) { saved = error; });
  while (!loaded || !saved) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(loaded->status, KeychainStatus::serviceUnavailable);
  ASSERT_TRUE(saved->has_value());
  EXPECT_EQ((*saved)->status, KeychainStatus::serviceUnavailable);
  EXPECT_FALSE(anyFileUnderHomeHolds("plaintext-canary-2b"));
}

}  // namespace
}  // namespace kanvel
