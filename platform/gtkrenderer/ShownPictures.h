#pragma once

#include "platform/gtkrenderer/PixelPicture.h"

#include <cstddef>
#include <deque>
#include <memory>

namespace kanvel::platform::gtk_renderer {

// The picture a widget shows, and the ones it showed just before: a frame GTK may still hold (the
// one on screen and the one being drawn) refers to their bytes, and a picture let go under it would
// cost a copy of its pixels. Main thread only.
class ShownPictures {
 public:
  // How many pictures shown before the current one are kept.
  static constexpr std::size_t kKeptBefore = 2;

  // Null shows nothing.
  void show(std::unique_ptr<PixelPicture> picture) {
    if (current_) before_.push_back(std::move(current_));
    while (before_.size() > kKeptBefore) before_.pop_front();
    current_ = std::move(picture);
  }
  PixelPicture* current() const { return current_.get(); }

 private:
  std::unique_ptr<PixelPicture> current_;
  std::deque<std::unique_ptr<PixelPicture>> before_;
};

}  // namespace kanvel::platform::gtk_renderer
