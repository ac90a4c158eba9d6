#pragma once

#include "pipeline/emotions/EmotionPatternController.h"
#include "shell/EmotionHUDPresenter.h"
#include "shell/TimelineTicker.h"

#include <gtkmm.h>
#include <memory>

namespace kanvel {

// The chips of the emotion rules driving the avatar now, in the stage's top-trailing corner. The
// engine's live state is sampled every 0.2 s on the common timeline; the chips are rebuilt only
// when the sampled list differs. Takes no input.
class ActiveEmotionHUD : public Gtk::Box {
 public:
  ActiveEmotionHUD(EmotionPatternController& emotions, time::Clock& clock);
  ~ActiveEmotionHUD() override;

  static constexpr double kPeriodSeconds = 0.2;

  void sample();
  const std::vector<EmotionHUDChip>& chips() const { return chips_; }

 private:
  void rebuild();

  EmotionPatternController& emotions_;
  std::vector<EmotionHUDChip> chips_;
  std::unique_ptr<TimelineTicker> ticker_;
  sigc::connection profileChanged_;
};

}  // namespace kanvel
