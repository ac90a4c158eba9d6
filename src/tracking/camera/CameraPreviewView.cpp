#include "tracking/camera/CameraPreviewView.h"

#include "platform/video/PixelConversion.h"
#include "settings/L10n.h"
#include "tracking/camera/CameraCapture.h"
#include "tracking/camera/PreviewGeometry.h"

#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>

#include <algorithm>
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
  pictures_.show(nullptr);
  pictureSource_.reset();
  mosaicCell_ = 0;
  mosaicColours_.clear();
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

// Redraws at most once a frame of the display, and only for a frame it has not drawn: a frame the
// camera repeats (the same buffer again) costs nothing here.
gboolean CameraPreviewView::onTick(GtkWidget*, GdkFrameClock*, gpointer data) {
  auto* self = static_cast<CameraPreviewView*>(data);
  if (!self->session_) return G_SOURCE_CONTINUE;
  const uint64_t sequence = self->session_->sequence();
  if (sequence == self->drawnSequence_) return G_SOURCE_CONTINUE;
  if (self->pictureSource_ && self->session_->latest() == self->pictureSource_) self->drawnSequence_ = sequence;
  else self->queue_draw();
  return G_SOURCE_CONTINUE;
}

Gtk::SizeRequestMode CameraPreviewView::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void CameraPreviewView::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                      int& naturalBaseline) const {
  minimum = 0;
  natural = 0;
  minimumBaseline = naturalBaseline = -1;
}

namespace {

// Picture memory that is a pooled buffer: the bytes stay locked for as long as GTK holds them and
// go back to the pool when GTK lets go, so a steady stream neither allocates nor copies.
struct PooledTextureBytes {
  std::shared_ptr<PixelBuffer> buffer;
  explicit PooledTextureBytes(std::shared_ptr<PixelBuffer> held) : buffer(std::move(held)) {
    buffer->lock(PixelBuffer::LockMode::readWrite);
  }
  ~PooledTextureBytes() { buffer->unlock(PixelBuffer::LockMode::readWrite); }
  static void release(gpointer data) { delete static_cast<PooledTextureBytes*>(data); }
};

}  // namespace

// Makes the newest frame's picture: with the privacy mosaic one colour a cell, the cell size the
// view asks for scaled back from view to frame pixels; without it a texture of the picture's size
// on screen (never larger than the frame), each texel the frame pixel under its centre: a mean of
// the pixels it covers cost three times a whole frame's conversion for a picture barely smaller.
void CameraPreviewView::refreshPicture(double pictureWidth, double pictureHeight) {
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
  if (privacyMosaicEnabled_) {
    const double viewPixelsPerFramePixel = pictureWidth / frame->width();
    const double mosaicCell = mosaicScale(pictureWidth, pictureHeight) / viewPixelsPerFramePixel;
    if (!refreshMosaic(frame, std::max(1, static_cast<int>(std::lround(mosaicCell))))) clearTexture();
    return;
  }
  const int scale = std::max(1, get_scale_factor());
  const int textureWidth = std::clamp(static_cast<int>(std::ceil(pictureWidth * scale)), 1, frame->width());
  const int textureHeight = std::clamp(static_cast<int>(std::ceil(pictureHeight * scale)), 1, frame->height());
  if (!refreshTexture(frame, textureWidth, textureHeight)) clearTexture();
}

bool CameraPreviewView::refreshMosaic(const std::shared_ptr<PixelBuffer>& frame, int cell) {
  if (frame == pictureSource_ && mosaicCell_ == cell && !mosaicColours_.empty()) return true;
  pictures_.show(nullptr);
  mosaicColumns_ = platform::mosaicCellEdges(frame->width(), cell, frame->width() * 0.5);
  mosaicRows_ = platform::mosaicCellEdges(frame->height(), cell, frame->height() * 0.5);
  const size_t stride = 4 * (mosaicColumns_.size() - 1);
  mosaicColours_.resize(stride * (mosaicRows_.size() - 1));
  if (platform::averageCellsToBGRA(*frame, mosaicColumns_, mosaicRows_, mosaicColours_.data(), stride) !=
      platform::ConversionStatus::ok)
    return false;
  pictureSource_ = frame;
  mosaicCell_ = cell;
  return true;
}

