#pragma once

#include "platform/keychain/Keychain.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kanvel {

// Small secrets (authentication tokens) kept in the user's keychain instead of the settings files,
// one generic-password item per service and account holding a UTF-8 string.
//
// Holds only a reference to the keychain it works on, so a copy is free and the operations may be
// called from any thread. The blocking operations wait for the Secret Service (an unlock prompt, a
// stale daemon's bus time-out): the main loop uses the asynchronous ones, which answer on the
// calling thread's main context.
class KeychainSecretStore {
 public:
  using KeychainStatus = platform::keychain::KeychainStatus;

  // A refused store, with the keychain's status code.
  struct StoreError {
    enum class Kind { unexpectedStatus };
    Kind kind = Kind::unexpectedStatus;
    KeychainStatus status = KeychainStatus::failed;
    bool operator==(const StoreError&) const = default;
  };

  // What a load found, for callers that must not mistake a keychain fault for "never stored"
  // (and so, for example, ask the user to pair again while the keyring is merely locked).
  struct LoadOutcome {
    KeychainStatus status = KeychainStatus::itemNotFound;  // success, itemNotFound, invalidData or a fault
    std::optional<std::string> secret;                     // only with success
    bool isMissing() const { return status == KeychainStatus::itemNotFound; }
    bool isFailure() const { return status != KeychainStatus::success && !isMissing(); }
    bool operator==(const LoadOutcome&) const = default;
  };

  KeychainSecretStore();
  explicit KeychainSecretStore(platform::keychain::GenericPasswordStore& keychain);

  // The stored secret, or none: no item, bytes that are not UTF-8, or any keychain fault.
  std::optional<std::string> load(std::string_view service, std::string_view account) const;

  // The same lookup with its status kept.
  LoadOutcome loadOutcome(std::string_view service, std::string_view account) const;

  // Replaces the stored secret. On an error the previously stored secret is still there.
  [[nodiscard]] std::optional<StoreError> save(std::string_view service, std::string_view account,
                                               std::string_view secret) const;

  // Removes the item if there is one; faults are logged, never reported.
  void remove(std::string_view service, std::string_view account) const;

  // The same three without blocking; `done` gets what the blocking form returns.
  void loadOutcomeAsync(std::string_view service, std::string_view account,
                        std::function<void(LoadOutcome)> done) const;
  void saveAsync(std::string_view service, std::string_view account, std::string_view secret,
                 std::function<void(std::optional<StoreError>)> done) const;
  void removeAsync(std::string_view service, std::string_view account, std::function<void()> done = {}) const;

 private:
  platform::keychain::GenericPasswordStore* keychain_;
};

}  // namespace kanvel
