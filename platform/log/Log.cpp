#include "platform/log/Log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace kanvel::log {
namespace {

Level thresholdFromEnvironment() {
  const char* value = std::getenv("KANVEL_LOG");
  if (value == nullptr) return Level::info;
  const std::string_view text(value);
  if (text == "debug") return Level::debug;
  if (text == "warning") return Level::warning;
  if (text == "error") return Level::error;
  return Level::info;
}

const char* levelName(Level level) {
  switch (level) {
    case Level::debug: return "debug";
    case Level::info: return "info";
    case Level::warning: return "warning";
    case Level::error: return "error";
  }
  return "info";
}

}  // namespace

void write(Level level, std::string_view category, std::string_view message) {
  static const Level threshold = thresholdFromEnvironment();
  if (level < threshold) return;
  // One fprintf per line keeps lines from different threads whole.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fprintf(stderr, "kanvel[%s] %.*s: %.*s\n", levelName(level), static_cast<int>(category.size()),
               category.data(), static_cast<int>(message.size()), message.data());
}

}  // namespace kanvel::log
