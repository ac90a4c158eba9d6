#include "platform/keychain/Keychain.h"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace kanvel::platform::keychain {

namespace {

const SecretSchema* genericPasswordSchema() {
  // The schema name is matched on lookup, so items of other applications that happen to carry the
  // same two attributes are never read or removed as ours.
  static const SecretSchema schema = {
      "com.tessaforge.kanvel.GenericPassword",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

KeychainStatus statusFor(const GError* error) {
  if (error->domain == SECRET_ERROR) {
    switch (error->code) {
      case SECRET_ERROR_IS_LOCKED: return KeychainStatus::locked;
      case SECRET_ERROR_NO_SUCH_OBJECT: return KeychainStatus::itemNotFound;
      default: return KeychainStatus::failed;
    }
  }
  if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) return KeychainStatus::userCanceled;
  // No bus, no owner of org.freedesktop.secrets, or a service that vanished mid-call.
  if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) return KeychainStatus::serviceUnavailable;
  return KeychainStatus::failed;
}

// Attribute values must be NUL-terminated for libsecret.
struct Identity {
  std::string service;
  std::string account;
};

// libsecret answers "nothing" both for a missing item and for an item in a collection that stayed
// locked (the unlock prompt failed or was dismissed). A search that does not unlock tells them apart.
LoadResult missingOrLocked(const Identity& id) {
  GError* raw = nullptr;
  GList* items = secret_password_search_sync(genericPasswordSchema(), SECRET_SEARCH_ALL, nullptr, &raw, "service",
                                             id.service.c_str(), "account", id.account.c_str(), nullptr);
  ErrorPtr error(raw);
  if (error) return {statusFor(error.get()), {}, error->message};
  const bool exists = items != nullptr;
  g_list_free_full(items, g_object_unref);
  if (exists) return {KeychainStatus::locked, {}, "the item's collection is locked"};
  return {KeychainStatus::itemNotFound, {}, {}};
}

class SecretServiceKeychain final : public GenericPasswordStore {
 public:
  LoadResult load(std::string_view service, std::string_view account) override {
    const Identity id{std::string(service), std::string(account)};
    GError* raw = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(genericPasswordSchema(), nullptr, &raw, "service",
                                                            id.service.c_str(), "account", id.account.c_str(), nullptr);
    ErrorPtr error(raw);
    if (error) return {statusFor(error.get()), {}, error->message};
    if (value == nullptr) return missingOrLocked(id);
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    LoadResult result{KeychainStatus::success, std::string(bytes, length), {}};
    secret_value_unref(value);
    return result;
  }

  WriteResult save(std::string_view service, std::string_view account, std::string_view secret) override {
    const Identity id{std::string(service), std::string(account)};
    const std::string label = id.service + " (" + id.account + ")";
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* raw = nullptr;
    // Storing under attributes that an item already has replaces that item's secret inside the
    // service, so a refused store never leaves the account without its previous secret.
    const gboolean stored = secret_password_store_binary_sync(
        genericPasswordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &raw, "service",
        id.service.c_str(), "account", id.account.c_str(), nullptr);
    secret_value_unref(value);
    ErrorPtr error(raw);
    if (error) return {statusFor(error.get()), error->message};
    if (!stored) return {KeychainStatus::failed, "the Secret Service did not store the item"};
    return {};
  }

  WriteResult remove(std::string_view service, std::string_view account) override {
    const Identity id{std::string(service), std::string(account)};
    GError* raw = nullptr;
    const gboolean removed = secret_password_clear_sync(genericPasswordSchema(), nullptr, &raw, "service",
                                                        id.service.c_str(), "account", id.account.c_str(), nullptr);
    ErrorPtr error(raw);
    if (error) return {statusFor(error.get()), error->message};
    if (!removed) {
      const auto remaining = missingOrLocked(id);
      return {remaining.status, remaining.message};
    }
    return {};
  }
};

}  // namespace

GenericPasswordStore& systemKeychain() {
  static SecretServiceKeychain keychain;
  return keychain;
}

}  // namespace kanvel::platform::keychain
