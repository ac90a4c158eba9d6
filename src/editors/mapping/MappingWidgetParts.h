#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/switch.h>

#include <string>

// Small pieces both mapping editors build their rows and toolbars from.
namespace kanvel::MappingWidgetParts {

// An icon and a text side by side.
Gtk::Box* iconLabel(const std::string& iconName, const std::string& text, const char* cssClass = "kanvel-map-caption2");

// A small button with an icon and a text.
Gtk::Button* textButton(const std::string& iconName, const std::string& text);

// A frameless icon button whose tooltip and accessible name are `tooltip`.
Gtk::Button* iconButton(const std::string& iconName, const std::string& tooltip);

// A switch with its label ("Restrict range" and a lock) in one box.
Gtk::Box* labelledSwitch(Gtk::Switch& toggle, const std::string& iconName, const std::string& text,
                         const std::string& tooltip);

// A flexible spacer of at least `minimum` points.
Gtk::Box* spacer(int minimum = 0);

// The panel's own 12-point margins.
void setPanelMargins(Gtk::Widget& panel);

// What both panels show under their toolbars: the selectable error line, a separator and the
// vertically scrolling channel list.
void appendErrorAndList(Gtk::Box& panel, Gtk::Label& error, Gtk::ScrolledWindow& scroller, Gtk::Widget& list);

}  // namespace kanvel::MappingWidgetParts
