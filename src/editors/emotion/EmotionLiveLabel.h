#pragma once

#include "editors/emotion/EmotionEditorTimeline.h"
#include "settings/ScopedConnection.h"

#include <functional>
#include <gtkmm/label.h>
#include <string>

namespace kanvel {

// A text that re-reads the engine's live state on every meter tick of the editor's shared
// timeline: the match badge, the active or idle word, a term's score. It observes nothing, so
// live values never rebuild the card around it.
class EmotionLiveLabel : public Gtk::Label {
 public:
  struct Reading {
    std::string text;
    bool emphasised = false;  // the active word in the badge

    bool operator==(const Reading&) const = default;
  };

  EmotionLiveLabel(EmotionEditorTimeline& timeline, std::function<Reading()> read);

  void refresh();

 private:
  std::function<Reading()> read_;
  Reading shown_;
  ScopedConnection tick_;
};

}  // namespace kanvel
