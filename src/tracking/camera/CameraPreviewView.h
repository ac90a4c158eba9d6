#pragma once

#include "platform/video/PixelBuffer.h"

#include <gtkmm/widget.h>

#include <memory>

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

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;

 private:
  static gboolean onTick(GtkWidget* widget, GdkFrameClock* clock, gpointer data);
  void refreshTexture(double pictureWidth, double pictureHeight);
  void clearTexture();

  std::shared_ptr<CameraFrameMailbox> session_;
  bool mirrorsPreview_ = false;
  double videoWidth_ = 640;
  double videoHeight_ = 480;
  bool privacyMosaicEnabled_ = false;

  guint tickID_ = 0;
  uint64_t drawnSequence_ = 0;
  GdkTexture* texture_ = nullptr;
  std::shared_ptr<platform::PixelBuffer> textureSource_;
  bool textureMosaic_ = false;
  int textureCell_ = 0;
  std::shared_ptr<platform::PixelBufferPool> bgraPool_;
};

}  // namespace kanvel
