#pragma once

#include "editors/emotion/EmotionThresholdBarModel.h"

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/label.h>
#include <sigc++/signal.h>

namespace kanvel {

// A similarity value drawn as a filled track, with a thumb that shows and sets the activation
// threshold. It never writes the threshold itself: a drag reports each value through
// `signalChanging` and the release through `signalCommit`, and the owner passes the stored value
// back in with `setValues`. Arrow keys step the value by 0.02 and commit at once.
class EmotionThresholdBar : public Gtk::Box {
 public:
  EmotionThresholdBar();

  void setValues(const EmotionThresholdBarInputs& inputs);
  const EmotionThresholdBarInputs& values() const { return inputs_; }
  const EmotionThresholdBarModel& model() const { return model_; }
  std::string shownPercentText() const { return percent_.get_text(); }

  sigc::signal<void(double)> signalChanging;
  sigc::signal<void(double)> signalCommit;

  // The track area that takes the pointer, and its drag gesture (tests drive its signals).
  Gtk::DrawingArea& track() { return *track_; }
  Glib::RefPtr<Gtk::GestureDrag> dragGesture() const { return drag_; }
  Glib::RefPtr<Gtk::EventControllerKey> keyController() const { return keys_; }

 private:
  void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);
  void dragBegan(double x);
  void dragMoved(double offsetX);
  void dragEnded(double offsetX);
  bool keyPressed(guint keyval);
  void showCurrent();

  EmotionThresholdBarModel model_;
  EmotionThresholdBarInputs inputs_;
  bool hasValues_ = false;
  bool isHovering_ = false;
  double dragStartX_ = 0;
  Gtk::Label title_;
  Gtk::DrawingArea* track_ = nullptr;
  Gtk::Label percent_;
  Glib::RefPtr<Gtk::GestureDrag> drag_;
  Glib::RefPtr<Gtk::EventControllerKey> keys_;
};

}  // namespace kanvel
