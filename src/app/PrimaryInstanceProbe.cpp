#include "app/PrimaryInstanceProbe.h"

#include <gio/gio.h>

namespace kanvel {
namespace {

// The holder's unique name, or "" when nobody holds `applicationID`.
std::string ownerOf(GDBusConnection* bus, const std::string& applicationID, std::chrono::milliseconds within) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", applicationID.c_str()), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
      static_cast<int>(within.count()), nullptr, &error);
  if (reply == nullptr) return {};
  const char* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  return owner != nullptr ? owner : "";
}

}  // namespace

std::string applicationObjectPath(const std::string& applicationID) {
  std::string path = "/" + applicationID;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

PrimaryAnswer askPrimaryInstance(const std::string& applicationID, std::chrono::milliseconds within) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return {};
  const std::string owner = ownerOf(bus, applicationID, within);
  if (owner.empty()) return {};
  // Asked of the unique name that holds the application's name now, so a holder that quits and frees
  // the name meanwhile is not mistaken for its successor.
  g_autoptr(GVariant) actions = g_dbus_connection_call_sync(
      bus, owner.c_str(), applicationObjectPath(applicationID).c_str(), "org.gtk.Actions", "DescribeAll", nullptr,
      nullptr, G_DBUS_CALL_FLAGS_NONE, static_cast<int>(within.count()), nullptr, &error);
  if (actions != nullptr) return {PrimaryAnswer::Kind::answered, {}};
  // Any other error (the holder just ended, it exports no actions) is left to registering, which
  // then either becomes the primary or fails at once with the same words.
  if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) return {};
  return {PrimaryAnswer::Kind::silent, error->message};
}

}  // namespace kanvel
