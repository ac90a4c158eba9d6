#include "editors/mapping/MappingWidgetParts.h"

#include <gtkmm/image.h>
#include <gtkmm/separator.h>

namespace kanvel::MappingWidgetParts {

Gtk::Box* iconLabel(const std::string& iconName, const std::string& text, const char* cssClass) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name(iconName);
  icon->set_pixel_size(12);
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->add_css_class(cssClass);
  label->set_ellipsize(Pango::EllipsizeMode::END);
  box->append(*icon);
  box->append(*label);
  return box;
}

Gtk::Button* textButton(const std::string& iconName, const std::string& text) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_child(*iconLabel(iconName, text, "kanvel-map-caption"));
  button->add_css_class("kanvel-map-small");
  return button;
}

Gtk::Button* iconButton(const std::string& iconName, const std::string& tooltip) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_icon_name(iconName);
  button->set_has_frame(false);
  button->set_tooltip_text(tooltip);
  gtk_accessible_update_property(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, tooltip.c_str(), -1);
  return button;
}

Gtk::Box* labelledSwitch(Gtk::Switch& toggle, const std::string& iconName, const std::string& text,
                         const std::string& tooltip) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  box->append(*iconLabel(iconName, text));
  toggle.set_valign(Gtk::Align::CENTER);
  toggle.add_css_class("kanvel-map-mini-switch");
  toggle.set_tooltip_text(tooltip);
  box->append(toggle);
  box->set_tooltip_text(tooltip);
  return box;
}

Gtk::Box* spacer(int minimum) {
  auto* box = Gtk::make_managed<Gtk::Box>();
  box->set_hexpand(true);
  box->set_size_request(minimum, -1);
  return box;
}

void setPanelMargins(Gtk::Widget& panel) {
  panel.set_margin_start(12);
  panel.set_margin_end(12);
  panel.set_margin_top(12);
  panel.set_margin_bottom(12);
}

void appendErrorAndList(Gtk::Box& panel, Gtk::Label& error, Gtk::ScrolledWindow& scroller, Gtk::Widget& list) {
  error.add_css_class("kanvel-danger");
  error.add_css_class("kanvel-map-caption");
  error.set_selectable(true);
  error.set_wrap(true);
  error.set_xalign(0);
  panel.append(error);
  panel.append(*Gtk::make_managed<Gtk::Separator>());
  scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
  scroller.set_vexpand(true);
  scroller.set_child(list);
  panel.append(scroller);
}

}  // namespace kanvel::MappingWidgetParts
