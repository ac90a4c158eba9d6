#include "shell/AppMenuModel.h"

#include "kanvel/BuildInfo.h"
#include "settings/L10n.h"

namespace kanvel {
namespace {

Glib::RefPtr<Gio::Menu> submenuFor(const Menu& menu) {
  auto submenu = Gio::Menu::create();
  auto section = Gio::Menu::create();
  std::string sectionTitleKey;
  auto flush = [&] {
    if (section->get_n_items() > 0) {
      if (sectionTitleKey.empty()) {
        submenu->append_section(section);
      } else {
        submenu->append_section(L10n::t(sectionTitleKey), section);
      }
    }
    section = Gio::Menu::create();
    sectionTitleKey.clear();
  };
  for (const MenuItem& item : menu.items) {
    switch (item.kind) {
      case MenuItem::Kind::separator:
        flush();
        sectionTitleKey = item.titleKey;
        break;
      case MenuItem::Kind::choice: {
        auto entry = Gio::MenuItem::create(L10n::t(item.titleKey), "");
        entry->set_action_and_target("app." + item.action, Glib::Variant<Glib::ustring>::create(item.target));
        section->append_item(entry);
        break;
      }
      default: section->append(L10n::t(item.titleKey), "app." + item.action);
    }
  }
  if (menu.titleKey.empty()) {
    section->append(L10n::t("menu.settings"), "app.preferences");
    section->append(L10n::t("menu.new_window"), "app.new-window");
    flush();
    // Where GNOME applications keep it: last before Quit, opened with F1 too.
    auto help = Gio::Menu::create();
    help->append(L10n::t("menu.help"), "app.help");
    submenu->append_section(help);
    auto quit = Gio::Menu::create();
    quit->append(L10n::t("menu.quit"), "app.quit");
    submenu->append_section(quit);
  }
  flush();
  return submenu;
}

}  // namespace

AppMenuModel::AppMenuModel() : bar_(Gio::Menu::create()) {}

void AppMenuModel::update(const MenuState& state) {
  bar_->remove_all();
  for (const Menu& menu : buildAppMenus(state)) {
    bar_->append_submenu(menu.titleKey.empty() ? std::string(build::kProductName) : L10n::t(menu.titleKey), submenuFor(menu));
  }
}

void AppMenuModel::addCommandActions(Gio::ActionMap& actions, AppMenuCommands& commands) {
  actions.add_action("toggle-vts", [&commands] { commands.toggleVTubeStudio(); });
  actions.add_action("toggle-ifacial", [&commands] { commands.toggleIFacialMocap(); });
  actions.add_action("toggle-vmc", [&commands] { commands.toggleVMC(); });
  actions.add_action("open-output-settings", [&commands] { commands.openOutputSettings(); });
}

}  // namespace kanvel
