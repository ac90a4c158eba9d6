#include "platform/log/Log.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace kanvel::log {
namespace {

// The categories the code logs under, by the subsystem that owns them.
constexpr std::pair<std::string_view, std::string_view> kDomains[] = {
    {"capture", "kanvel-capture"},          {"camera", "kanvel-capture"},
    {"FaceCVA", "kanvel-tracking"},         {"facetracker", "kanvel-tracking"},
    {"hands", "kanvel-tracking"},           {"intrinsics", "kanvel-tracking"},
    {"onnxruntime", "kanvel-tracking"},     {"ExpressionMapping", "kanvel-pipeline"},
    {"emotions", "kanvel-pipeline"},        {"vts", "kanvel-outputs"},
    {"Stage", "kanvel-stage"},              {"WebView", "kanvel-stage"},
    {"VRMWebView", "kanvel-stage"},         {"VRMAssetStore", "kanvel-stage"},
    {"BackgroundAssetStore", "kanvel-stage"}, {"VirtualCamera", "kanvel-video"},
    {"NDI", "kanvel-video"},                {"Syphon", "kanvel-video"},
    {"video", "kanvel-video"},              {"cmio", "kanvel-video"},
    {"camera-extension", "kanvel-camera-extension"}, {"vroidhub", "kanvel-vroidhub"},
    {"updates", "kanvel-updates"},          {"App", "kanvel-shell"},
    {"defaults", "kanvel-settings"},        {"l10n", "kanvel-settings"},
    {"keychain", "kanvel-settings"},        {"crash", "kanvel-settings"},
    {"files", "kanvel-settings"},
};

std::optional<Level> thresholdFromEnvironment() {
  const char* value = std::getenv("KANVEL_LOG");
  if (value == nullptr) return std::nullopt;
  const std::string_view text(value);
  if (text == "debug") return Level::debug;
  if (text == "warning") return Level::warning;
  if (text == "error") return Level::error;
  return Level::info;
}

// GLib's error level aborts the process: an error of ours is a critical, which it does not.
GLogLevelFlags glibLevel(Level level) {
  switch (level) {
    case Level::debug: return G_LOG_LEVEL_DEBUG;
    case Level::info: return G_LOG_LEVEL_INFO;
    case Level::warning: return G_LOG_LEVEL_WARNING;
    case Level::error: return G_LOG_LEVEL_CRITICAL;
  }
  return G_LOG_LEVEL_INFO;
}

// syslog's priorities, which journald files the record under.
const char* priority(Level level) {
  switch (level) {
    case Level::debug: return "7";
    case Level::info: return "6";
    case Level::warning: return "4";
    case Level::error: return "3";
  }
  return "6";
}

}  // namespace

std::string domainOf(std::string_view category) {
  for (const auto& [known, domain] : kDomains) {
    if (known == category) return std::string(domain);
  }
  std::string domain = "kanvel-";
  for (char c : category) domain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return domain;
}

void write(Level level, std::string_view category, std::string_view message) {
  static const std::optional<Level> threshold = thresholdFromEnvironment();
  if (threshold && level < *threshold) return;
  const std::string domain = domainOf(category);
  // The category stays in the text: several share a domain, and it is how the lines read.
  const std::string text = std::string(category) + ": " + std::string(message);
  const std::string categoryField(category);
  const GLogField fields[] = {
      {"GLIB_DOMAIN", domain.c_str(), -1},
      {"PRIORITY", priority(level), -1},
      {"MESSAGE", text.c_str(), -1},
      {"KANVEL_CATEGORY", categoryField.c_str(), -1},
  };
  const GLogLevelFlags flags = glibLevel(level);
  if (!threshold) {
    g_log_structured_array(flags, fields, G_N_ELEMENTS(fields));
    return;
  }
  // KANVEL_LOG asked for this line: it is written even where GLib's own rule (G_MESSAGES_DEBUG)
  // would drop it, to the journal when that is where standard error goes, else to standard error.
  if (g_log_writer_is_journald(fileno(stderr))) {
    g_log_writer_journald(flags, fields, G_N_ELEMENTS(fields), nullptr);
    return;
  }
  gchar* line = g_log_writer_format_fields(flags, fields, G_N_ELEMENTS(fields), FALSE);
  // One write a line keeps lines of different threads whole.
  std::fprintf(stderr, "%s\n", line);
  g_free(line);
}

}  // namespace kanvel::log
