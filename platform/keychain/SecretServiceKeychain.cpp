#include "platform/keychain/Keychain.h"

#include "platform/keychain/SecretServiceStatus.h"

#include <gio/gio.h>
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

KeychainStatus statusFor(const GError* error) { return statusForError(error->domain, error->code); }

// Whether the unlock prompter is on the session bus now (see stillLockedStatus).
bool prompterOnBus() {
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kSystemPrompterName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply != nullptr) g_variant_get(reply, "(b)", &owned);
  return owned;
}

// libsecret has already asked to unlock (and prompted) by the time a call ends locked.
LoadResult refinedLocked(LoadResult result) {
  if (result.status == KeychainStatus::locked) result.status = stillLockedStatus(prompterOnBus());
  return result;
}

// Attribute values must be NUL-terminated for libsecret.
struct Identity {
  std::string service;
  std::string account;
};

// libsecret answers "nothing" both for a missing item and for an item in a collection that stayed
// locked (the unlock prompt failed or was dismissed). A search that does not unlock tells them apart.
LoadResult missingOrLocked(const Identity& id) {
  g_autoptr(GError) error = nullptr;
  g_autolist(GObject) items = secret_password_search_sync(genericPasswordSchema(), SECRET_SEARCH_ALL, nullptr, &error,
                                                          "service", id.service.c_str(), "account", id.account.c_str(),
                                                          nullptr);
  if (error) return {statusFor(error), {}, error->message};
  const bool exists = items != nullptr;
  if (exists) return {KeychainStatus::locked, {}, "the item's collection is locked"};
  return {KeychainStatus::itemNotFound, {}, {}};
}

LoadResult lookupAnswer(SecretValue* value) {
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  return LoadResult{KeychainStatus::success, std::string(bytes, length), {}};
}

// One asynchronous call in flight: its identity (libsecret copies nothing it is not told to) and the
// caller's answer. Owned by the callback chain and freed at its end.
struct AsyncCall {
  Identity id;
  GenericPasswordStore::LoadDone loadDone;
  GenericPasswordStore::WriteDone writeDone;

  void answer(LoadResult result) {
    if (loadDone) return loadDone(std::move(result));
    if (writeDone) writeDone(WriteResult{result.status, std::move(result.message)});
  }
};
using AsyncCallPtr = std::unique_ptr<AsyncCall>;

// An answer that depends on whether a prompter was there to ask the user: how a locked or a
// missing collection's answer is told (stillLockedStatus, missingCollectionStatus).
struct PromptedAnswer {
  AsyncCallPtr call;
  LoadResult result;
  KeychainStatus (*told)(bool prompterOnBus);
};

void onPrompterAsked(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PromptedAnswer> pending(static_cast<PromptedAnswer*>(data));
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  gboolean owned = FALSE;
  if (reply != nullptr) g_variant_get(reply, "(b)", &owned);
  pending->result.status = pending->told(owned);
  pending->call->answer(std::move(pending->result));
}

// Asks the bus, without blocking, whether a prompter was there, then answers as `told` says.
void answerAfterAskingPrompter(AsyncCallPtr call, LoadResult result, KeychainStatus (*told)(bool)) {
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) {
    result.status = told(false);
    return call->answer(std::move(result));
  }
  auto* pending = new PromptedAnswer{std::move(call), std::move(result), told};
  g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         g_variant_new("(s)", kSystemPrompterName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1,
                         nullptr, onPrompterAsked, pending);
}

// Answers the call; a locked answer first learns whether a prompter was there to ask the user.
void answerAsync(AsyncCallPtr call, LoadResult result) {
  if (result.status != KeychainStatus::locked) return call->answer(std::move(result));
  answerAfterAskingPrompter(std::move(call), std::move(result), stillLockedStatus);
}

void onSearched(GObject*, GAsyncResult* result, gpointer data) {
  AsyncCallPtr call(static_cast<AsyncCall*>(data));
  g_autoptr(GError) error = nullptr;
  g_autolist(GObject) items = secret_password_search_finish(result, &error);
  if (error) return answerAsync(std::move(call), {statusFor(error), {}, error->message});
  const bool exists = items != nullptr;
  if (exists) return answerAsync(std::move(call), {KeychainStatus::locked, {}, "the item's collection is locked"});
  answerAsync(std::move(call), {KeychainStatus::itemNotFound, {}, {}});
}

// The asynchronous form of missingOrLocked: a search that never prompts.
void answerMissingOrLocked(AsyncCallPtr call) {
  AsyncCall* raw = call.release();
  secret_password_search(genericPasswordSchema(), SECRET_SEARCH_ALL, nullptr, onSearched, raw, "service",
                         raw->id.service.c_str(), "account", raw->id.account.c_str(), nullptr);
}

