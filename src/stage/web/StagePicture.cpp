#include "stage/web/StagePicture.h"

#include <gtkmm/snapshot.h>

namespace kanvel {

namespace {

// Frames GTK may still hold: the one on screen and the one being drawn.
constexpr size_t kPicturesShownBefore = 2;

}  // namespace

StagePicture::StagePicture() : Glib::ObjectBase("KanvelStagePicture") {}

void StagePicture::show(std::unique_ptr<platform::gtk_renderer::PixelPicture> picture) {
  if (picture_) shownBefore_.push_back(std::move(picture_));
  while (shownBefore_.size() > kPicturesShownBefore) shownBefore_.pop_front();
  picture_ = std::move(picture);
  queue_draw();
}

Gtk::SizeRequestMode StagePicture::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void StagePicture::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                 int& naturalBaseline) const {
  minimum = natural = 0;
  minimumBaseline = naturalBaseline = -1;
}

void StagePicture::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  if (!picture_) return;
  const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(get_width()), static_cast<float>(get_height()));
  picture_->append(snapshot->gobj(), GTK_WIDGET(gobj()), area);
}

}  // namespace kanvel
