#pragma once

#include "shell/LicenseCatalog.h"

#include <gtkmm.h>

namespace kanvel {

// The notices window: the catalog as a list; choosing a row opens the entry's detail page, and the
// header's back button returns to the list. "Close" closes the window.
class LicensesView : public Gtk::Window {
 public:
  LicensesView();

  void showDetail(const LicenseEntry& entry);
  void showList();

 private:
  Gtk::Widget* buildList();

  Gtk::HeaderBar header_;
  Gtk::Button close_;
  Gtk::Button back_;
  Gtk::Stack pages_;
  Gtk::ScrolledWindow detailScroll_;
};

// One entry's page: title, summary, link, a divider and the notice text.
class LicenseDetailView : public Gtk::Box {
 public:
  explicit LicenseDetailView(const LicenseEntry& entry);
};

}  // namespace kanvel
