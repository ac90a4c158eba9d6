#pragma once

#include <gtkmm.h>
#include <string>

namespace kanvel {

// gtkmm 4.8 takes accessible properties only as GValues; the C call takes the text directly.
inline void setAccessibleLabel(Gtk::Widget& widget, const std::string& text) {
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
}

}  // namespace kanvel
