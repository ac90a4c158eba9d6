#pragma once

#include "preferences/FrameSharingSectionPresenter.h"
#include "settings/ScopedConnection.h"

#include <adwaita.h>
#include <gtkmm.h>
#include <functional>
#include <string>
#include <vector>

namespace kanvel {

// The NDI or the frame-sharing section of the virtual-camera pane, as one group of its page; the
// keys of its presenter tell which. It follows the sender and the stored name whoever changes them.
class FrameSharingSection {
 public:
  FrameSharingSection(AdwPreferencesPage* page, FrameSharingSectionPresenter& presenter, FrameSharingOutput& output,
                      StoredSetting<std::string>& name);
  FrameSharingSection(const FrameSharingSection&) = delete;
  FrameSharingSection& operator=(const FrameSharingSection&) = delete;

  void setVisible(bool visible) { gtk_widget_set_visible(GTK_WIDGET(group_), visible); }
  void refresh();

  // A caption over a monospaced box of copyable text and its copy button; the box holds at most
  // `lines` lines (0: all of the text).
  struct CopyRow {
    Gtk::Label* text = nullptr;
    Gtk::Button* button = nullptr;
    AdwButtonContent* content = nullptr;
  };

 private:
  // Stores the field's text, trimmed, and applies it.
  void commitTypedName();
  CopyRow buildCopyRow(const std::string& caption, const std::string& help, std::function<void()> copy, int lines);
  static void showCopyRow(const CopyRow& row, const std::string& text, bool canCopy, bool copied);

  FrameSharingSectionPresenter& presenter_;
  StoredSetting<std::string>& name_;
  AdwPreferencesGroup* group_ = nullptr;
  Gtk::Label* status_ = nullptr;
  AdwActionRow* unavailableRow_ = nullptr;
  AdwEntryRow* nameRow_ = nullptr;
  CopyRow advertised_;
  CopyRow reader_;  // only where the presenter has a reader command
  Gtk::Label* error_ = nullptr;
  Gtk::Label* streaming_ = nullptr;
  Gtk::Label* frames_ = nullptr;
  std::vector<ScopedConnection> connections_;
};

}  // namespace kanvel
