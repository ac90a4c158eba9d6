#pragma once

#include "platform/updates/UserDriver.h"

#include <functional>
#include <gtkmm.h>
#include <string_view>

namespace kanvel::updates {

// The standard dialogs as GTK message dialogs over the application's active window; the release
// page goes to the default browser.
class GtkUpdateUserDriver final : public UserDriver {
 public:
  GtkUpdateUserDriver(std::function<Gtk::Window*()> parent, std::function<std::string(std::string_view key)> localize);

  void showUpdateFound(const UpdateItem& item, bool showVersionHistory, std::function<void(UpdateChoice)> reply) override;
  void showUpToDate() override;
  void showError(const std::string& description) override;
  bool openReleasePage(const std::string& url) override;

 private:
  Gtk::MessageDialog* dialog(const std::string& title, const std::string& body, Gtk::MessageType type);

  std::function<Gtk::Window*()> parent_;
  std::function<std::string(std::string_view key)> localize_;
};

}  // namespace kanvel::updates
