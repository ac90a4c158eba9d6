#pragma once

#include <gtk/gtk.h>
#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <string>

// Tooltips as the application shows them. GTK's own tooltip broke a short Japanese text two
// characters a line and let a line of folder names run off a 1280-pixel screen: here a tooltip is
// as wide as its text up to a readable width, wraps between words beyond it, and breaks inside a
// word only where the word alone is longer than a line (a path).
namespace kanvel::gtkstyle {

// The widest a tooltip's text runs before it wraps, in pixels.
inline constexpr int kTooltipMaxWidth = 420;

// Sets `widget`'s tooltip to `text` (plain text, never markup); an empty text removes it. The text
// is also the widget's accessible description, as GTK's own tooltip text is.
void setTooltip(Gtk::Widget& widget, const std::string& text);
void setTooltip(GtkWidget* widget, const std::string& text);

// The text `widget` shows as its tooltip, "" when it has none.
std::string tooltipOf(const Gtk::Widget& widget);

// A new label showing `text` the way a tooltip does, laid out with `widget`'s font.
Gtk::Label* makeTooltipLabel(Gtk::Widget& widget, const std::string& text);

}  // namespace kanvel::gtkstyle
