#pragma once

#include <string>
#include <string_view>

// The application's log, written through GLib's structured log (g_log_structured_array) under one
// log domain per subsystem ("kanvel-capture", "kanvel-tracking", …; see domainOf), so that
// G_MESSAGES_DEBUG=kanvel-capture shows that subsystem's info and debug lines and journald gets
// PRIORITY and GLIB_DOMAIN fields. KANVEL_LOG=debug|info|warning|error sets a threshold of its own:
// what passes it is written even where GLib would drop it. Messages must never carry secrets.
namespace kanvel::log {

enum class Level { debug, info, warning, error };

void write(Level level, std::string_view category, std::string_view message);

// The GLib log domain of a category: the subsystem it belongs to, or "kanvel-" and the category in
// lower case for one the table does not know.
std::string domainOf(std::string_view category);

inline void debug(std::string_view category, std::string_view message) { write(Level::debug, category, message); }
inline void info(std::string_view category, std::string_view message) { write(Level::info, category, message); }
inline void warning(std::string_view category, std::string_view message) { write(Level::warning, category, message); }
inline void error(std::string_view category, std::string_view message) { write(Level::error, category, message); }

}  // namespace kanvel::log
