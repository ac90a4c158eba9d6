#include "editors/emotion/EmotionThresholdBar.h"
#include "platform/gtkstyle/Tooltip.h"

#include "platform/gtkstyle/StyleSheet.h"
#include "settings/L10n.h"

#include <cmath>
#include <gdk/gdkkeysyms.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/stylecontext.h>

namespace kanvel {

namespace {

constexpr int kTitleWidth = 88;
constexpr int kPercentWidth = 44;
constexpr int kTrackAreaHeight = 22;
constexpr double kDragScale = 1.06;
constexpr double kHoverScale = 1.03;

void capsule(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double width, double height) {
  const double r = height / 2;
  cr->begin_new_sub_path();
  cr->arc(x + width - r, y + r, r, -M_PI / 2, M_PI / 2);
  cr->arc(x + r, y + r, r, M_PI / 2, 3 * M_PI / 2);
  cr->close_path();
}

// A slider's role is fixed when the widget is made, so the track is made through the C API and
// handed to `box`, which owns it from then on; the wrapper lives as long as the widget.
Gtk::DrawingArea* appendSliderTrack(Gtk::Box& box) {
  GtkWidget* raw = GTK_WIDGET(g_object_new(GTK_TYPE_DRAWING_AREA, "accessible-role", GTK_ACCESSIBLE_ROLE_SLIDER, nullptr));
  gtk_box_append(box.gobj(), raw);
  return Glib::wrap(GTK_DRAWING_AREA(raw));
}

}  // namespace

EmotionThresholdBar::EmotionThresholdBar() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 6) {
  title_.set_text(L10n::t("emotion.pattern.activate_threshold"));
  title_.set_size_request(kTitleWidth, -1);
  title_.set_xalign(0);
  title_.add_css_class("kanvel-emotion-caption");
  percent_.set_size_request(kPercentWidth, -1);
  percent_.set_xalign(1);
  percent_.add_css_class("kanvel-emotion-caption");
  percent_.add_css_class("kanvel-emotion-mono");
  append(title_);
  track_ = appendSliderTrack(*this);
  track_->set_hexpand(true);
  track_->set_content_height(kTrackAreaHeight);
  track_->set_focusable(true);
  track_->set_draw_func(sigc::mem_fun(*this, &EmotionThresholdBar::draw));
  append(percent_);
  gtkstyle::setTooltip(*this, L10n::t("emotion.pattern.threshold_bar_help"));
  gtk_accessible_update_property(GTK_ACCESSIBLE(track_->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 L10n::t("emotion.pattern.activate_threshold").c_str(), GTK_ACCESSIBLE_PROPERTY_VALUE_MIN,
                                 EmotionThresholdBarModel::kMinimumValue, GTK_ACCESSIBLE_PROPERTY_VALUE_MAX,
                                 EmotionThresholdBarModel::kMaximumValue, -1);

  drag_ = Gtk::GestureDrag::create();
  drag_->set_button(GDK_BUTTON_PRIMARY);
  drag_->signal_drag_begin().connect([this](double x, double) { dragBegan(x); });
  drag_->signal_drag_update().connect([this](double dx, double) { dragMoved(dx); });
  drag_->signal_drag_end().connect([this](double dx, double) { dragEnded(dx); });
  track_->add_controller(drag_);

  auto motion = Gtk::EventControllerMotion::create();
  motion->signal_enter().connect([this](double, double) {
    isHovering_ = true;
    track_->queue_draw();
  });
  motion->signal_leave().connect([this] {
    isHovering_ = false;
    track_->queue_draw();
  });
  track_->add_controller(motion);

  keys_ = Gtk::EventControllerKey::create();
  keys_->signal_key_pressed().connect([this](guint keyval, guint, Gdk::ModifierType) { return keyPressed(keyval); },
                                     false);
  track_->add_controller(keys_);
  showCurrent();
}

void EmotionThresholdBar::setValues(const EmotionThresholdBarInputs& inputs) {
  const bool thresholdMoved = hasValues_ && inputs.threshold != inputs_.threshold;
  if (hasValues_ && inputs == inputs_) return;
  inputs_ = inputs;
  hasValues_ = true;
  if (thresholdMoved) model_.thresholdChanged();
  showCurrent();
}

void EmotionThresholdBar::showCurrent() {
  const double shown = model_.shownThreshold(inputs_.threshold);
  percent_.set_text(EmotionThresholdBarModel::percentText(shown));
  gtk_accessible_update_property(GTK_ACCESSIBLE(track_->gobj()), GTK_ACCESSIBLE_PROPERTY_VALUE_NOW, shown,
                                 GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT,
                                 EmotionThresholdBarModel::accessibilityValue(inputs_.similarity, shown).c_str(), -1);
  track_->queue_draw();
}

void EmotionThresholdBar::dragBegan(double x) {
  dragStartX_ = x;
  signalChanging.emit(model_.dragChanged(x, track_->get_width()));
  showCurrent();
}

void EmotionThresholdBar::dragMoved(double offsetX) {
  signalChanging.emit(model_.dragChanged(dragStartX_ + offsetX, track_->get_width()));
  showCurrent();
}

void EmotionThresholdBar::dragEnded(double offsetX) {
  signalCommit.emit(model_.dragEnded(dragStartX_ + offsetX, track_->get_width()));
  showCurrent();
}

bool EmotionThresholdBar::keyPressed(guint keyval) {
  int direction = 0;
  if (keyval == GDK_KEY_Right || keyval == GDK_KEY_Up || keyval == GDK_KEY_KP_Add || keyval == GDK_KEY_plus) direction = +1;
  if (keyval == GDK_KEY_Left || keyval == GDK_KEY_Down || keyval == GDK_KEY_KP_Subtract || keyval == GDK_KEY_minus) direction = -1;
  if (direction == 0) return false;
  signalCommit.emit(model_.accessibilityStep(inputs_.threshold, direction));
  return true;
}

void EmotionThresholdBar::draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
  const double w = std::max(width, 1);
  const double trackY = (height - EmotionThresholdBarModel::kTrackHeight) / 2;
  const Gdk::RGBA foreground = get_style_context()->get_color();
  const Gdk::RGBA accent = gtkstyle::namedColor(*this, "accent_bg_color", "#C2477A");

  capsule(cr, 0, trackY, w, EmotionThresholdBarModel::kTrackHeight);
  cr->set_source_rgba(foreground.get_red(), foreground.get_green(), foreground.get_blue(), 0.22);
  cr->fill();

  capsule(cr, 0, trackY, EmotionThresholdBarModel::fillWidth(inputs_.similarity, w), EmotionThresholdBarModel::kTrackHeight);
  cr->set_source_rgba(accent.get_red(), accent.get_green(), accent.get_blue(), inputs_.isWinning ? 0.95 : 0.55);
  cr->fill();

  const double scale = model_.isDragging() ? kDragScale : (isHovering_ ? kHoverScale : 1.0);
  const double radius = EmotionThresholdBarModel::kThumbSize * 0.5 * scale;
  const double cx = EmotionThresholdBarModel::thumbCenterX(model_.shownThreshold(inputs_.threshold), w);
  const double cy = height * 0.5;
  cr->arc(cx, cy + 0.5, radius + 1.2, 0, 2 * M_PI);
  cr->set_source_rgba(0, 0, 0, 0.22 / 2);
  cr->fill();
  cr->arc(cx, cy, radius, 0, 2 * M_PI);
  const Gdk::RGBA base = gtkstyle::namedColor(*this, "theme_base_color", "#FFFFFF");
  cr->set_source_rgba(base.get_red(), base.get_green(), base.get_blue(), 1);
  cr->fill_preserve();
  cr->set_source_rgba(foreground.get_red(), foreground.get_green(), foreground.get_blue(), 0.16);
  cr->set_line_width(0.5);
  cr->stroke();
}

}  // namespace kanvel
