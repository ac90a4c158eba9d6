#include "platform/keychain/SecretServiceStatus.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

namespace kanvel::platform::keychain {

KeychainStatus statusForError(GQuark domain, int code) {
  if (domain == SECRET_ERROR) {
    switch (code) {
      case SECRET_ERROR_IS_LOCKED: return KeychainStatus::locked;
      case SECRET_ERROR_NO_SUCH_OBJECT: return KeychainStatus::itemNotFound;
      default: return KeychainStatus::failed;
    }
  }
  if (domain == G_DBUS_ERROR) {
    switch (code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:   // no owner, and nothing to start
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:  // a service file, but the daemon does not start
      case G_DBUS_ERROR_SPAWN_FORK_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
      case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
      case G_DBUS_ERROR_SPAWN_FILE_INVALID:
      case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        return KeychainStatus::serviceUnavailable;
      default: return KeychainStatus::failed;
    }
  }
  if (domain == G_IO_ERROR) {
    switch (code) {
      case G_IO_ERROR_CANCELLED: return KeychainStatus::userCanceled;
      case G_IO_ERROR_NOT_FOUND:  // the bus's socket is not there
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_BROKEN_PIPE:  // the connection closed by the other end (CONNECTION_CLOSED)
      case G_IO_ERROR_CLOSED:
      case G_IO_ERROR_NOT_CONNECTED:
        return KeychainStatus::serviceUnavailable;
      case G_IO_ERROR_FAILED:
        // g_bus_get's own failures (no address to connect to, an autolaunch that cannot start a
        // bus) come as plain failures before any Secret Service is reached.
        return KeychainStatus::serviceUnavailable;
      default: return KeychainStatus::failed;
    }
  }
  return KeychainStatus::failed;
}

bool isMissingCollection(GQuark domain, int code) {
  return domain == G_DBUS_ERROR && (code == G_DBUS_ERROR_UNKNOWN_METHOD || code == G_DBUS_ERROR_UNKNOWN_OBJECT);
}

}  // namespace kanvel::platform::keychain
