#pragma once

#include "platform/gtkrenderer/PixelPicture.h"
#include "platform/gtkrenderer/ShownPictures.h"
#include "platform/video/PixelBuffer.h"

#include <gtkmm/widget.h>

#include <memory>
#include <vector>

namespace kanvel {

class CameraFrameMailbox;

// Shows the newest camera frame fitted into the widget with its aspect ratio kept, on the stage
// backdrop colour, mirrored or not, and pixelated when the privacy mosaic is on. It only reads the
// capture's frame mailbox on the widget's frame clock; it never takes part in frame delivery.
class CameraPreviewView : public Gtk::Widget {
 public:
  struct Inputs {
    std::shared_ptr<CameraFrameMailbox> session;
    bool mirrorsPreview = false;
    double videoWidth = 640;
    double videoHeight = 480;
    bool privacyMosaicEnabled = false;
  };

  explicit CameraPreviewView(const Inputs& inputs);
  ~CameraPreviewView() override;

  // Takes changed inputs; the mailbox is replaced only when it is a different object.
  void update(const Inputs& inputs);

  const std::shared_ptr<CameraFrameMailbox>& session() const { return session_; }

  // What the last drawing made: the picture's size in pixels (0 × 0 without one) and the mosaic's
  // cell count.
  int textureWidth() const { return pictures_.current() ? pictures_.current()->width() : 0; }
  int textureHeight() const { return pictures_.current() ? pictures_.current()->height() : 0; }
  size_t mosaicCellCount() const { return mosaicCell_ > 0 ? mosaicColours_.size() / 4 : 0; }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;

 private:
  static gboolean onTick(GtkWidget* widget, GdkFrameClock* clock, gpointer data);
  void refreshPicture(double pictureWidth, double pictureHeight);
  bool refreshMosaic(const std::shared_ptr<platform::PixelBuffer>& frame, int cell);
  bool refreshTexture(const std::shared_ptr<platform::PixelBuffer>& frame, int textureWidth, int textureHeight);
  void appendMosaic(GtkSnapshot* snapshot, double pictureX, double pictureY, double pictureWidth, double pictureHeight);
  void clearTexture();

  std::shared_ptr<CameraFrameMailbox> session_;
  bool mirrorsPreview_ = false;
  double videoWidth_ = 640;
  double videoHeight_ = 480;
  bool privacyMosaicEnabled_ = false;

  guint tickID_ = 0;
  uint64_t drawnSequence_ = 0;
  // What was made from the frame last drawn: a picture no larger than the one on screen, or with
  // the mosaic one colour a cell, drawn as sharp rectangles.
  std::shared_ptr<platform::PixelBuffer> pictureSource_;
  platform::gtk_renderer::ShownPictures pictures_;
  std::shared_ptr<platform::PixelBufferPool> texturePool_;
  int mosaicCell_ = 0;  // 0 while the texture is shown
  std::vector<int> mosaicColumns_, mosaicRows_;
  std::vector<uint8_t> mosaicColours_;  // BGRA, one texel a cell
};

}  // namespace kanvel
