/*
 * Paints the current picture over the widget's whole area: `show` stores a picture and queues a
 * redraw, and the next snapshot draws whichever one is current by then, at the size the widget has
 * at that moment.
 */
#include "stage/web/StagePicture.h"

#include <gtkmm/snapshot.h>

namespace kanvel {

StagePicture::StagePicture() : Glib::ObjectBase("KanvelStagePicture") {}

void StagePicture::show(std::unique_ptr<platform::gtk_renderer::PixelPicture> picture) {
  pictures_.show(std::move(picture));
  queue_draw();
}

Gtk::SizeRequestMode StagePicture::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void StagePicture::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                 int& naturalBaseline) const {
  minimum = natural = 0;
  // -1 tells GTK that the widget has no baseline to align its neighbours on.
  minimumBaseline = naturalBaseline = -1;
}

void StagePicture::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  platform::gtk_renderer::PixelPicture* picture = pictures_.current();
  if (picture == nullptr) return;
  const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(get_width()), static_cast<float>(get_height()));
  picture->append(snapshot->gobj(), GTK_WIDGET(gobj()), area);
}

}  // namespace kanvel
