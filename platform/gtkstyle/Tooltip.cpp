#include "platform/gtkstyle/Tooltip.h"

#include <algorithm>

namespace kanvel::gtkstyle {
namespace {

constexpr const char* kTextKey = "kanvel-tooltip-text";
constexpr const char* kConnectedKey = "kanvel-tooltip-connected";

gboolean queryTooltip(GtkWidget* widget, int, int, gboolean, GtkTooltip* tooltip, gpointer) {
  const auto* text = static_cast<const std::string*>(g_object_get_data(G_OBJECT(widget), kTextKey));
  if (!text || text->empty()) return FALSE;
  Gtk::Widget* wrapped = Glib::wrap(widget);
  gtk_tooltip_set_custom(tooltip, GTK_WIDGET(makeTooltipLabel(*wrapped, *text)->gobj()));
  return TRUE;
}

}  // namespace

Gtk::Label* makeTooltipLabel(Gtk::Widget& widget, const std::string& text) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_use_markup(false);
  label->set_text(text);
  label->set_xalign(0);
  label->set_wrap(true);
  label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  // As wide as the text's longest line, up to the readable width, whichever of its minimum and its
  // natural width the tooltip window lays it out at: a wrapping label's minimum is one character
  // (a short Japanese text broke after every second one), its natural width the whole text on one
  // line (a line of folder names ran off the screen).
  auto layout = widget.create_pango_layout(text);
  int width = 0, height = 0;
  layout->get_pixel_size(width, height);
  const int shown = std::min(width, kTooltipMaxWidth);
  label->set_size_request(shown, -1);
  // GTK counts a label's characters in the wider of the font's mean letter and mean digit.
  const auto metrics = layout->get_context()->get_metrics(layout->get_context()->get_font_description());
  const int charWidth = std::max({1, metrics.get_approximate_char_width() / PANGO_SCALE, metrics.get_approximate_digit_width() / PANGO_SCALE});
  label->set_max_width_chars(std::max(1, shown / charWidth));
  return label;
}

void setTooltip(GtkWidget* widget, const std::string& text) {
  if (text.empty()) {
    g_object_set_data(G_OBJECT(widget), kTextKey, nullptr);
    gtk_widget_set_has_tooltip(widget, FALSE);
    gtk_accessible_reset_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION);
    return;
  }
  g_object_set_data_full(G_OBJECT(widget), kTextKey, new std::string(text),
                         +[](gpointer data) { delete static_cast<std::string*>(data); });
  if (!g_object_get_data(G_OBJECT(widget), kConnectedKey)) {
    g_signal_connect(widget, "query-tooltip", G_CALLBACK(queryTooltip), nullptr);
    g_object_set_data(G_OBJECT(widget), kConnectedKey, GINT_TO_POINTER(1));
  }
  gtk_widget_set_has_tooltip(widget, TRUE);
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, text.c_str(), -1);
}

void setTooltip(Gtk::Widget& widget, const std::string& text) { setTooltip(widget.gobj(), text); }

std::string tooltipOf(const Gtk::Widget& widget) {
  const auto* text = static_cast<const std::string*>(g_object_get_data(G_OBJECT(widget.gobj()), kTextKey));
  return text ? *text : std::string();
}

}  // namespace kanvel::gtkstyle
