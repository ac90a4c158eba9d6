/*
 * Loads, saves and removes text secrets through a keychain, turning its results into outcomes the
 * callers can act on. The blocking and asynchronous forms share the same helpers for mapping and
 * logging, so both report a given result alike. A missing item is an ordinary answer and is not
 * logged, while other keychain failures are logged as warnings.
 */
#include "settings/KeychainSecretStore.h"

#include "platform/log/Log.h"

#include <glib.h>

namespace kanvel {
namespace {

using platform::keychain::KeychainStatus;

constexpr std::string_view kLogCategory = "keychain";

// Takes neither account nor secret, so the text built here names only action, service and status,
// plus the keychain's own message in brackets if there is one.
std::string describe(std::string_view action, std::string_view service, KeychainStatus status, const std::string& message) {
  std::string line = std::string(action) + " failed for service " + std::string(service) + ": " +
                     std::string(platform::keychain::statusName(status));
  if (!message.empty()) line += " (" + message + ")";
  return line;
}

KeychainSecretStore::LoadOutcome loadOutcomeOf(std::string_view service, platform::keychain::LoadResult found) {
  if (found.status != KeychainStatus::success) {
    if (found.status != KeychainStatus::itemNotFound) {
      log::warning(kLogCategory, describe("load", service, found.status, found.message));
    }
    return {found.status, std::nullopt};
  }
  // Secrets are handed out as text, so bytes that are not valid UTF-8 are reported as invalidData
  // and withheld. The GLib check also refuses an embedded NUL byte.
  if (!g_utf8_validate_len(found.secret.data(), found.secret.size(), nullptr)) {
    return {KeychainStatus::invalidData, std::nullopt};
  }
  return {KeychainStatus::success, std::move(found.secret)};
}

std::optional<KeychainSecretStore::StoreError> storeErrorOf(std::string_view service,
                                                            const platform::keychain::WriteResult& result) {
  if (result.ok()) return std::nullopt;
  log::warning(kLogCategory, describe("save", service, result.status, result.message));
  return KeychainSecretStore::StoreError{KeychainSecretStore::StoreError::Kind::unexpectedStatus, result.status};
}

void logRemoveFault(std::string_view service, const platform::keychain::WriteResult& result) {
  if (result.ok() || result.status == KeychainStatus::itemNotFound) return;
  log::warning(kLogCategory, describe("delete", service, result.status, result.message));
}

}  // namespace

KeychainSecretStore::KeychainSecretStore() : keychain_(&platform::keychain::systemKeychain()) {}

// The keychain is kept by pointer and not owned, so it must outlive this object.
KeychainSecretStore::KeychainSecretStore(platform::keychain::GenericPasswordStore& keychain) : keychain_(&keychain) {}

KeychainSecretStore::LoadOutcome KeychainSecretStore::loadOutcome(std::string_view service, std::string_view account) const {
  return loadOutcomeOf(service, keychain_->load(service, account));
}

// Folds every failure into an empty result; use loadOutcome where a missing item must be told from
// a failed load.
std::optional<std::string> KeychainSecretStore::load(std::string_view service, std::string_view account) const {
  return loadOutcome(service, account).secret;
}

std::optional<KeychainSecretStore::StoreError> KeychainSecretStore::save(std::string_view service,
                                                                         std::string_view account,
                                                                         std::string_view secret) const {
  // One replacing store, not delete-then-add: a refused add must not cost the user the secret
  // that was working until now.
  return storeErrorOf(service, keychain_->save(service, account, secret));
}

void KeychainSecretStore::remove(std::string_view service, std::string_view account) const {
  logRemoveFault(service, keychain_->remove(service, account));
}

void KeychainSecretStore::loadOutcomeAsync(std::string_view service, std::string_view account,
                                           std::function<void(LoadOutcome)> done) const {
  // The service name is copied into the callback because the caller's view may be gone when the
  // answer comes. Here and in saveAsync done is called unchecked and must not be empty.
  keychain_->loadAsync(service, account, [service = std::string(service), done = std::move(done)](auto found) {
    done(loadOutcomeOf(service, std::move(found)));
  });
}

void KeychainSecretStore::saveAsync(std::string_view service, std::string_view account, std::string_view secret,
                                    std::function<void(std::optional<StoreError>)> done) const {
  keychain_->saveAsync(service, account, secret, [service = std::string(service), done = std::move(done)](auto result) {
    done(storeErrorOf(service, result));
  });
}

void KeychainSecretStore::removeAsync(std::string_view service, std::string_view account,
                                      std::function<void()> done) const {
  keychain_->removeAsync(service, account, [service = std::string(service), done = std::move(done)](auto result) {
    logRemoveFault(service, result);
    // The callback is optional here and gets no status: a failed removal shows only in the log.
    if (done) done();
  });
}

}  // namespace kanvel
