#pragma once

#include <string_view>

// The system log stand-in: one line per message on standard error (journald collects it when
// the application runs under a session manager). Messages must never carry secrets.
namespace kanvel::log {

enum class Level { debug, info, warning, error };

void write(Level level, std::string_view category, std::string_view message);

inline void debug(std::string_view category, std::string_view message) { write(Level::debug, category, message); }
inline void info(std::string_view category, std::string_view message) { write(Level::info, category, message); }
inline void warning(std::string_view category, std::string_view message) { write(Level::warning, category, message); }
inline void error(std::string_view category, std::string_view message) { write(Level::error, category, message); }

}  // namespace kanvel::log