void onLookedUp(GObject*, GAsyncResult* result, gpointer data) {
  AsyncCallPtr call(static_cast<AsyncCall*>(data));
  g_autoptr(GError) error = nullptr;
  g_autoptr(SecretValue) value = secret_password_lookup_binary_finish(result, &error);
  if (error) return answerAsync(std::move(call), {statusFor(error), {}, error->message});
  if (value == nullptr) return answerMissingOrLocked(std::move(call));
  answerAsync(std::move(call), lookupAnswer(value));
}

void onStored(GObject*, GAsyncResult* result, gpointer data) {
  AsyncCallPtr call(static_cast<AsyncCall*>(data));
  g_autoptr(GError) error = nullptr;
  const gboolean stored = secret_password_store_finish(result, &error);
  if (error && isMissingCollection(error->domain, error->code)) {
    return answerAfterAskingPrompter(std::move(call), {KeychainStatus::failed, {}, error->message}, missingCollectionStatus);
  }
  if (error) return answerAsync(std::move(call), {statusFor(error), {}, error->message});
  if (!stored) return answerAsync(std::move(call), {KeychainStatus::failed, {}, "the Secret Service did not store the item"});
  answerAsync(std::move(call), {KeychainStatus::success, {}, {}});
}

void onCleared(GObject*, GAsyncResult* result, gpointer data) {
  AsyncCallPtr call(static_cast<AsyncCall*>(data));
  g_autoptr(GError) error = nullptr;
  const gboolean removed = secret_password_clear_finish(result, &error);
  if (error) return answerAsync(std::move(call), {statusFor(error), {}, error->message});
  if (!removed) return answerMissingOrLocked(std::move(call));
  answerAsync(std::move(call), {KeychainStatus::success, {}, {}});
}

class SecretServiceKeychain final : public GenericPasswordStore {
 public:
  void loadAsync(std::string_view service, std::string_view account, LoadDone done) override {
    auto* call = new AsyncCall{{std::string(service), std::string(account)}, std::move(done), {}};
    secret_password_lookup(genericPasswordSchema(), nullptr, onLookedUp, call, "service", call->id.service.c_str(),
                           "account", call->id.account.c_str(), nullptr);
  }

  void saveAsync(std::string_view service, std::string_view account, std::string_view secret,
                 WriteDone done) override {
    auto* call = new AsyncCall{{std::string(service), std::string(account)}, {}, std::move(done)};
    const std::string label = call->id.service + " (" + call->id.account + ")";
    g_autoptr(SecretValue) value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    // One replacing store, as in save().
    secret_password_store_binary(genericPasswordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr,
                                 onStored, call, "service", call->id.service.c_str(), "account",
                                 call->id.account.c_str(), nullptr);
  }

  void removeAsync(std::string_view service, std::string_view account, WriteDone done) override {
    auto* call = new AsyncCall{{std::string(service), std::string(account)}, {}, std::move(done)};
    secret_password_clear(genericPasswordSchema(), nullptr, onCleared, call, "service", call->id.service.c_str(),
                          "account", call->id.account.c_str(), nullptr);
  }

  LoadResult load(std::string_view service, std::string_view account) override {
    const Identity id{std::string(service), std::string(account)};
    g_autoptr(GError) error = nullptr;
    g_autoptr(SecretValue) value = secret_password_lookup_binary_sync(
        genericPasswordSchema(), nullptr, &error, "service", id.service.c_str(), "account", id.account.c_str(), nullptr);
    if (error) return refinedLocked({statusFor(error), {}, error->message});
    if (value == nullptr) return refinedLocked(missingOrLocked(id));
    return lookupAnswer(value);
  }

  WriteResult save(std::string_view service, std::string_view account, std::string_view secret) override {
    const Identity id{std::string(service), std::string(account)};
    const std::string label = id.service + " (" + id.account + ")";
    g_autoptr(SecretValue) value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    g_autoptr(GError) error = nullptr;
    // Storing under attributes that an item already has replaces that item's secret inside the
    // service, so a refused store never leaves the account without its previous secret.
    const gboolean stored = secret_password_store_binary_sync(
        genericPasswordSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr, &error, "service",
        id.service.c_str(), "account", id.account.c_str(), nullptr);
    if (error && isMissingCollection(error->domain, error->code)) {
      return {missingCollectionStatus(prompterOnBus()), error->message};
    }
    if (error) {
      const LoadResult refused = refinedLocked({statusFor(error), {}, error->message});
      return {refused.status, refused.message};
    }
    if (!stored) return {KeychainStatus::failed, "the Secret Service did not store the item"};
    return {};
  }

  WriteResult remove(std::string_view service, std::string_view account) override {
    const Identity id{std::string(service), std::string(account)};
    g_autoptr(GError) error = nullptr;
    const gboolean removed = secret_password_clear_sync(genericPasswordSchema(), nullptr, &error, "service",
                                                        id.service.c_str(), "account", id.account.c_str(), nullptr);
    if (error) {
      const LoadResult refused = refinedLocked({statusFor(error), {}, error->message});
      return {refused.status, refused.message};
    }
    if (!removed) {
      const auto remaining = refinedLocked(missingOrLocked(id));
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
