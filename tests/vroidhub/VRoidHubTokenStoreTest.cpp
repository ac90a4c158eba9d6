/*
 * Drives the token store's callback-based load, save and clear through blocking helpers that run
 * the GLib main loop until the answer arrives, so the tests read as plain sequences. One test goes
 * through the system keychain and also checks the raw stored document; the others use an in-memory
 * keychain, filled directly or told to fail.
 */
#include "VRoidHubErrorPrinting.h"
#include "platform/keychain/InMemoryKeychain.h"
#include "platform/keychain/Keychain.h"
#include "vroidhub/VRoidHubTokenStore.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kanvel;
using platform::keychain::KeychainStatus;

namespace {

// Iterates the default main context; TRUE makes each turn sleep until an event is ready instead of
// spinning. There is no timeout, so the awaited callback has to come.
template <class Predicate>
void runUntil(Predicate done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

// An empty bundle is a valid answer, so a separate flag marks arrival. The callback writes to
// locals by reference, which works because the wait ends only after it has run.
std::optional<VRoidHubTokenBundle> load(VRoidHubTokenStore& store) {
  bool answered = false;
  std::optional<VRoidHubTokenBundle> loaded;
  store.load([&](std::optional<VRoidHubTokenBundle> bundle) {
    loaded = std::move(bundle);
    answered = true;
  });
  runUntil([&] { return answered; });
  return loaded;
}

Result<void, VRoidHubError> save(VRoidHubTokenStore& store, const VRoidHubTokenBundle& bundle) {
  std::optional<Result<void, VRoidHubError>> outcome;
  store.save(bundle, [&](Result<void, VRoidHubError> saved) { outcome = saved; });
  runUntil([&] { return outcome.has_value(); });
  return *outcome;
}

void clear(VRoidHubTokenStore& store) {
  bool answered = false;
  store.clear([&] { answered = true; });
  runUntil([&] { return answered; });
}

// The fractions .125 and .5 are exact in binary, so the times can be compared with == after the
// round trip through JSON.
const VRoidHubTokenBundle kFirst{"access-1", "refresh-1", time::WallTime(time::Seconds(1700000000.125))};
const VRoidHubTokenBundle kSecond{"access-2", "", time::WallTime(time::Seconds(1700003600.5))};

}  // namespace

// Against the session's real Secret Service: the item is where any client finds it.
TEST(VRoidHubTokenStore, RoundTripsThroughTheSecretService) {
  auto& keychain = platform::keychain::systemKeychain();
  VRoidHubTokenStore store(keychain);
  // The item outlives the process, so a leftover from an earlier run must go before the empty load
  // is checked.
  clear(store);
  EXPECT_FALSE(load(store));
  clear(store);  // a missing item is no error

  ASSERT_TRUE(save(store, kFirst).ok());
  EXPECT_EQ(load(store), kFirst);
  ASSERT_TRUE(save(store, kSecond).ok());
  EXPECT_EQ(load(store), kSecond);

  // Reads past the store to pin the stored format itself.
  const auto raw = keychain.load(VRoidHubTokenStore::kService, VRoidHubTokenStore::kAccount);
  ASSERT_EQ(raw.status, KeychainStatus::success);
  const auto document = nlohmann::json::parse(raw.secret);
  EXPECT_EQ(document.size(), 3u);
  EXPECT_TRUE(document.at("expires_at").is_number_float());
  EXPECT_EQ(raw.secret.find('\n'), std::string::npos);

  clear(store);
  EXPECT_FALSE(load(store));
}

TEST(VRoidHubTokenStore, DamagedOrForeignDocumentsLoadAsNothing) {
  struct Case { const char* document; bool loads; };
  const Case cases[] = {
      {R"({"access_token": "a", "refresh_token": "r", "expires_at": 1700000000})", true},
      {R"({"access_token": "a", "refresh_token": "r", "expires_at": 1.5, "other": []})", true},
      {R"({"access_token": "a", "refresh_token": "r", "expires_at": "1700000000"})", false},
      {R"({"access_token": "a", "expires_at": 1})", false},
      {R"({"refresh_token": "r", "expires_at": 1})", false},
      {R"({"access_token": "a", "refresh_token": "r"})", false},
      {R"({"access_token": 1, "refresh_token": "r", "expires_at": 1})", false},
      {R"(["a", "r", 1])", false},
      {"not json", false},
      {"", false},
  };
  platform::keychain::InMemoryKeychain keychain;
  VRoidHubTokenStore store(keychain);
  for (const Case& c : cases) {
    // Each document replaces the one before it under the same service and account.
    ASSERT_TRUE(keychain.save(VRoidHubTokenStore::kService, VRoidHubTokenStore::kAccount, c.document).ok());
    EXPECT_EQ(load(store).has_value(), c.loads) << c.document;
  }
}

TEST(VRoidHubTokenStore, AFailedSaveKeepsThePreviousTokens) {
  platform::keychain::InMemoryKeychain keychain;
  VRoidHubTokenStore store(keychain);
  ASSERT_TRUE(save(store, kFirst).ok());
  keychain.failSaves(KeychainStatus::locked);
  const auto failed = save(store, kSecond);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), VRoidHubError::keychain(static_cast<int32_t>(KeychainStatus::locked)));
  keychain.failSaves(std::nullopt);
  EXPECT_EQ(load(store), kFirst);
}

TEST(VRoidHubTokenStore, AnUnreadableKeychainReadsAsLoggedOutAndClearNeverFails) {
  platform::keychain::InMemoryKeychain keychain;
  VRoidHubTokenStore store(keychain);
  ASSERT_TRUE(save(store, kFirst).ok());
  // The saved item is still there, so the empty result comes from the failed read alone.
  keychain.failLoads(KeychainStatus::serviceUnavailable);
  EXPECT_FALSE(load(store));
  keychain.failRemoves(KeychainStatus::failed);
  // The callback carries no outcome; the check is that it still runs when removal fails.
  clear(store);
}
