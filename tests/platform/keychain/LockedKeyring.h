#pragma once

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <cstring>

namespace kanvel::testing {

// Locks the default collection through the Secret Service API and unlocks it again with the
// keyring's password through gnome-keyring's own interface, which needs no prompt.
class LockedKeyring {
 public:
  LockedKeyring() {
    service_ = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, nullptr);
    collection_ = secret_collection_for_alias_sync(service_, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                   nullptr, nullptr);
    GList* objects = g_list_append(nullptr, collection_);
    locked_ = secret_service_lock_sync(service_, objects, nullptr, nullptr, nullptr) == 1;
    g_list_free(objects);
  }
  ~LockedKeyring() {
    unlock();
    g_clear_object(&collection_);
    g_clear_object(&service_);
  }
  bool locked() const { return locked_; }

  bool unlock() {
    if (!locked_) return true;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* opened = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                   "org.freedesktop.Secret.Service", "OpenSession",
                                                   g_variant_new("(sv)", "plain", g_variant_new_string("")), nullptr,
                                                   G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (opened == nullptr) return false;
    GVariant* output = nullptr;
    const char* session = nullptr;
    g_variant_get(opened, "(v&o)", &output, &session);
    const char* password = "kanvel-test-password";
    GVariant* secret = g_variant_new("(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                                     g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, std::strlen(password), 1),
                                     "text/plain");
    GVariant* unlocked = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
        g_variant_new("(o@(oayays))", g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection_)), secret), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    locked_ = unlocked == nullptr;
    if (unlocked != nullptr) g_variant_unref(unlocked);
    g_variant_unref(output);
    g_variant_unref(opened);
    g_object_unref(bus);
    return !locked_;
  }

 private:
  SecretService* service_ = nullptr;
  SecretCollection* collection_ = nullptr;
  bool locked_ = false;
};

}  // namespace kanvel::testing
