/*
 * Decides which settings tabs exist for a use mode and which one is selected. Requests and clicks
 * both end in setSelected(), but only requests go through resolvedTab() first. The window hears of
 * the results through the two signals.
 */
#include "preferences/SettingsFramePresenter.h"

namespace kanvel {
namespace {

bool isAvatarStudio(std::string_view useModeRaw) { return useModeRaw == rawValue(AppUseMode::avatarStudio); }

}  // namespace

SettingsFramePresenter::SettingsFramePresenter(AppPreferences& preferences) : preferences_(preferences) {
  // The tick is watched rather than the preferred tab, so a repeated request for the same tab can
  // still bring it back after a click elsewhere.
  requestConnection_ = preferences_.settingsTabRequestTick.signalChanged.connect([this](int64_t) { appear(); });
  useModeConnection_ = preferences_.useModeRaw.signalChanged.connect([this](const std::string&) { signalTabsChanged.emit(); });
}

std::vector<SettingsTab> SettingsFramePresenter::tabsForUseMode(std::string_view useModeRaw) {
  std::vector<SettingsTab> tabs;
  for (SettingsTab tab : allCases<SettingsTab>()) {
    if (tab == SettingsTab::virtualCamera && !isAvatarStudio(useModeRaw)) continue;
    if (tab == SettingsTab::output && isAvatarStudio(useModeRaw)) continue;
    tabs.push_back(tab);
  }
  return tabs;
}

// Must hide the same tabs as tabsForUseMode(), or a request could land on a tab that has no page.
SettingsTab SettingsFramePresenter::resolvedTab(SettingsTab requested, std::string_view useModeRaw) {
  if (requested == SettingsTab::virtualCamera && !isAvatarStudio(useModeRaw)) return SettingsTab::camera;
  if (requested == SettingsTab::output && isAvatarStudio(useModeRaw)) return SettingsTab::camera;
  return requested;
}

std::vector<SettingsTab> SettingsFramePresenter::tabs() const { return tabsForUseMode(preferences_.useModeRaw.get()); }

void SettingsFramePresenter::appear() {
  setSelected(resolvedTab(preferences_.preferredSettingsTab.get(), preferences_.useModeRaw.get()));
}

void SettingsFramePresenter::select(SettingsTab tab) { setSelected(tab); }

void SettingsFramePresenter::setSelected(SettingsTab tab) {
  // Selecting the current tab again emits nothing. Otherwise selected_ is stored before the
  // signal, so a handler that calls selectedTab() reads the new tab.
  if (tab == selected_) return;
  selected_ = tab;
  signalSelectedTabChanged.emit(tab);
}

}  // namespace kanvel
