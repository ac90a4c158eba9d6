#include "shell/ActiveEmotionHUD.h"

namespace kanvel {

ActiveEmotionHUD::ActiveEmotionHUD(EmotionPatternController& emotions, time::Clock& clock)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 4), emotions_(emotions) {
  set_can_target(false);
  set_halign(Gtk::Align::END);
  set_valign(Gtk::Align::START);
  set_margin(10);
  profileChanged_ = emotions_.signalProfileChanged.connect([this] { set_visible(emotions_.profile().enabled); });
  set_visible(emotions_.profile().enabled);
  // The first chips appear at the first tick, not when the HUD is placed.
  ticker_ = std::make_unique<TimelineTicker>(clock, kPeriodSeconds, [this] { sample(); });
}

ActiveEmotionHUD::~ActiveEmotionHUD() {
  ticker_.reset();
  profileChanged_.disconnect();
}

void ActiveEmotionHUD::sample() {
  const EmotionPatternProfile& profile = emotions_.profile();
  std::vector<EmotionHUDRule> rules;
  rules.reserve(profile.rules.size());
  for (const auto& rule : profile.rules) rules.push_back({rule.id, rule.displayName, rule.enabled});
  std::map<std::string, double> weights;
  for (const auto& [id, state] : emotions_.live()) weights.emplace(id, state.weight);
  std::vector<EmotionHUDChip> chips = presentEmotionChips(profile.enabled, rules, weights);
  if (chips == chips_) return;
  chips_ = std::move(chips);
  rebuild();
}

void ActiveEmotionHUD::rebuild() {
  while (Gtk::Widget* child = get_first_child()) remove(*child);
  for (const EmotionHUDChip& chip : chips_) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    row->add_css_class("kanvel-hud-chip");
    row->set_halign(Gtk::Align::END);
    auto* name = Gtk::make_managed<Gtk::Label>();
    name->set_text(chip.name);  // the user's own rule name, never markup
    name->set_single_line_mode(true);
    name->set_ellipsize(Pango::EllipsizeMode::END);
    name->add_css_class("kanvel-hud-name");
    auto* percent = Gtk::make_managed<Gtk::Label>(emotionChipPercent(chip.weight));
    percent->add_css_class("kanvel-hud-percent");
    row->append(*name);
    row->append(*percent);
    append(*row);
  }
}

}  // namespace kanvel
