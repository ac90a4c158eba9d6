#pragma once

#include "vroidhub/picker/VRoidHubPickerPresenter.h"
#include "vroidhub/picker/VRoidHubThumbnailLoader.h"

#include <gtkmm.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace kanvel {

// One model of the grid: a flat button over the thumbnail (with its installing veil or its
// not-downloadable badge), the name and the owner. Shows a position of the list; the grid rebinds
// it as it scrolls.
class VRoidHubModelCell : public Gtk::Button {
 public:
  enum class ThumbnailLook { none, loading, loaded, failed };

  VRoidHubModelCell();

  void bind(std::size_t position, const VRoidHubModelCellState& state);
  // Stops the thumbnail load when the cell leaves the view.
  void unbind();

  std::optional<std::size_t> position() const { return position_; }
  std::string shownName() const { return name_.get_text(); }
  ThumbnailLook thumbnailLook() const { return look_; }

  // A click on a bound cell, with its position.
  std::function<void(std::size_t)> onActivate;

 private:
  void showThumbnail(const std::optional<std::string>& url);
  void setLook(ThumbnailLook look);

  std::optional<std::size_t> position_;
  // What the widgets show, so that a session change that leaves this cell alone touches nothing.
  std::optional<VRoidHubModelCellState> shown_;
  std::optional<std::string> thumbnailURL_;
  bool thumbnailRequested_ = false;
  ThumbnailLook look_ = ThumbnailLook::none;
  VRoidHubThumbnailLoader loader_;

  Gtk::Box column_{Gtk::Orientation::VERTICAL, 6};
  Gtk::Overlay frame_;
  Gtk::Box fill_;
  Gtk::Spinner loadingSpinner_;
  Gtk::Image failedIcon_;
  Gtk::Picture picture_;
  Gtk::Box veil_;
  Gtk::Spinner installingSpinner_;
  Gtk::Box badgeVeil_;
  Gtk::Label badge_;
  Gtk::Label name_;
  Gtk::Label owner_;
};

}  // namespace kanvel
