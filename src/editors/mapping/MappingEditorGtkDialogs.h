#pragma once

#include "editors/mapping/MappingEditorDialogs.h"

#include <gtkmm/widget.h>

namespace kanvel {

// The mapping editors' questions as GTK dialogs: a modal warning per alert and the platform's file
// chooser restricted to JSON files, each transient for the window `anchor` sits in.
class MappingEditorGtkDialogs final : public MappingEditorDialogs {
 public:
  explicit MappingEditorGtkDialogs(Gtk::Widget& anchor) : anchor_(anchor) {}

  void runAlert(const MappingAlert& alert, std::function<void(int response)> answer) override;
  void chooseSaveFile(const std::string& suggestedName, FileAnswer answer) override;
  void chooseOpenFile(FileAnswer answer) override;

 private:
  Gtk::Widget& anchor_;
};

}  // namespace kanvel
