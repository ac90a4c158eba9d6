/*
 * Checks the menu as a window receives it: the exported model must follow the state, and
 * activating an item must do what its label says. The fixture joins fake outputs, the commands and
 * an action group. A test changes the fakes, passes their state to update and reads the labels
 * back by action name. The model is fetched once and kept, so the tests also show that update
 * changes that same object. Labels follow the fakes only through update, so it has to run again
 * before each reading.
 */
#include "ShellFakes.h"
#include "support/FakeAvatarSelection.h"
#include "settings/L10n.h"
#include "shell/AppMenuModel.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace kanvel;
using namespace kanvel::testing;

namespace {

// The label of the item that names `action`, read through the exported model as a window reads it.
std::optional<std::string> attribute(GMenuModel* model, int item, const char* name) {
  gchar* text = nullptr;
  // The "s" format hands over a newly allocated string, which is copied and freed below. A missing
  // attribute, or one of another type, returns here with nothing to free.
  if (!g_menu_model_get_item_attribute(model, item, name, "s", &text)) return std::nullopt;
  std::string value(text);
  g_free(text);
  return value;
}

// Searches depth first and returns the first match, testing an item's own action before following
// its submenu and section. An empty result tells the tests that no item has the action.
std::optional<std::string> labelOf(GMenuModel* model, const std::string& action) {
  for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
    if (attribute(model, i, G_MENU_ATTRIBUTE_ACTION) == action) return attribute(model, i, G_MENU_ATTRIBUTE_LABEL);
    for (const char* link : {G_MENU_LINK_SUBMENU, G_MENU_LINK_SECTION}) {
      if (GMenuModel* child = g_menu_model_get_item_link(model, i, link)) {
        auto found = labelOf(child, action);
        // The link getter returned a new reference, so it is dropped whether or not the search
        // succeeded; the found label is a copy and outlives it.
        g_object_unref(child);
        if (found) return found;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> labelOf(const Glib::RefPtr<Gio::MenuModel>& model, const std::string& action) {
  return labelOf(model->gobj(), action);
}

// Members are declared in the order they depend on each other: folder, domain, preferences, then
// the outputs, then the commands built from them.
struct MenuFixture : ::testing::Test {
  MenuFixture() {
    Gio::init();
    preferences.outputProtocolRaw = "vts";
    AppMenuModel::addCommandActions(*actions, commands);
  }
  // Reads the fakes afresh on each call; the leading false selects Face Link.
  MenuState state() const { return {false, vts.status, ifacial.sending, vmc.sending}; }

  TempDir dir;
  platform::DefaultsDomain domain{"p", dir.path()};
  AppPreferences preferences{domain, std::make_shared<kanvel::testing::FakeAvatarSelection>()};
  CallLog log;
  FakeSender ifacial{log, "ifacial"}, vmc{log, "vmc"};
  FakeVTubeStudio vts{log};
  AppMenuCommands commands{preferences, vts, ifacial, vmc, nullptr};
  Glib::RefPtr<Gio::SimpleActionGroup> actions = Gio::SimpleActionGroup::create();
  AppMenuModel menus;
};

}  // namespace

TEST_F(MenuFixture, TheShownMenuFollowsTheStateAndItsItemsDoWhatTheySay) {
  menus.update(state());
  const Glib::RefPtr<Gio::MenuModel> shown = menus.model();  // what the window was given at start
  EXPECT_EQ(labelOf(shown, "app.toggle-vts"), L10n::t("button.vts.connect"));

  vts.status = VTubeStudioStatusKind::authenticated;
  // Set to true so that the check after disconnecting can fail if the preference is not cleared.
  vts.prefer = true;
  menus.update(state());
  ASSERT_EQ(labelOf(shown, "app.toggle-vts"), L10n::t("button.vts.disconnect"));
  actions->activate_action("toggle-vts");
  EXPECT_EQ(vts.status, VTubeStudioStatusKind::disconnected);
  EXPECT_FALSE(vts.prefer);

  menus.update(state());
  ASSERT_EQ(labelOf(shown, "app.toggle-vts"), L10n::t("button.vts.connect"));
  actions->activate_action("toggle-vts");
  EXPECT_TRUE(vts.prefer);

  const std::pair<const char*, FakeSender*> senders[] = {{"vmc", &vmc}, {"ifacial", &ifacial}};
  for (const auto& [name, sender] : senders) {
    SCOPED_TRACE(name);
    // For "vmc" this gives toggle-vmc, whose label must go from menu.vmc.start to menu.vmc.stop
    // and whose two activations start and then stop the sender.
    const std::string action = std::string("toggle-") + name;
    menus.update(state());
    ASSERT_EQ(labelOf(shown, "app." + action), L10n::t(std::string("menu.") + name + ".start"));
    actions->activate_action(action);
    EXPECT_TRUE(sender->sending);
    menus.update(state());
    ASSERT_EQ(labelOf(shown, "app." + action), L10n::t(std::string("menu.") + name + ".stop"));
    actions->activate_action(action);
    EXPECT_FALSE(sender->sending);
  }
}

TEST_F(MenuFixture, TheOutputMenuComesAndGoesWithTheUseModeInTheSameModel) {
  menus.update(state());
  const Glib::RefPtr<Gio::MenuModel> shown = menus.model();
  // Taken from the model instead of written as a number: avatar mode must show one menu fewer, and
  // the way back must restore the count.
  const int faceLinkMenus = shown->get_n_items();
  menus.update({true, vts.status, false, false});
  EXPECT_EQ(shown->get_n_items(), faceLinkMenus - 1);
  EXPECT_FALSE(labelOf(shown, "app.toggle-vts"));
  menus.update(state());
  EXPECT_EQ(shown->get_n_items(), faceLinkMenus);
  EXPECT_TRUE(labelOf(shown, "app.toggle-vts"));
}

// Help sits where GNOME applications keep it, in a section of its own just above Quit, in every mode.
TEST_F(MenuFixture, TheApplicationMenuEndsWithHelpAboveQuit) {
  for (bool avatarStudio : {false, true}) {
    SCOPED_TRACE(avatarStudio ? "avatar" : "face link");
    menus.update({avatarStudio, vts.status, false, false});
    GMenuModel* bar = G_MENU_MODEL(menus.model()->gobj());
    GMenuModel* application = g_menu_model_get_item_link(bar, 0, G_MENU_LINK_SUBMENU);
    ASSERT_NE(application, nullptr);
    const int sections = g_menu_model_get_n_items(application);
    // Guards the indexes below, since sections - 2 would be negative with fewer than two sections.
    ASSERT_GE(sections, 2);
    // Gives the action only if the section holds exactly one item, so anything placed beside Help
    // or Quit fails the comparison.
    auto onlyAction = [&](int index) {
      GMenuModel* section = g_menu_model_get_item_link(application, index, G_MENU_LINK_SECTION);
      std::optional<std::string> action = g_menu_model_get_n_items(section) == 1 ? attribute(section, 0, G_MENU_ATTRIBUTE_ACTION)
                                                                                 : std::nullopt;
      g_object_unref(section);
      return action;
    };
    EXPECT_EQ(onlyAction(sections - 2), "app.help");
    EXPECT_EQ(onlyAction(sections - 1), "app.quit");
    EXPECT_EQ(labelOf(menus.model(), "app.help"), L10n::t("menu.help"));
    g_object_unref(application);
  }
}
