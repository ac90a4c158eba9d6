/*
 * Draws one model as a button and keeps its widgets in step with the state handed to bind. The
 * constructor stacks the layers once; after that bind, showThumbnail and setLook merely switch
 * visibility, text and style classes. Grid cells are recycled, so position_, shown_ and the
 * thumbnail fields record what the cell stands for now, and unbind clears them before the next
 * model arrives.
 */
#include "vroidhub/picker/VRoidHubModelCell.h"
#include "platform/gtkstyle/Tooltip.h"

#include "settings/L10n.h"

namespace kanvel {
namespace {

constexpr int kThumbnailHeight = 128;
constexpr int kMinimumWidth = 132;

}  // namespace

// No layer is hidden here: bind and setLook decide which ones show, so a cell needs a bind before
// it looks right.
VRoidHubModelCell::VRoidHubModelCell() {
  add_css_class("flat");
  add_css_class("vroidhub-cell");
  set_size_request(kMinimumWidth, -1);
  set_child(column_);
  column_.set_margin(6);
  // The theme gives boxes in grid views the margins of an icon view; the sheet's style puts the
  // cell's own back through this class.
  column_.add_css_class("vroidhub-cell-column");

  // The fill gives the thumbnail its height; picture, spinner and symbol lie over it, so each
  // takes the fill's whole area.
  fill_.add_css_class("vroidhub-thumb-fill");
  fill_.set_hexpand(true);
  fill_.set_size_request(-1, kThumbnailHeight);
  loadingSpinner_.set_halign(Gtk::Align::CENTER);
  loadingSpinner_.set_valign(Gtk::Align::CENTER);
  failedIcon_.set_from_icon_name("avatar-default-symbolic");
  failedIcon_.set_pixel_size(40);
  failedIcon_.set_halign(Gtk::Align::CENTER);
  failedIcon_.set_valign(Gtk::Align::CENTER);
  picture_.set_content_fit(Gtk::ContentFit::COVER);
  // Shrinking lets a large image fit the space the fill sets aside instead of stretching the cell
  // to its own size.
  picture_.set_can_shrink(true);
  frame_.set_child(fill_);
  frame_.add_overlay(picture_);
  frame_.add_overlay(loadingSpinner_);
  frame_.add_overlay(failedIcon_);
  frame_.set_overflow(Gtk::Overflow::HIDDEN);
  frame_.add_css_class("vroidhub-thumb");

  // Added after the thumbnail layers, the veil and the badge are drawn over whichever of them is
  // showing.
  veil_.add_css_class("vroidhub-installing-veil");
  installingSpinner_.set_hexpand(true);
  installingSpinner_.set_halign(Gtk::Align::CENTER);
  installingSpinner_.set_valign(Gtk::Align::CENTER);
  veil_.append(installingSpinner_);
  frame_.add_overlay(veil_);

  badgeVeil_.add_css_class("vroidhub-badge-veil");
  badge_.set_text(L10n::t("vroidhub.not_downloadable.badge"));
  badge_.add_css_class("vroidhub-badge");
  badge_.set_hexpand(true);
  badge_.set_halign(Gtk::Align::CENTER);
  badge_.set_valign(Gtk::Align::CENTER);
  badgeVeil_.append(badge_);
  frame_.add_overlay(badgeVeil_);

  name_.add_css_class("vroidhub-cell-name");
  name_.set_xalign(0);
  name_.set_wrap(true);
  name_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  name_.set_lines(2);
  name_.set_ellipsize(Pango::EllipsizeMode::END);
  name_.set_max_width_chars(1);  // the cell's width decides, not the name's length
  name_.set_hexpand(true);
  owner_.add_css_class("vroidhub-cell-owner");
  owner_.add_css_class("dim-label");
  owner_.set_xalign(0);
  owner_.set_ellipsize(Pango::EllipsizeMode::END);
  owner_.set_max_width_chars(1);

  column_.append(frame_);
  column_.append(name_);
  column_.append(owner_);

  // Between unbind and the next bind position_ is empty, and a click is dropped.
  signal_clicked().connect([this] {
    if (position_ && onActivate) onActivate(*position_);
  });
}

void VRoidHubModelCell::bind(std::size_t position, const VRoidHubModelCellState& state) {
  // An unbound cell has an empty position_, which equals no position, so its first bind goes
  // through.
  if (position_ == position && shown_ == state) return;
  // Another position means another model: forgetting the request makes showThumbnail start afresh
  // even if both have the same URL or none.
  if (position_ != position) thumbnailRequested_ = false;
  position_ = position;
  shown_ = state;
  name_.set_text(state.displayName);
  owner_.set_text(state.ownerName.value_or(""));
  owner_.set_visible(state.ownerName.has_value());
  gtkstyle::setTooltip(*this, state.tooltip);
  set_sensitive(state.enabled);
  set_opacity(state.opacity);
  veil_.set_visible(state.installing);
  installingSpinner_.set_spinning(state.installing);
  // The badge gives way to the installing veil, so the two are not shown together.
  badgeVeil_.set_visible(!state.installing && !state.installable);
  if (state.installing) {
    frame_.add_css_class("installing");
  } else {
    frame_.remove_css_class("installing");
  }
  showThumbnail(state.thumbnailURL);
}

// The widgets keep their old content; clearing shown_ makes the next bind apply its state in full,
// even at the same position.
void VRoidHubModelCell::unbind() {
  loader_.cancel();
  position_.reset();
  shown_.reset();
  thumbnailRequested_ = false;
  thumbnailURL_.reset();
}

void VRoidHubModelCell::showThumbnail(const std::optional<std::string>& url) {
  // The flag tells "not asked yet" from "asked, and there is no URL", since thumbnailURL_ is empty
  // in both cases. Without it a fresh cell with no URL would return here and keep the old look.
  if (thumbnailRequested_ && url == thumbnailURL_) return;
  thumbnailRequested_ = true;
  thumbnailURL_ = url;
  if (!url) {
    loader_.cancel();
    return setLook(ThumbnailLook::none);
  }
  setLook(ThumbnailLook::loading);
  loader_.load(*url, [this](Glib::RefPtr<Gdk::Texture> texture) {
    if (!texture) return setLook(ThumbnailLook::failed);
    // The texture goes in before the look changes, because setLook clears the picture for every
    // look but loaded.
    picture_.set_paintable(texture);
    setLook(ThumbnailLook::loaded);
  });
}

void VRoidHubModelCell::setLook(ThumbnailLook look) {
  look_ = look;
  picture_.set_visible(look == ThumbnailLook::loaded);
  loadingSpinner_.set_visible(look == ThumbnailLook::loading);
  loadingSpinner_.set_spinning(look == ThumbnailLook::loading);
  failedIcon_.set_visible(look == ThumbnailLook::failed);
  fill_.remove_css_class("loading");
  if (look == ThumbnailLook::loading) fill_.add_css_class("loading");
  // Drops the previous model's texture, so a recycled cell cannot show it again.
  if (look != ThumbnailLook::loaded) picture_.set_paintable({});
}

}  // namespace kanvel
