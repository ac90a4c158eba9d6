#include "preferences/OutputSettingsPane.h"

#include "preferences/PreferenceRows.h"
#include "settings/L10n.h"
#include "settings/TrackingOutputProtocol.h"

namespace kanvel {

namespace rows = preference_rows;

OutputSettingsPane::OutputSettingsPane(AppPreferences& preferences) : Gtk::Box(Gtk::Orientation::VERTICAL) {
  AdwPreferencesPage* page = rows::page(*this);
  AdwPreferencesGroup* group = rows::group(page, L10n::t("tab.output"));
  std::vector<std::string> names;
  for (auto protocol : allCases<TrackingOutputProtocol>()) names.push_back(displayName(protocol));
  rows::comboRow(group, L10n::t("menu.protocol"), names, static_cast<unsigned>(preferences.outputProtocol()),
                 [&preferences](unsigned index) {
                   const auto protocols = allCases<TrackingOutputProtocol>();
                   if (index < protocols.size()) preferences.outputProtocolRaw = std::string(rawValue(protocols[index]));
                 });
  rows::switchRow(group, L10n::t("settings.output.inject_arkit"), {}, preferences.injectARKitCustomParams, connections_);
}

}  // namespace kanvel
