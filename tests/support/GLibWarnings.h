#pragma once

#include <glib.h>

#include <string>
#include <vector>

namespace kanvel::testing {

// Collects the warnings and criticals GLib, GObject, GStreamer and GTK log while it lives (a stale source id, a
// handler disconnected twice, a bad instance), which a test then expects to be none.
class GLibWarnings {
 public:
  GLibWarnings() {
    for (const char* domain : kDomains) {
      handlers_.push_back(g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
                                            &GLibWarnings::collect, this));
    }
  }
  ~GLibWarnings() {
    for (size_t i = 0; i < handlers_.size(); ++i) g_log_remove_handler(kDomains[i], handlers_[i]);
  }
  GLibWarnings(const GLibWarnings&) = delete;
  GLibWarnings& operator=(const GLibWarnings&) = delete;

  const std::vector<std::string>& messages() const { return messages_; }

 private:
  static constexpr const char* kDomains[] = {"GLib", "GLib-GObject", "GStreamer", "Gtk"};
  static void collect(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer self) {
    static_cast<GLibWarnings*>(self)->messages_.push_back(std::string(domain ? domain : "") + ": " + message);
  }

  std::vector<guint> handlers_;
  std::vector<std::string> messages_;
};

}  // namespace kanvel::testing