bool CameraPreviewView::refreshTexture(const std::shared_ptr<PixelBuffer>& frame, int textureWidth, int textureHeight) {
  const platform::gtk_renderer::PixelPicture* shown = pictures_.current();
  if (frame == pictureSource_ && shown && shown->width() == textureWidth && shown->height() == textureHeight) return true;
  mosaicCell_ = 0;
  mosaicColours_.clear();
  if (!texturePool_ || texturePool_->width() != textureWidth || texturePool_->height() != textureHeight)
    texturePool_ = platform::PixelBufferPool::create(platform::kPixelFormatBGRA, textureWidth, textureHeight,
                                                     platform::gtk_renderer::ShownPictures::kKeptBefore + 2);
  auto bgra = texturePool_ ? texturePool_->makeBuffer() : nullptr;
  if (!bgra) return false;
  auto* held = new PooledTextureBytes(bgra);
  uint8_t* pixels = bgra->baseAddressOfPlane(0);
  const size_t stride = bgra->bytesPerRowOfPlane(0);
  const bool fullSize = textureWidth == frame->width() && textureHeight == frame->height();
  const auto status = fullSize ? platform::convertToBGRA(*frame, *bgra)
                               : platform::sampleNearestToBGRA(*frame, textureWidth, textureHeight, pixels, stride);
  if (status != platform::ConversionStatus::ok) {
    PooledTextureBytes::release(held);
    return false;
  }
  g_autoptr(GBytes) bytes =
      g_bytes_new_with_free_func(pixels, stride * static_cast<size_t>(textureHeight), &PooledTextureBytes::release, held);
  // Every texel is opaque, so the straight bytes are the premultiplied ones the renderers draw.
  pictures_.show(std::make_unique<platform::gtk_renderer::PixelPicture>(bytes, textureWidth, textureHeight, stride));
  pictureSource_ = frame;
  return true;
}

// One rectangle a cell, its edges on device pixels so that neighbours meet without a seam; mirrored
// by placing the cells, not by a transform, so the rounding stays the same on both sides.
void CameraPreviewView::appendMosaic(GtkSnapshot* snapshot, double pictureX, double pictureY, double pictureWidth,
                                     double pictureHeight) {
  const double scale = std::max(1, get_scale_factor());
  const double sx = pictureWidth / mosaicColumns_.back(), sy = pictureHeight / mosaicRows_.back();
  auto snap = [scale](double v) { return std::round(v * scale) / scale; };
  auto viewX = [&](int edge) {
    const double x = edge * sx;
    return snap(pictureX + (mirrorsPreview_ ? pictureWidth - x : x));
  };
  const size_t columns = mosaicColumns_.size() - 1;
  for (size_t j = 0; j + 1 < mosaicRows_.size(); ++j) {
    const double top = snap(pictureY + mosaicRows_[j] * sy), bottom = snap(pictureY + mosaicRows_[j + 1] * sy);
    for (size_t i = 0; i < columns; ++i) {
      const double a = viewX(mosaicColumns_[i]), b = viewX(mosaicColumns_[i + 1]);
      const uint8_t* texel = mosaicColours_.data() + 4 * (j * columns + i);
      const GdkRGBA colour{texel[2] / 255.0f, texel[1] / 255.0f, texel[0] / 255.0f, 1.0f};
      const graphene_rect_t cell = GRAPHENE_RECT_INIT(static_cast<float>(std::min(a, b)), static_cast<float>(top),
                                                      static_cast<float>(std::abs(b - a)), static_cast<float>(bottom - top));
      gtk_snapshot_append_color(snapshot, &colour, &cell);
    }
  }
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
  refreshPicture(picture.width, picture.height);
  if (mosaicCell_ > 0) {
    appendMosaic(snapshot, picture.x, picture.y, picture.width, picture.height);
    return;
  }
  platform::gtk_renderer::PixelPicture* shown = pictures_.current();
  if (shown == nullptr) return;

  gtk_snapshot_save(snapshot);
  const graphene_point_t origin = GRAPHENE_POINT_INIT(static_cast<float>(picture.x), static_cast<float>(picture.y));
  gtk_snapshot_translate(snapshot, &origin);
  if (mirrorsPreview_) {
    const graphene_point_t flip = GRAPHENE_POINT_INIT(static_cast<float>(picture.width), 0);
    gtk_snapshot_translate(snapshot, &flip);
    gtk_snapshot_scale(snapshot, -1, 1);
  }
  const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(picture.width), static_cast<float>(picture.height));
  shown->append(snapshot, GTK_WIDGET(gobj()), area);
  gtk_snapshot_restore(snapshot);
}

}  // namespace kanvel
