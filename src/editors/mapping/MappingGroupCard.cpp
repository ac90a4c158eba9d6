/*
 * Builds a region's card once, in the constructor, from the count and open state it is given. A
 * click only calls onToggle: nothing here turns the chevron or shows the body afterwards, so a new
 * state or count takes a new card. The owner fills body() with rows.
 */
#include "editors/mapping/MappingGroupCard.h"

#include "editors/mapping/MappingEditorStyle.h"
#include "settings/L10n.h"

namespace kanvel {

MappingGroupCard::MappingGroupCard(BlendshapeRegion region, size_t count, bool expanded, std::function<void()> onToggle)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0) {
  add_css_class("kanvel-map-card");
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  line->set_margin_start(10);
  line->set_margin_end(10);
  line->set_margin_top(8);
  line->set_margin_bottom(8);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name(MappingEditorStyle::regionIconName(region));
  // A fixed minimum width keeps the titles of different cards in line although their icons differ.
  icon->set_size_request(16, -1);
  icon->add_css_class("dim-label");
  auto* title = Gtk::make_managed<Gtk::Label>(L10n::t(region.titleKey()));
  title->add_css_class("heading");
  auto* badge = Gtk::make_managed<Gtk::Label>(std::to_string(count));
  badge->add_css_class("kanvel-map-count");
  badge->add_css_class("dim-label");
  auto* spacer = Gtk::make_managed<Gtk::Box>();
  // Takes up the spare width and so pushes the chevron to the far edge.
  spacer->set_hexpand(true);
  spacer->set_size_request(4, -1);
  auto* chevron = Gtk::make_managed<Gtk::Image>();
  chevron->set_from_icon_name(expanded ? "pan-down-symbolic" : "pan-end-symbolic");
  chevron->set_size_request(24, 24);
  chevron->add_css_class("dim-label");
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{icon, title, badge, spacer, chevron}) line->append(*w);
  // The whole line is the button's child, so a click on the title or the empty space toggles as
  // well as one on the chevron.
  header_.set_child(*line);
  header_.set_has_frame(false);
  header_.add_css_class("kanvel-map-header");
  header_.signal_clicked().connect(std::move(onToggle));
  append(header_);
  body_.set_margin_start(8);
  body_.set_margin_end(8);
  body_.set_margin_bottom(8);
  // A closed card still has its body, only hidden, so rows can be added in either state.
  body_.set_visible(expanded);
  append(body_);
}

}  // namespace kanvel
