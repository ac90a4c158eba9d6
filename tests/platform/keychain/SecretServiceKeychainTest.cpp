// Runs under scripts/with-keyring: a private session bus with a fresh, unlocked gnome-keyring whose
// password is "kanvel-test-password".
#include "LockedKeyring.h"
#include "SecretToolReader.h"
#include "platform/keychain/Keychain.h"
#include "settings/KeychainSecretStore.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstring>
#include <functional>
#include <optional>

namespace kanvel {
namespace {

using platform::keychain::KeychainStatus;
using testing::countItems;
using testing::LockedKeyring;
using testing::runSecretTool;

class SecretServiceKeychainTest : public ::testing::Test {
 protected:
  std::string service(const std::string& suffix = "") const {
    return std::string("com.tessaforge.kanvel.test.") +
           ::testing::UnitTest::GetInstance()->current_test_info()->name() + suffix;
  }

  void TearDown() override {
    for (const auto& [s, a] : created_) platform::keychain::systemKeychain().remove(s, a);
  }

  void remember(const std::string& s, const std::string& a) { created_.emplace_back(s, a); }

  KeychainSecretStore store;
  std::vector<std::pair<std::string, std::string>> created_;
};

TEST_F(SecretServiceKeychainTest, RoundTripIsWhatSecretToolReads) {
  struct Case {
    const char* account;
    std::string secret;
  };
  const Case cases[] = {
      {"plain", "a1b2c3d4e5f6"},
      {"unicode", "トークン-🔑-ü"},
      {"punctuation", "with spaces = and \"quotes\"; and\ttabs"},
      {"long", std::string(4096, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account);
    remember(service(), c.account);
    ASSERT_EQ(store.save(service(), c.account, c.secret), std::nullopt);
    EXPECT_EQ(store.load(service(), c.account), c.secret);
    auto outcome = store.loadOutcome(service(), c.account);
    EXPECT_EQ(outcome.status, KeychainStatus::success);
    const auto read = runSecretTool({"lookup", "service", service(), "account", c.account});
    EXPECT_EQ(read.exitStatus, 0);
    EXPECT_EQ(read.output, c.secret);
  }
}

TEST_F(SecretServiceKeychainTest, SavingTwiceLeavesOneItemWithTheSecondSecret) {
  remember(service(), "acct");
  ASSERT_EQ(store.save(service(), "acct", "first"), std::nullopt);
  ASSERT_EQ(store.save(service(), "acct", "second"), std::nullopt);
  EXPECT_EQ(store.load(service(), "acct"), "second");
  const auto search = runSecretTool({"search", "--all", "service", service(), "account", "acct"});
  EXPECT_EQ(countItems(search.output), 1u) << search.output;
  EXPECT_EQ(runSecretTool({"lookup", "service", service(), "account", "acct"}).output, "second");
}

TEST_F(SecretServiceKeychainTest, SameAccountUnderAnotherServiceIsASeparateItem) {
  remember(service("a"), "shared");
  remember(service("b"), "shared");
  ASSERT_EQ(store.save(service("a"), "shared", "one"), std::nullopt);
  ASSERT_EQ(store.save(service("b"), "shared", "two"), std::nullopt);
  EXPECT_EQ(store.load(service("a"), "shared"), "one");
  EXPECT_EQ(store.load(service("b"), "shared"), "two");

  store.remove(service("a"), "shared");
  EXPECT_EQ(store.load(service("a"), "shared"), std::nullopt);
  EXPECT_EQ(store.load(service("b"), "shared"), "two");
}

TEST_F(SecretServiceKeychainTest, DeletedAndNeverStoredItemsAreMissingNotFailures) {
  remember(service(), "acct");
  ASSERT_EQ(store.save(service(), "acct", "secret"), std::nullopt);
  EXPECT_TRUE(platform::keychain::systemKeychain().remove(service(), "acct").ok());

  const auto afterDelete = store.loadOutcome(service(), "acct");
  EXPECT_TRUE(afterDelete.isMissing());
  EXPECT_FALSE(afterDelete.isFailure());
  EXPECT_EQ(store.load(service(), "acct"), std::nullopt);
  EXPECT_NE(runSecretTool({"lookup", "service", service(), "account", "acct"}).exitStatus, 0);

  EXPECT_EQ(platform::keychain::systemKeychain().remove(service(), "acct").status, KeychainStatus::itemNotFound);
  store.remove(service(), "acct");  // harmless
  EXPECT_TRUE(store.loadOutcome(service(), "never-stored").isMissing());
}

TEST_F(SecretServiceKeychainTest, BytesThatAreNotUtf8ReadAsInvalidData) {
  remember(service(), "acct");
  const std::string bytes = "tok\xff\xfe";
  ASSERT_TRUE(platform::keychain::systemKeychain().save(service(), "acct", bytes).ok());
  EXPECT_EQ(platform::keychain::systemKeychain().load(service(), "acct").secret, bytes);
  EXPECT_EQ(store.load(service(), "acct"), std::nullopt);
  EXPECT_EQ(store.loadOutcome(service(), "acct").status, KeychainStatus::invalidData);
}

// Runs the main loop until an asynchronous answer arrives.
template <class T>
T answerOf(const std::function<void(std::function<void(T)>)>& start) {
  std::optional<T> answer;
  start([&](T value) { answer = std::move(value); });
  while (!answer) g_main_context_iteration(nullptr, TRUE);
  return std::move(*answer);
}

using Outcome = KeychainSecretStore::LoadOutcome;
using StoreResult = std::optional<KeychainSecretStore::StoreError>;

TEST_F(SecretServiceKeychainTest, TheAsynchronousCallsAnswerOnTheMainLoop) {
  remember(service(), "acct");
  auto load = [&](const std::string& account) {
    return answerOf<Outcome>([&](auto done) { store.loadOutcomeAsync(service(), account, done); });
  };
  EXPECT_TRUE(load("acct").isMissing());
  EXPECT_EQ(answerOf<StoreResult>([&](auto done) { store.saveAsync(service(), "acct", "first", done); }), std::nullopt);
  EXPECT_EQ(answerOf<StoreResult>([&](auto done) { store.saveAsync(service(), "acct", "トークン", done); }),
            std::nullopt);
  EXPECT_EQ(load("acct"), (Outcome{KeychainStatus::success, "トークン"}));
  EXPECT_EQ(runSecretTool({"lookup", "service", service(), "account", "acct"}).output, "トークン");
  const auto search = runSecretTool({"search", "--all", "service", service(), "account", "acct"});
  EXPECT_EQ(countItems(search.output), 1u) << search.output;

  bool removed = false;
  store.removeAsync(service(), "acct", [&] { removed = true; });
  while (!removed) g_main_context_iteration(nullptr, TRUE);
  EXPECT_TRUE(load("acct").isMissing());
}

TEST_F(SecretServiceKeychainTest, LockedKeyringIsAFailureAndKeepsTheOldSecret) {
  remember(service(), "acct");
  ASSERT_EQ(store.save(service(), "acct", "old"), std::nullopt);
  LockedKeyring keyring;
  ASSERT_TRUE(keyring.locked());

  const auto error = store.save(service(), "acct", "new");
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->status, KeychainStatus::locked);

  const auto outcome = store.loadOutcome(service(), "acct");
  EXPECT_EQ(outcome.status, KeychainStatus::locked);
  EXPECT_TRUE(outcome.isFailure());
  EXPECT_FALSE(outcome.isMissing());
  EXPECT_EQ(store.load(service(), "acct"), std::nullopt);
  EXPECT_EQ(platform::keychain::systemKeychain().remove(service(), "acct").status, KeychainStatus::locked);
  EXPECT_TRUE(store.loadOutcome(service(), "never-stored").isMissing());

  // The same answers without blocking.
  EXPECT_EQ(answerOf<Outcome>([&](auto done) { store.loadOutcomeAsync(service(), "acct", done); }).status,
            KeychainStatus::locked);
  EXPECT_EQ(answerOf<StoreResult>([&](auto done) { store.saveAsync(service(), "acct", "new", done); })->status,
            KeychainStatus::locked);
  using platform::keychain::WriteResult;
  EXPECT_EQ(answerOf<WriteResult>([&](auto done) {
              platform::keychain::systemKeychain().removeAsync(service(), "acct", done);
            }).status,
            KeychainStatus::locked);
  EXPECT_TRUE(answerOf<Outcome>([&](auto done) { store.loadOutcomeAsync(service(), "never-stored", done); })
                  .isMissing());

  ASSERT_TRUE(keyring.unlock());
  EXPECT_EQ(store.load(service(), "acct"), "old");
}

}  // namespace
}  // namespace kanvel
