#include "GtkTestApplication.h"
#include "support/FakeAvatarSelection.h"
#include "ShellFakes.h"
#include "settings/L10n.h"
#include "shell/MainWindow.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kanvel;
using namespace kanvel::testing;

namespace {

void drainMainContext() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// One main window over fakes, counting how often each piece of its content is made.
class WindowFixture : public ::testing::Test {
 protected:
  WindowFixture() {
    std::ofstream(dir / "p.json") << nlohmann::json{{"onboarding.acceptedPrivateAPI", true}, {"app.useMode", "faceLink"},
                                                    {"output.protocol", "vmc"}, {"preview.visualizationMode", "SampleHead 3D"},
                                                    {"app.language", "en"}}.dump();
    domain = std::make_unique<platform::DefaultsDomain>("p", dir.path());
    preferences = std::make_unique<AppPreferences>(*domain, std::make_shared<kanvel::testing::FakeAvatarSelection>());
    preferences->setLanguage(AppLanguage::english);
  }
  ~WindowFixture() override {
    window.reset();
    preferences->setLanguage(AppLanguage::system);
    drainMainContext();
  }

  MainWindow& open() {
    MainWindow::Content content;
    content.makeStage = [this]() -> Gtk::Widget* {
      ++stages;
      return Gtk::make_managed<Gtk::Label>("stage");
    };
    content.makeSidePanelEditor = [this]() -> Gtk::Widget* {
      ++editors;
      return Gtk::make_managed<Gtk::Label>("editor");
    };
    content.makeBanners = [this]() -> Gtk::Widget* {
      ++banners;
      return Gtk::make_managed<Gtk::Label>(L10n::t("banner.camera_denied"));
    };
    content.statusText = [] { return L10n::t("menu.settings"); };
    window = std::make_unique<MainWindow>(
        application,
        MainWindowRuntime::Ports{*preferences, mounts, session, ifacial, vmc, vts, video, clock, focus, [] {}, [] {},
                                 [](bool) { return DebugDumpOutcome{}; }, [](const std::string&) {}},
        std::move(content));
    drainMainContext();
    return *window;
  }

  // The texts of every label in the window, in tree order.
  static void collectLabels(Gtk::Widget& widget, std::vector<std::string>& into) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) into.push_back(label->get_text());
    for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) collectLabels(*child, into);
  }
  bool shows(const std::string& text) {
    std::vector<std::string> labels;
    collectLabels(*window, labels);
    return std::find(labels.begin(), labels.end(), text) != labels.end();
  }

  const Glib::RefPtr<Gtk::Application>& application = gtkTestApplication();
  TempDir dir;
  std::unique_ptr<platform::DefaultsDomain> domain;
  std::unique_ptr<AppPreferences> preferences;
  PipelineMounts mounts{PipelineMounts::Build()};
  SidePanelSessionState session;
  CallLog log;
  FakeSender ifacial{log, "ifacial"}, vmc{log, "vmc"};
  FakeVTubeStudio vts{log};
  FakeVideoRouting video{log};
  time::FakeClock clock;
  FakeFocus focus;
  std::unique_ptr<MainWindow> window;
  int stages = 0, editors = 0, banners = 0;
};

}  // namespace

// The camera stage keeps its running picture through the periodic side-panel remount and through
// changes that leave the kind of stage as it is; only a change of stage kind builds a new one.
TEST_F(WindowFixture, OnlyTheSidePanelIsRemounted) {
  MainWindow& main = open();
  ASSERT_EQ(stages, 1);
  ASSERT_EQ(editors, 1);

  struct Step {
    const char* name;
    std::function<void()> change;
    int newStages;
  };
  const Step steps[] = {
      {"periodic remount", [&] { main.runtime().sidePanelRemountEpoch = 1; }, 0},
      {"protocol", [&] { preferences->outputProtocolRaw = std::string("ifacial"); }, 0},
      {"side tab", [&] { session.expressionSideTab = SidePanelSessionState::ExpressionSideTab::emotion; }, 0},
      {"use mode with another stage", [&] { preferences->useModeRaw = std::string("avatarStudio"); }, 1},
      {"visualization with another stage", [&] { preferences->visualizationModeRaw = std::string("Both"); }, 1},
      {"visualization with the same stage", [&] { preferences->visualizationModeRaw = std::string("both"); }, 0},
      {"use mode back", [&] { preferences->useModeRaw = std::string("faceLink"); }, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const int stagesBefore = stages, editorsBefore = editors;
    step.change();
    drainMainContext();
    EXPECT_EQ(editors, editorsBefore + 1);
    EXPECT_EQ(stages, stagesBefore + step.newStages);
  }
}

// A language change shows the banners and the status line in the new language at once.
TEST_F(WindowFixture, ALanguageChangeRebuildsBannersAndStatus) {
  open();
  const std::string englishBanner = L10n::t("banner.camera_denied");
  const std::string englishStatus = L10n::t("menu.settings");
  ASSERT_TRUE(shows(englishBanner));
  ASSERT_TRUE(shows(englishStatus));

  preferences->setLanguage(AppLanguage::japanese);
  const std::string japaneseBanner = L10n::t("banner.camera_denied");
  const std::string japaneseStatus = L10n::t("menu.settings");
  ASSERT_NE(japaneseBanner, englishBanner);
  EXPECT_EQ(banners, 2);
  EXPECT_TRUE(shows(japaneseBanner));
  EXPECT_FALSE(shows(englishBanner));
  EXPECT_TRUE(shows(japaneseStatus));
  EXPECT_FALSE(shows(englishStatus));
}
