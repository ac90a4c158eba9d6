#include "tracking/camera/CameraPreviewView.h"

#include "platform/video/PixelConversion.h"
#include "settings/L10n.h"
#include "tracking/camera/CameraCapture.h"
#include "tracking/camera/PreviewGeometry.h"

#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>

#include <cmath>

namespace kanvel {

using platform::PixelBuffer;

CameraPreviewView::CameraPreviewView(const Inputs& inputs) : Glib::ObjectBase("KanvelCameraPreviewView") {
  update(inputs);
  set_overflow(Gtk::Overflow::HIDDEN);
  gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 L10n::t("camera.preview.accessible_label").c_str(), -1);
  tickID_ = gtk_widget_add_tick_callback(GTK_WIDGET(gobj()), &CameraPreviewView::onTick, this, nullptr);
}

CameraPreviewView::~CameraPreviewView() {
  // A widget destroyed with its window has dropped its tick callbacks already.
  if (tickID_ && gobj()) gtk_widget_remove_tick_callback(GTK_WIDGET(gobj()), tickID_);
  clearTexture();
}

void CameraPreviewView::clearTexture() {
  if (texture_) g_object_unref(texture_);
  texture_ = nullptr;
  textureSource_.reset();
}

void CameraPreviewView::update(const Inputs& inputs) {
  if (inputs.session != session_) {
    session_ = inputs.session;
    drawnSequence_ = 0;
    clearTexture();  // a picture of the previous session must not stand in for the new one
  }
  mirrorsPreview_ = inputs.mirrorsPreview;
  videoWidth_ = inputs.videoWidth;
  videoHeight_ = inputs.videoHeight;
  privacyMosaicEnabled_ = inputs.privacyMosaicEnabled;
  queue_draw();
}

gboolean CameraPreviewView::onTick(GtkWidget*, GdkFrameClock*, gpointer data) {
  auto* self = static_cast<CameraPreviewView*>(data);
  if (self->session_ && self->session_->sequence() != self->drawnSequence_) self->queue_draw();
  return G_SOURCE_CONTINUE;
}

Gtk::SizeRequestMode CameraPreviewView::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void CameraPreviewView::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                      int& naturalBaseline) const {
  minimum = 0;
  natural = 0;
  minimumBaseline = naturalBaseline = -1;
}

// Converts the newest frame to a texture, pixelated when asked. The mosaic is computed on the
// frame's own pixels with the cell size the view asks for, scaled back from view to frame pixels.
void CameraPreviewView::refreshTexture(double pictureWidth, double pictureHeight) {
  if (!session_) {
    clearTexture();
    return;
  }
  drawnSequence_ = session_->sequence();
  auto frame = session_->latest();
  if (!frame) {
    clearTexture();
    return;
  }
  const double viewPixelsPerFramePixel = pictureWidth / frame->width();
  const double mosaicCell = mosaicScale(pictureWidth, pictureHeight) / viewPixelsPerFramePixel;
  const int cell = privacyMosaicEnabled_ ? std::max(1, static_cast<int>(std::lround(mosaicCell))) : 0;
  if (frame == textureSource_ && texture_ && textureMosaic_ == privacyMosaicEnabled_ && textureCell_ == cell) return;

  if (!bgraPool_ || bgraPool_->width() != frame->width() || bgraPool_->height() != frame->height())
    bgraPool_ = platform::PixelBufferPool::create(platform::kPixelFormatBGRA, frame->width(), frame->height(), 2);
  if (!bgraPool_) return;
  auto bgra = bgraPool_->makeBuffer();
  if (platform::convertToBGRA(*frame, *bgra) != platform::ConversionStatus::ok) return;

  platform::PixelBufferLock lock(*bgra, PixelBuffer::LockMode::readWrite);
  uint8_t* pixels = bgra->baseAddressOfPlane(0);
  const size_t stride = bgra->bytesPerRowOfPlane(0);
  if (cell > 1) platform::pixelateBGRA(pixels, stride, bgra->width(), bgra->height(), cell, bgra->width() * 0.5, bgra->height() * 0.5);
  g_autoptr(GBytes) bytes = g_bytes_new(pixels, stride * static_cast<size_t>(bgra->height()));
  GdkTexture* texture = gdk_memory_texture_new(bgra->width(), bgra->height(), GDK_MEMORY_B8G8R8A8, bytes, stride);
  if (texture_) g_object_unref(texture_);
  texture_ = texture;
  textureSource_ = frame;
  textureMosaic_ = privacyMosaicEnabled_;
  textureCell_ = cell;
}

void CameraPreviewView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshotRef) {
  GtkSnapshot* snapshot = snapshotRef->gobj();
  const double width = get_width(), height = get_height();
  const GdkRGBA backdrop{static_cast<float>(kStageBackdropColor.red), static_cast<float>(kStageBackdropColor.green),
                         static_cast<float>(kStageBackdropColor.blue), static_cast<float>(kStageBackdropColor.alpha)};
  const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  gtk_snapshot_append_color(snapshot, &backdrop, &bounds);

  const PreviewRect picture = letterboxRect(videoWidth_, videoHeight_, width, height);
  if (picture.width <= 0 || picture.height <= 0) return;
  refreshTexture(picture.width, picture.height);
  if (!texture_) return;

  gtk_snapshot_save(snapshot);
  const graphene_point_t origin = GRAPHENE_POINT_INIT(static_cast<float>(picture.x), static_cast<float>(picture.y));
  gtk_snapshot_translate(snapshot, &origin);
  if (mirrorsPreview_) {
    const graphene_point_t flip = GRAPHENE_POINT_INIT(static_cast<float>(picture.width), 0);
    gtk_snapshot_translate(snapshot, &flip);
    gtk_snapshot_scale(snapshot, -1, 1);
  }
  const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(picture.width), static_cast<float>(picture.height));
  gtk_snapshot_append_texture(snapshot, texture_, &area);
  gtk_snapshot_restore(snapshot);
}

}  // namespace kanvel
