#pragma once

#include "pipeline/emotions/EmotionTriggerShape.h"

#include <functional>
#include <gtkmm/box.h>

namespace kanvel {

// The add-term popover's content: every trigger shape under its face region's heading, including
// shapes the rule already has (the engine adds those no second time).
class EmotionTermPicker : public Gtk::Box {
 public:
  explicit EmotionTermPicker(std::function<void(EmotionTriggerShape)> picked);
};

}  // namespace kanvel
