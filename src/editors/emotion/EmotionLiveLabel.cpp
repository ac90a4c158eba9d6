/*
 * Keeps a label in step with a reading callback, once at construction and then on each meter tick.
 */
#include "editors/emotion/EmotionLiveLabel.h"

namespace kanvel {

EmotionLiveLabel::EmotionLiveLabel(EmotionEditorTimeline& timeline, std::function<Reading()> read)
    : read_(std::move(read)) {
  tick_ = timeline.signalMeters.connect([this] { refresh(); });
  shown_.text = "\x01";  // differs from every reading, so the first refresh draws
  refresh();
}

void EmotionLiveLabel::refresh() {
  const Reading reading = read_();
  // With text and emphasis both unchanged, the widget is left untouched, which spares a new layout
  // every 0.2 s.
  if (reading == shown_) return;
  shown_ = reading;
  set_text(reading.text);
  if (reading.emphasised) add_css_class("kanvel-emotion-active");
  else remove_css_class("kanvel-emotion-active");
}

}  // namespace kanvel
