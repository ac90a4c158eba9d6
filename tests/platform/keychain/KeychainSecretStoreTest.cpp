#include "platform/keychain/InMemoryKeychain.h"
#include "settings/KeychainSecretStore.h"

#include <gtest/gtest.h>

namespace kanvel {
namespace {

using platform::keychain::InMemoryKeychain;
using platform::keychain::KeychainStatus;

constexpr const char* kService = "com.tessaforge.kanvel.vts";

TEST(KeychainSecretStoreTest, ARefusedSaveKeepsThePreviousSecret) {
  // Removing would succeed here; only the store is refused, which is where a delete-then-add
  // replacement loses the working token.
  InMemoryKeychain keychain;
  KeychainSecretStore store(keychain);
  ASSERT_EQ(store.save(kService, "conn-1", "working-token"), std::nullopt);

  keychain.failSaves(KeychainStatus::failed);
  const auto error = store.save(kService, "conn-1", "new-token");
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, KeychainSecretStore::StoreError::Kind::unexpectedStatus);
  EXPECT_EQ(error->status, KeychainStatus::failed);

  keychain.failSaves(std::nullopt);
  EXPECT_EQ(store.load(kService, "conn-1"), "working-token");
}

TEST(KeychainSecretStoreTest, LoadTellsMissingFromFailure) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::optional<KeychainStatus> loadFailure;
    std::optional<std::string> expectedSecret;
    KeychainStatus expectedStatus;
    bool missing;
    bool failure;
  };
  const Case cases[] = {
      {"stored", "tok", std::nullopt, "tok", KeychainStatus::success, false, false},
      {"empty secret", "", std::nullopt, "", KeychainStatus::success, false, false},
      {"never stored", std::nullopt, std::nullopt, std::nullopt, KeychainStatus::itemNotFound, true, false},
      {"locked", "tok", KeychainStatus::locked, std::nullopt, KeychainStatus::locked, false, true},
      {"no service", "tok", KeychainStatus::serviceUnavailable, std::nullopt, KeychainStatus::serviceUnavailable, false, true},
      {"prompt dismissed", "tok", KeychainStatus::userCanceled, std::nullopt, KeychainStatus::userCanceled, false, true},
      {"not utf-8", std::string("\xc3\x28", 2), std::nullopt, std::nullopt, KeychainStatus::invalidData, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InMemoryKeychain keychain;
    if (c.stored) keychain.save(kService, "a", *c.stored);
    keychain.failLoads(c.loadFailure);
    KeychainSecretStore store(keychain);
    EXPECT_EQ(store.load(kService, "a"), c.expectedSecret);
    const auto outcome = store.loadOutcome(kService, "a");
    EXPECT_EQ(outcome.status, c.expectedStatus);
    EXPECT_EQ(outcome.secret, c.expectedSecret);
    EXPECT_EQ(outcome.isMissing(), c.missing);
    EXPECT_EQ(outcome.isFailure(), c.failure);
  }
}

TEST(KeychainSecretStoreTest, RemoveNeverFailsVisibly) {
  InMemoryKeychain keychain;
  KeychainSecretStore store(keychain);
  store.remove(kService, "absent");
  ASSERT_EQ(store.save(kService, "a", "tok"), std::nullopt);
  keychain.failRemoves(KeychainStatus::locked);
  store.remove(kService, "a");
  EXPECT_EQ(store.load(kService, "a"), "tok");
  keychain.failRemoves(std::nullopt);
  store.remove(kService, "a");
  EXPECT_TRUE(keychain.items().empty());
}

}  // namespace
}  // namespace kanvel
