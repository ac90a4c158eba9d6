#include "SettingsWindowFixture.h"
#include "platform/cmio/CameraMessage.h"
#include "PreferencesFixture.h"
#include "VideoOutputFakes.h"
#include "outputs/LoopbackReceiver.h"
#include "crashreporting/RecordingCrashReporter.h"
#include "platform/time/FakeClock.h"
#include "preferences/AdvancedSettingsPane.h"
#include "kanvel/BuildInfo.h"
#include "preferences/AboutView.h"
#include "preferences/OutputSettingsPane.h"
#include "preferences/SettingsWindow.h"
#include "preferences/VirtualCameraSettingsPane.h"
#include "shell/WidgetRender.h"
#include "platform/dispatch/MainThread.h"
#include "settings/L10n.h"
#include "settings/RefusalText.h"
#include "updates/UpdaterFakes.h"

#include <filesystem>
#include <functional>
#include "platform/gtkstyle/Tooltip.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <iostream>
#include <optional>

using namespace kanvel;
using namespace kanvel::testing;

namespace {

Gtk::Widget* find(Gtk::Widget& root, const std::function<bool(Gtk::Widget&)>& match) {
  if (match(root)) return &root;
  for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
    if (Gtk::Widget* found = find(*child, match)) return found;
  }
  return nullptr;
}

Gtk::Label* labelReading(Gtk::Widget& root, const std::string& text) {
  return dynamic_cast<Gtk::Label*>(find(root, [&](Gtk::Widget& w) {
    auto* label = dynamic_cast<Gtk::Label*>(&w);
    return label && std::string(label->get_text()) == text;
  }));
}

// The switch on the preference row titled `title`.
Gtk::Switch* switchOnRow(Gtk::Widget& root, const std::string& title) {
  Gtk::Widget* row = find(root, [&](Gtk::Widget& w) {
    return ADW_IS_PREFERENCES_ROW(w.gobj()) && title == adw_preferences_row_get_title(ADW_PREFERENCES_ROW(w.gobj()));
  });
  return row ? dynamic_cast<Gtk::Switch*>(find(*row, [](Gtk::Widget& w) { return dynamic_cast<Gtk::Switch*>(&w) != nullptr; }))
             : nullptr;
}

Gtk::Button* buttonWithTooltip(Gtk::Widget& root, const std::string& tooltip) {
  return dynamic_cast<Gtk::Button*>(find(root, [&](Gtk::Widget& w) {
    return dynamic_cast<Gtk::Button*>(&w) && gtkstyle::tooltipOf(w) == tooltip;
  }));
}

// Renders `widget` to a PNG in the test's home folder and names the file in the log.
// Renders `widget` to a PNG in the test's home folder and names the file in the log. The widget
// draws itself here from its current allocation, so no painted frame is awaited; `turns` lets an
// animation still running (a row that is expanding) advance first.
void screenshot(Gtk::Widget& widget, Gtk::Native& native, const std::string& name, int turns = 0) {
  while (!widget.get_mapped()) g_main_context_iteration(nullptr, TRUE);
  runPending();
  for (int i = 0; i < turns; ++i) g_main_context_iteration(nullptr, TRUE);
  runPending();
  ASSERT_GT(widget.get_width(), 0);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  GTK_WIDGET_GET_CLASS(widget.gobj())->snapshot(widget.gobj(), snapshot);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  ASSERT_NE(node, nullptr);
  GdkTexture* texture = kanvel::testing::renderFreshTexture(gtk_native_get_renderer(native.gobj()), node, nullptr);
  const std::filesystem::path folder = std::filesystem::path(std::getenv("HOME")) / "screenshots";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / (name + ".png");
  ASSERT_TRUE(gdk_texture_save_to_png(texture, file.c_str()));
  std::cout << "screenshot " << name << ": " << file.string() << std::endl;
  g_object_unref(texture);
  gsk_render_node_unref(node);
}


std::vector<std::string> pageNames(SettingsWindow& window) {
  auto* stack = dynamic_cast<Gtk::Stack*>(find(window, [](Gtk::Widget& w) { return dynamic_cast<Gtk::Stack*>(&w) != nullptr; }));
  std::vector<std::string> names;
  // In the stack's own order, which the sidebar shows.
  for (Gtk::Widget* child = stack->get_first_child(); child; child = child->get_next_sibling()) {
    names.emplace_back(stack->get_page(*child)->get_name());
  }
  return names;
}

void clickTab(SettingsWindow& window, SettingsTab tab) {
  auto* stack = dynamic_cast<Gtk::Stack*>(find(window, [](Gtk::Widget& w) { return dynamic_cast<Gtk::Stack*>(&w) != nullptr; }));
  stack->set_visible_child(std::string(rawValue(tab)));
}

// The preference row on screen titled `title` (the output sections share titles such as "Host").
GtkWidget* rowTitled(Gtk::Widget& root, const std::string& title) {
  Gtk::Widget* row = find(root, [&](Gtk::Widget& w) {
    return ADW_IS_PREFERENCES_ROW(w.gobj()) && w.is_drawable() &&
           title == adw_preferences_row_get_title(ADW_PREFERENCES_ROW(w.gobj()));
  });
  return row ? row->gobj() : nullptr;
}

// Types `text` into the entry row titled `title`, as a user does.
// Types `text` into the row titled `title` as a user does, one character at a time (each a change
// of the field's text), after clearing it; the edit is not committed.
void typeKeyByKey(Gtk::Widget& root, const std::string& title, const std::string& text,
                  const std::function<void()>& afterEachKey = {}) {
  GtkWidget* row = rowTitled(root, title);
  ASSERT_NE(row, nullptr) << title;
  ASSERT_TRUE(ADW_IS_ENTRY_ROW(row)) << title;
  gtk_widget_grab_focus(row);
  gtk_editable_set_text(GTK_EDITABLE(row), "");
  for (size_t i = 1; i <= text.size(); ++i) {
    gtk_editable_set_text(GTK_EDITABLE(row), text.substr(0, i).c_str());
    gtk_editable_set_position(GTK_EDITABLE(row), static_cast<int>(i));
    if (afterEachKey) afterEachKey();
  }
}

// Return in the row's text field, as the keyboard gives it.
void pressReturn(Gtk::Widget& root, const std::string& title) {
  GtkWidget* row = rowTitled(root, title);
  ASSERT_NE(row, nullptr) << title;
  g_signal_emit_by_name(gtk_editable_get_delegate(GTK_EDITABLE(row)), "activate");
}

// Types and commits with Return.
void typeInto(Gtk::Widget& root, const std::string& title, const std::string& text) {
  typeKeyByKey(root, title, text);
  pressReturn(root, title);
}

Gtk::Button* visibleButtonLabelled(Gtk::Widget& root, const std::string& label) {
  return dynamic_cast<Gtk::Button*>(find(root, [&](Gtk::Widget& w) {
    auto* button = dynamic_cast<Gtk::Button*>(&w);
    return button && button->is_drawable() && std::string(button->get_label()) == label;
  }));
}

// Waits for two frames of the window's clock, so that sections just shown or hidden are laid out
// before a screenshot.
void settle(Gtk::Widget& widget) {
  for (int frame = 0; frame < 2; ++frame) {
    bool ticked = false;
    gtk_widget_add_tick_callback(
        widget.gobj(),
        +[](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
          *static_cast<bool*>(data) = true;
          return G_SOURCE_REMOVE;
        },
        &ticked, nullptr);
    while (!ticked) g_main_context_iteration(nullptr, TRUE);
  }
}

void click(Gtk::Button* button) { g_signal_emit_by_name(button->gobj(), "clicked"); }

}  // namespace

// The privacy switch applies the choice at once: the reporter starts or closes in this process and
// the camera extension's copy is rewritten, with no new launch in between.
TEST(SettingsWindow, TheCrashReportSwitchTakesEffectAtOnce) {
  WindowFixture w;
  auto appGroupOptIn = [&] {
    auto suite = CrashReportingBootstrap::appGroupDefaults(w.environment);
    return suite ? suite->boolean(CrashReportingBootstrap::kOptInKey) : std::nullopt;
  };
  Gtk::Switch* toggle = switchOnRow(*w.window().pane(SettingsTab::privacy), L10n::t("settings.privacy.crash_reports"));
  ASSERT_NE(toggle, nullptr);
  ASSERT_FALSE(toggle->get_active());

  toggle->set_active(true);
  EXPECT_TRUE(w.f.preferences.crashReportsOptIn.get());
  EXPECT_TRUE(w.crashReporting->isSDKStarted());
  EXPECT_EQ(w.reporter.starts, 1);
  EXPECT_EQ(appGroupOptIn(), true);
  const auto events = w.reporter.takeEvents();
  EXPECT_NE(std::find(events.begin(), events.end(), "tag use_mode=faceLink"), events.end())  // no mode stored
      << ::testing::PrintToString(events);

  toggle->set_active(false);
  EXPECT_FALSE(w.crashReporting->isSDKStarted());
  EXPECT_EQ(w.reporter.closes, 1);
  EXPECT_EQ(appGroupOptIn(), false);

  // Another writer's change shows on the switch as well.
  w.f.preferences.crashReportsOptIn = true;
  EXPECT_TRUE(toggle->get_active());
}

TEST(SettingsWindow, TheTabsFollowTheUseModeWhileOpenAndTheSizeHasAFloor) {
  WindowFixture w;
  w.f.preferences.useModeRaw = std::string("faceLink");
  SettingsWindow& window = w.window();
  EXPECT_EQ(pageNames(window), (std::vector<std::string>{"camera", "privacy", "tracking", "output", "advanced"}));
  int width = 0, height = 0;
  window.get_size_request(width, height);
  EXPECT_EQ(width, 520);
  EXPECT_EQ(height, 480);

  w.f.preferences.useModeRaw = std::string("avatarStudio");
  EXPECT_EQ(pageNames(window), (std::vector<std::string>{"camera", "virtualCamera", "privacy", "tracking", "advanced"}));
  w.f.preferences.preferredSettingsTab = SettingsTab::output;
  w.f.preferences.settingsTabRequestTick.increment();
  EXPECT_EQ(window.visibleTab(), SettingsTab::camera);
}

// The status bar's settings button asks for no tab: opening a window already on screen keeps the
// tab the user is on, while a window coming on screen again shows the last request, and a chip's
// request still moves an open window.
TEST(SettingsWindow, OpeningAnOpenWindowKeepsItsTab) {
  WindowFixture w;
  SettingsWindow& window = w.window();
  w.f.preferences.preferredSettingsTab = SettingsTab::camera;
  clickTab(window, SettingsTab::tracking);
  window.open();
  runPending();
  EXPECT_EQ(window.visibleTab(), SettingsTab::tracking);
  EXPECT_EQ(window.frame().selectedTab(), SettingsTab::tracking);

  w.f.preferences.preferredSettingsTab = SettingsTab::privacy;
  w.f.preferences.settingsTabRequestTick.increment();
  window.open();
  EXPECT_EQ(window.visibleTab(), SettingsTab::privacy);

  clickTab(window, SettingsTab::advanced);
  window.set_hide_on_close(true);  // as the application keeps it
  window.close();
  runPending();
  ASSERT_FALSE(window.get_visible());
  window.open();
  runPending();
  EXPECT_EQ(window.visibleTab(), SettingsTab::privacy);
}

// The window keeps its panes, so the tracking pane comes on screen many times: it retunes on the
// tracker's snapshot of that moment each time, by a click on its tab or by the window's showing.
TEST(SettingsWindow, TheTrackingPaneRetunesEachTimeItComesOnScreen) {
  WindowFixture w;
  SettingsWindow& window = w.window();
  const std::string sources[] = {"tab once", "tab again", "window again"};
  w.tracker.current.cameraIntrinsicsSource = sources[0];
  clickTab(window, SettingsTab::tracking);
  runPending();
  EXPECT_EQ(w.tuning.tunedSnapshot().cameraIntrinsicsSource, sources[0]);

  clickTab(window, SettingsTab::camera);
  runPending();
  w.tracker.current.cameraIntrinsicsSource = sources[1];
  w.f.preferences.smoothingStrength = 0.6;  // off screen: no retune for this
  EXPECT_EQ(w.tuning.tunedSnapshot().cameraIntrinsicsSource, sources[0]);
  clickTab(window, SettingsTab::tracking);
  runPending();
  EXPECT_EQ(w.tuning.tunedSnapshot().cameraIntrinsicsSource, sources[1]);
  EXPECT_NEAR(w.tuning.lastStrength(), 0.6, 1e-9);

  window.set_hide_on_close(true);
  window.close();
  runPending();
  w.tracker.current.cameraIntrinsicsSource = sources[2];
  w.f.preferences.preferredSettingsTab = SettingsTab::tracking;
  window.open();
  runPending();
  EXPECT_EQ(window.visibleTab(), SettingsTab::tracking);
  EXPECT_EQ(w.tuning.tunedSnapshot().cameraIntrinsicsSource, sources[2]);
}

// A new language builds the content anew: labels in the new language, and the last request shown
// rather than the tab the user clicked.
// The language is picked on a tab (the Advanced one): the rebuilt window stays on the tab the user
// was on, not on the last request.
TEST(SettingsWindow, ALanguageChangeRebuildsTheContentOnTheTabOnShow) {
  WindowFixture w;
  SettingsWindow& window = w.window();
  w.f.preferences.preferredSettingsTab = SettingsTab::tracking;
  w.f.preferences.settingsTabRequestTick.increment();
  EXPECT_EQ(window.visibleTab(), SettingsTab::tracking);
  clickTab(window, SettingsTab::privacy);
  EXPECT_EQ(window.frame().selectedTab(), SettingsTab::privacy);
  EXPECT_EQ(w.f.preferences.preferredSettingsTab.get(), SettingsTab::tracking);

  w.f.preferences.setLanguage(AppLanguage::japanese);
  runPending();
  EXPECT_EQ(window.visibleTab(), SettingsTab::privacy);
  L10n::setOverrideLocale(std::string("ja"));
  EXPECT_EQ(std::string(window.get_title()), L10n::t("settings.title"));
  EXPECT_NE(labelReading(window, L10n::t("tab.privacy")), nullptr);
  // A request made after the rebuild still lands where it asks.
  w.f.preferences.preferredSettingsTab = SettingsTab::advanced;
  w.f.preferences.settingsTabRequestTick.increment();
  EXPECT_EQ(window.visibleTab(), SettingsTab::advanced);
  w.f.preferences.setLanguage(AppLanguage::system);
  runPending();
}

// A picker shows the stored value whenever it changes, whoever wrote it: the View menu and a change
// of use mode write the visualization while the Advanced tab is open. Following it is no pick: an
// unrecognised value shows its fallback item and is not rewritten.
TEST(SettingsWindow, PickersFollowTheirStoredValueWhenAnotherPartWritesIt) {
  WindowFixture w;
  SettingsWindow& window = w.window();
  AppPreferences& p = w.f.preferences;
  struct Case {
    SettingsTab tab;
    const char* rowKey;
    StoredSetting<std::string>* setting;
    const char* written;
    unsigned shown;
  };
  const Case cases[] = {
      {SettingsTab::advanced, "settings.advanced.viz_mode", &p.visualizationModeRaw, "2D Overlay", 0},
      {SettingsTab::advanced, "settings.advanced.viz_mode", &p.visualizationModeRaw, "SampleHead 3D", 1},
      {SettingsTab::advanced, "settings.advanced.viz_mode", &p.visualizationModeRaw, "no such mode", 2},
      {SettingsTab::camera, "settings.camera.resolution", &p.resolutionPresetRaw, "1920×1080", 2},
      {SettingsTab::camera, "settings.camera.resolution", &p.resolutionPresetRaw, "640×480", 0},
      {SettingsTab::tracking, "settings.tracking.pose_wrist", &p.poseWristSourceRaw, "face", 1},
      {SettingsTab::tracking, "settings.tracking.pose_wrist", &p.poseWristSourceRaw, "pose", 0},
  };
  for (const Case& c : cases) {
    clickTab(window, c.tab);
    runPending();
    GtkWidget* row = rowTitled(window, L10n::t(c.rowKey));
    ASSERT_NE(row, nullptr) << c.rowKey;
    *c.setting = std::string(c.written);
    runPending();
    EXPECT_EQ(adw_combo_row_get_selected(ADW_COMBO_ROW(row)), c.shown) << c.rowKey << " " << c.written;
    EXPECT_EQ(c.setting->get(), c.written) << c.rowKey;
  }
}

// Unlike a silent export, a click that cannot export puts the reason on the pane.
TEST(SettingsWindow, AnExportThatCannotHappenSaysSoOnTheCameraPane) {
  WindowFixture w;
  SettingsWindow& window = w.window();
  Gtk::Widget& pane = *window.pane(SettingsTab::camera);
  TrackingSnapshot live;
  live.cameraIntrinsicsWidth = 1280;
  live.cameraIntrinsicsHeight = 720;
  live.cameraFy = 900;
  w.meterStore.write(live);
  auto* expander = find(pane, [](Gtk::Widget& widget) { return ADW_IS_EXPANDER_ROW(widget.gobj()); });
  ASSERT_NE(expander, nullptr);
  adw_expander_row_set_expanded(ADW_EXPANDER_ROW(expander->gobj()), TRUE);
  Gtk::Button* button = buttonWithTooltip(pane, L10n::t("settings.camera.export_json_help"));
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->get_sensitive());

  // The tracker's own snapshot has no intrinsics at this instant.
  g_signal_emit_by_name(button->gobj(), "clicked");
  Gtk::Label* error = labelReading(pane, L10n::t("settings.camera.export_failed_no_intrinsics"));
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->get_visible());
}

TEST(SettingsWindow, AboutOpensWithItsNoticesLink) {
  WindowFixture w;
  SettingsWindow& window = w.window();
  auto* advanced = dynamic_cast<AdvancedSettingsPane*>(window.pane(SettingsTab::advanced));
  ASSERT_NE(advanced, nullptr);
  clickTab(window, SettingsTab::advanced);
  runPending();
  advanced->showAbout();
  runPending();
  ASSERT_NE(advanced->about(), nullptr);
  int width = 0, height = 0;
  advanced->about()->get_size_request(width, height);
  EXPECT_EQ(width, 420);
  EXPECT_EQ(height, 280);
  auto* link = dynamic_cast<Gtk::Button*>(find(*advanced->about(), [](Gtk::Widget& widget) {
    auto* button = dynamic_cast<Gtk::Button*>(&widget);
    return button && std::string(button->get_label()) == L10n::t("about.open_licenses");
  }));
  ASSERT_NE(link, nullptr);
  g_signal_emit_by_name(link->gobj(), "clicked");
  EXPECT_EQ(w.licensesShown, 1);
  screenshot(*advanced->about(), *advanced->about(), "about");
  advanced->about()->close();
  runPending();
  EXPECT_EQ(advanced->about(), nullptr);
}

// The one About (the application menu opens this same window) names the version and build, says
// what the application does in both use modes, and opens with no text selected, in both languages.
TEST(SettingsWindow, AboutSaysTheVersionAndBothUseModes) {
  EXPECT_EQ(AboutView::versionText("0.1.0", "1"), "0.1.0 (1)");
  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    L10n::setOverrideLocale(std::string(language));
    Gtk::Window parent;
    AboutView about(parent, nullptr);
    about.present();
    runPending();
    std::vector<std::string> texts;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
      if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) {
        texts.push_back(label->get_text());
        int start = 0, end = 0;
        EXPECT_FALSE(label->get_selection_bounds(start, end)) << "selected: " << texts.back();
      }
      for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) walk(*child);
    };
    walk(about);
    auto shows = [&texts](const std::string& part) {
      return std::any_of(texts.begin(), texts.end(), [&part](const std::string& text) { return text.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(shows(AboutView::versionText(build::kShortVersion, build::kBuildNumber)));
    EXPECT_TRUE(shows(L10n::t("kanvel")));
    EXPECT_TRUE(shows(displayName(AppUseMode::faceLink)));
    EXPECT_TRUE(shows(displayName(AppUseMode::avatarStudio)));
    about.close();
    runPending();
  }
  L10n::setOverrideLocale(std::nullopt);
}

// Every pane as the user sees it, in both use modes; the files are named in the log.
TEST(SettingsWindow, ScreenshotsOfEveryPane) {
  WindowFixture w;
  w.devices = {{"usb-1", "HD Webcam", CameraDeviceKind::usb, false}};
  w.f.preferences.useModeRaw = std::string("avatarStudio");
  w.f.preferences.showDiagnostics = true;
  w.f.preferences.lastDebugDumpPath = std::string("/home/user/Downloads/kanvel-debug-2026-12-16");
  w.updater->lastUserFacingError = std::string("The update feed could not be reached.");
  SettingsWindow& window = w.window();
  window.set_default_size(760, 1000);
  TrackingSnapshot live;
  live.cameraIntrinsicsWidth = 1280;
  live.cameraIntrinsicsHeight = 720;
  live.cameraFx = live.cameraFy = 1000.5f;
  live.cameraCx = 640;
  live.cameraCy = 360;
  live.cameraFovXDegrees = 65.24f;
  live.cameraFovYDegrees = 39.6f;
  live.cameraIntrinsicsSource = "moge";
  w.meterStore.write(live);
  runPending();
  for (SettingsTab tab : window.frame().tabs()) {
    clickTab(window, tab);
    screenshot(window, window, "settings-" + std::string(rawValue(tab)));
  }
  clickTab(window, SettingsTab::camera);
  auto* expander = find(*window.pane(SettingsTab::camera), [](Gtk::Widget& widget) { return ADW_IS_EXPANDER_ROW(widget.gobj()); });
  ASSERT_NE(expander, nullptr);
  adw_expander_row_set_expanded(ADW_EXPANDER_ROW(expander->gobj()), TRUE);
  screenshot(window, window, "settings-camera-intrinsics", 40);
  w.f.preferences.useModeRaw = std::string("faceLink");
  clickTab(window, SettingsTab::tracking);
  screenshot(window, window, "settings-tracking-facelink");
  clickTab(window, SettingsTab::output);
  screenshot(window, window, "settings-output");
}

// Every pane at the narrowest window, in both languages and both use modes: no text is cut short
// (a dropdown's value read "VMC プロトコル（O…"), and every text is in the pane's language.
TEST(SettingsWindow, NoTextIsCutAtTheNarrowestWindowInEitherLanguage) {
  for (const AppLanguage language : {AppLanguage::english, AppLanguage::japanese}) {
    for (const char* mode : {"faceLink", "avatarStudio"}) {
      for (const char* protocol : {"vts", "ifacial", "vmc"}) {
        if (std::string(mode) == "avatarStudio" && std::string(protocol) != "vts") continue;
        WindowFixture w;
        w.devices = {{"usb-1", "HD Webcam", CameraDeviceKind::usb, false}};
        w.f.preferences.setLanguage(language);
        const std::string code = language == AppLanguage::japanese ? "ja" : "en";
        L10n::setOverrideLocale(code);
        w.f.preferences.useModeRaw = std::string(mode);
        w.f.preferences.outputProtocolRaw = std::string(protocol);
        w.f.preferences.showDiagnostics = true;
        SettingsWindow& window = w.window();
        window.set_default_size(520, 1000);
        runPending();
        for (SettingsTab tab : window.frame().tabs()) {
          clickTab(window, tab);
          settle(window);
          ASSERT_LE(window.get_width(), 530);
          std::vector<std::string> cut;
          std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
            if (!widget.get_visible() || !widget.get_child_visible()) return;
            if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && label->get_mapped()) {
              if (pango_layout_is_ellipsized(gtk_label_get_layout(label->gobj()))) cut.push_back(label->get_text());
            }
            for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) walk(*child);
          };
          walk(*window.pane(tab));
          const std::string name = "settings-narrowest-" + code + "-" + mode + "-" + protocol + "-" + std::string(rawValue(tab));
          if (!cut.empty() || std::getenv("KANVEL_SHOT_ALL")) screenshot(window, window, name);
          for (const std::string& text : cut) ADD_FAILURE() << name << ": cut short: " << text;
        }
      }
    }
  }
  L10n::setOverrideLocale(std::nullopt);
}

// The Virtual Camera tab says what the camera service does, at the narrowest window and in both
// languages, with nothing cut: the PipeWire status with how browsers and OBS 29 open it, the caption
// that claims "other applications see the avatar" only while some reader does, a service started by
// hand (as one, with what it reaches and why Install stands beside it, never "Streaming…" alone), and
// a program that holds the service's socket and answers nothing. The files are named in the log.
TEST(SettingsWindow, TheVirtualCameraTabSaysWhatTheServiceDoes) {
  using Reply = ServiceReply;
  struct Case {
    const char* name;
    bool installed;
    bool sinkRuns;
    std::optional<uint32_t> publishers;
    Reply failure;
    const char* status;
  };
  const Case cases[] = {
      {"pipewire", true, true, kanvel::cmio::kPublishedToPipeWire, Reply::absent, "settings.vcam.streaming_pipewire"},
      {"unseen", true, true, 0u, Reply::absent, "settings.vcam.streaming_unseen"},
      {"by-hand", false, true, kanvel::cmio::kPublishedToPipeWire, Reply::absent, "settings.vcam.streaming_pipewire"},
      {"answers-nothing", true, false, std::nullopt, Reply::silent, "settings.vcam.service_misbehaves"},
  };
  for (const AppLanguage language : {AppLanguage::english, AppLanguage::japanese}) {
    for (const Case& c : cases) {
      const std::string code = language == AppLanguage::japanese ? "ja" : "en";
      SCOPED_TRACE(code + " " + c.name);
      WindowFixture w;
      w.f.preferences.setLanguage(language);
      L10n::setOverrideLocale(code);
      w.f.preferences.useModeRaw = std::string("avatarStudio");
      w.f.preferences.avatarVideoDestinationRaw = std::string("virtualCamera");
      w.video.installer.current = {c.installed, false, false};
      w.video.sink.startSucceeds = c.sinkRuns;
      w.video.sink.failure = c.failure;
      w.video.sink.probeFailure = c.failure;
      if (c.publishers) w.video.sink.reachAnswer = CameraReach::fromDescription(*c.publishers, "the service's words");
      SettingsWindow& window = w.window();
      window.set_default_size(520, 1000);
      clickTab(window, SettingsTab::virtualCamera);
      runPending();
      settle(window);
      Gtk::Widget& pane = *window.pane(SettingsTab::virtualCamera);
      const bool byHand = !c.installed && c.sinkRuns;
      const std::string status = byHand ? L10n::t("settings.vcam.running_uninstalled_sending_fmt", L10n::t(c.status)) : L10n::t(c.status);
      EXPECT_NE(labelReading(pane, status), nullptr) << status;
      EXPECT_EQ(labelReading(pane, L10n::t("settings.vcam.running_uninstalled_note")) != nullptr, byHand);
      if (byHand) {
        EXPECT_EQ(labelReading(pane, L10n::t(c.status)), nullptr) << "the service looks installed";
      }
      const bool seen = c.publishers && *c.publishers != 0;
      EXPECT_EQ(labelReading(pane, L10n::t("avatar.destination.virtual_camera.summary")) != nullptr, seen);
      EXPECT_EQ(labelReading(pane, L10n::t("settings.vcam.pipewire_clients")) != nullptr, seen);
      std::vector<std::string> cut;
      std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
        if (!widget.get_visible() || !widget.get_child_visible()) return;
        if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && label->get_mapped()) {
          if (pango_layout_is_ellipsized(gtk_label_get_layout(label->gobj()))) cut.push_back(label->get_text());
        }
        for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) walk(*child);
      };
      walk(pane);
      for (const std::string& text : cut) ADD_FAILURE() << "cut short: " << text;
      screenshot(window, window, "settings-vcam-service-" + code + "-" + c.name);
    }
  }
  L10n::setOverrideLocale(std::nullopt);
}

// A running frame server as a reader needs it: its socket and the command that shows it, each
// copied whole, at the window's narrowest, in both languages; the files are named in the log.
TEST(SettingsWindow, FrameSharingShowsTheSocketAndTheReaderCommand) {
  for (const AppLanguage language : {AppLanguage::english, AppLanguage::japanese}) {
    WindowFixture w;
    w.f.preferences.setLanguage(language);
    L10n::setOverrideLocale(std::string(language == AppLanguage::japanese ? "ja" : "en"));
    w.f.preferences.useModeRaw = std::string("avatarStudio");
    SettingsWindow& window = w.window();
    window.set_default_size(520, 1000);
    clickTab(window, SettingsTab::virtualCamera);
    dynamic_cast<VirtualCameraSettingsPane*>(window.pane(SettingsTab::virtualCamera))
        ->presenter()
        .setDestination(AvatarVideoDestination::syphon);
    w.syphon.start("kanvel");
    ASSERT_TRUE(w.syphon.socketPath.get() && w.syphon.readerCommand.get()) << w.syphon.lastError.get().value_or("");
    settle(window);
    Gtk::Widget& pane = *window.pane(SettingsTab::virtualCamera);
    EXPECT_NE(labelReading(pane, *w.syphon.socketPath.get()), nullptr);
    EXPECT_NE(labelReading(pane, *w.syphon.readerCommand.get()), nullptr);
    EXPECT_EQ(labelReading(pane, "kanvel \u2014 kanvel"), nullptr);
    Gtk::Button* copyCommand = buttonWithTooltip(pane, L10n::t("settings.syphon.copy_reader_help"));
    ASSERT_NE(copyCommand, nullptr);
    EXPECT_TRUE(copyCommand->get_sensitive());
    screenshot(window, window, std::string("settings-vcam-syphon-running-") + (language == AppLanguage::japanese ? "ja" : "en"));
    w.syphon.stop();
  }
}

// The frame server's name is stored, trimmed, only when committed: a running server is never
// restarted under a half-typed name, and a restart for another reason never picks one up.
TEST(SettingsWindow, TheFrameServerNameIsStoredOnlyWhenCommitted) {
  WindowFixture w;
  w.f.preferences.useModeRaw = std::string("avatarStudio");
  SettingsWindow& window = w.window();
  clickTab(window, SettingsTab::virtualCamera);
  dynamic_cast<VirtualCameraSettingsPane*>(window.pane(SettingsTab::virtualCamera))
      ->presenter()
      .setDestination(AvatarVideoDestination::syphon);
  runPending();
  Gtk::Widget& pane = *window.pane(SettingsTab::virtualCamera);
  const std::string title = L10n::t("settings.syphon.server_name");
  std::vector<std::string> stored;
  typeKeyByKey(pane, title, " Booth ", [&] {
    runPending();
    stored.push_back(w.f.preferences.syphonServerName.get());
  });
  EXPECT_EQ(stored, std::vector<std::string>(7, "kanvel"));
  GtkWidget* row = rowTitled(pane, title);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(row))), " Booth ");  // kept while unstored
  pressReturn(pane, title);
  runPending();
  EXPECT_EQ(w.f.preferences.syphonServerName.get(), "Booth");
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(row))), "Booth");
}

// The video and output panes in each of their states; the files are named in the log.
TEST(SettingsWindow, ScreenshotsOfTheVideoAndOutputPanes) {
  WindowFixture w;
  w.f.preferences.useModeRaw = std::string("avatarStudio");
  SettingsWindow& window = w.window();
  window.set_default_size(760, 1000);
  clickTab(window, SettingsTab::virtualCamera);
  runPending();
  settle(window);
  screenshot(window, window, "settings-vcam-extension");

  VirtualCameraPanePresenter& vcam = dynamic_cast<VirtualCameraSettingsPane*>(window.pane(SettingsTab::virtualCamera))->presenter();
  vcam.setBackgroundMode(AvatarBackgroundMode::color);
  w.video.vcam.extensionPhase = VirtualCameraManager::ExtensionPhase::awaitingApproval;
  w.video.vcam.lastError = std::string("The camera extension did not answer.");
  settle(window);
  screenshot(window, window, "settings-vcam-color-awaiting");

  vcam.setBackgroundMode(AvatarBackgroundMode::image);
  vcam.installBackgroundImage(w.f.dir / "missing.gif");
  settle(window);
  screenshot(window, window, "settings-vcam-image-error");

  vcam.setDestination(AvatarVideoDestination::ndi);
  w.f.preferences.ndiSourceName = std::string("Booth camera");
  settle(window);
  screenshot(window, window, "settings-vcam-ndi");
  vcam.setDestination(AvatarVideoDestination::syphon);
  settle(window);
  screenshot(window, window, "settings-vcam-syphon");
  vcam.setDestination(AvatarVideoDestination::none);
  settle(window);
  screenshot(window, window, "settings-vcam-none");

  w.f.preferences.useModeRaw = std::string("faceLink");
  clickTab(window, SettingsTab::output);
  Gtk::Widget& output = *window.pane(SettingsTab::output);
  typeInto(output, L10n::t("settings.vts.port"), "80000");
  settle(window);
  screenshot(window, window, "settings-output-vts-bad-port");
  w.f.preferences.outputProtocolRaw = std::string("ifacial");
  settle(window);
  screenshot(window, window, "settings-output-ifacial-sending");
  w.f.preferences.outputProtocolRaw = std::string("vmc");
  typeInto(output, L10n::t("settings.vmc.host"), "");
  w.vmc.stop();
  w.vmc.start();
  settle(window);
  screenshot(window, window, "settings-output-vmc-failed");
}

namespace {

// Keeps every name it is asked for unanswered: a test of the fields must not look names up.
class UnansweredResolver final : public HostResolver {
 public:
  void resolve(const std::string& host, Family, std::function<void(bool)>) override { asked.push_back(host); }
  std::vector<std::string> asked;
};

// The output pane alone, over the fixture's outputs and a resolver that never answers.
struct OutputPaneWindow {
  explicit OutputPaneWindow(WindowFixture& w) : pane({w.f.preferences, w.vts, w.ifacial, w.vmc, resolver}) {
    application();
    window.set_default_size(640, 900);
    window.set_child(pane);
    application()->add_window(window);
    window.present();
    runPending();
  }
  ~OutputPaneWindow() { application()->remove_window(window); }

  // Types `count` copies of `key` one at a time at the caret, as key presses insert them.
  void typeAtEnd(const std::string& title, char key, int count) {
    GtkEditable* editable = GTK_EDITABLE(rowTitled(pane, title));
    for (int i = 0; i < count; ++i) {
      int position = gtk_editable_get_position(editable);
      gtk_editable_insert_text(editable, &key, 1, &position);
      gtk_editable_set_position(editable, position);
    }
  }
  void paste(const std::string& title, const std::string& text) {
    GtkEditable* editable = GTK_EDITABLE(rowTitled(pane, title));
    int position = gtk_editable_get_position(editable);
    gtk_editable_insert_text(editable, text.c_str(), static_cast<int>(text.size()), &position);
  }
  std::string text(const std::string& title) { return gtk_editable_get_text(GTK_EDITABLE(rowTitled(pane, title))); }
  int minimumWidth() {
    int minimum = 0;
    int natural = 0;
    pane.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, minimum, minimum);
    return minimum;
  }

  UnansweredResolver resolver;
  Gtk::Window window;
  OutputSettingsPane pane;
};

}  // namespace

// A field takes no more than a port or a host name can hold: key presses beyond are refused one by
// one (10 000 digits typed into a port took about 80 s when every one was taken), and a paste that
// would go beyond is refused whole, never cut to something that looks like a port.
TEST(SettingsWindow, AnEndpointFieldTakesNoMoreThanAPortOrAHostNameHolds) {
  struct Case {
    const char* protocol;
    const char* titleKey;
    char key;
    int typed;
    std::string kept;
  };
  const Case cases[] = {
      {"vts", "settings.vts.port", '7', 10000, "77777"},
      {"vts", "settings.vts.host", 'h', 300, std::string(253, 'h')},
      {"ifacial", "settings.ifacial.port", '4', 6, "44444"},
      {"ifacial", "settings.ifacial.host", 'i', 254, std::string(253, 'i')},
      {"vmc", "settings.vmc.port", '3', 6, "33333"},
      {"vmc", "settings.vmc.host", 'v', 254, std::string(253, 'v')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.titleKey);
    WindowFixture w;
    w.f.preferences.setLanguage(AppLanguage::english);
    w.f.preferences.useModeRaw = std::string("faceLink");
    w.f.preferences.outputProtocolRaw = std::string(c.protocol);
    OutputPaneWindow shown(w);
    const std::string title = L10n::t(c.titleKey);
    gtk_editable_set_text(GTK_EDITABLE(rowTitled(shown.pane, title)), "");
    shown.typeAtEnd(title, c.key, c.typed);
    EXPECT_EQ(shown.text(title), c.kept);

    gtk_editable_set_text(GTK_EDITABLE(rowTitled(shown.pane, title)), "12");
    gtk_editable_set_position(GTK_EDITABLE(rowTitled(shown.pane, title)), -1);
    shown.paste(title, std::string(10000, c.key));
    EXPECT_EQ(shown.text(title), "12") << "a paste too long for the field is refused whole";
    shown.paste(title, "345");
    EXPECT_EQ(shown.text(title), "12345") << "one that fits is taken";
  }
}

// A host of 10 000 characters (a settings file can hold one) is shown cut, not laid out whole: the
// pane, and the window with it, keep their width, and the field says the name is too long without
// looking it up. Setting the host back leaves the pane as it was.
TEST(SettingsWindow, AVeryLongHostLeavesTheOutputPaneItsWidth) {
  for (const AppLanguage appLanguage : {AppLanguage::english, AppLanguage::japanese}) {
    const char* language = appLanguage == AppLanguage::japanese ? "ja" : "en";
    SCOPED_TRACE(language);
    WindowFixture w;
    w.f.preferences.setLanguage(appLanguage);
    w.f.preferences.useModeRaw = std::string("faceLink");
    w.f.preferences.outputProtocolRaw = std::string("vts");
    OutputPaneWindow shown(w);
    settle(shown.window);
    const int paneBefore = shown.minimumWidth();
    const int windowBefore = shown.window.get_width();
    screenshot(shown.window, shown.window, std::string("settings-output-long-host-before-") + language);

    const std::string longHost(10000, 'a');
    w.vts.setHost(longHost);
    w.ifacial.setHost(longHost);
    w.vmc.setHost(longHost);
    runPending();
    settle(shown.window);
    screenshot(shown.window, shown.window, std::string("settings-output-long-host-") + language);
    EXPECT_EQ(shown.minimumWidth(), paneBefore);
    EXPECT_EQ(shown.window.get_width(), windowBefore);
    EXPECT_NE(labelReading(shown.pane, L10n::t("settings.endpoint.host_too_long", "253")), nullptr);
    EXPECT_TRUE(std::find(shown.resolver.asked.begin(), shown.resolver.asked.end(), longHost) == shown.resolver.asked.end())
        << "a name too long to be one was looked up";
    for (const char* protocol : {"ifacial", "vmc"}) {
      w.f.preferences.outputProtocolRaw = std::string(protocol);
      runPending();
      settle(shown.window);
      EXPECT_EQ(shown.window.get_width(), windowBefore) << protocol;
    }

    w.f.preferences.outputProtocolRaw = std::string("vts");
    w.vts.setHost("127.0.0.1");
    runPending();
    settle(shown.window);
    screenshot(shown.window, shown.window, std::string("settings-output-long-host-after-") + language);
    EXPECT_EQ(shown.minimumWidth(), paneBefore);
    EXPECT_EQ(shown.window.get_width(), windowBefore);
  }
}

// The endpoint a user types in the pane is the one the packets go to once Start is pressed.
TEST(SettingsWindow, ALoopbackReceiverGetsIFacialMocapPacketsAfterStartInThePane) {
  WindowFixture w;
  w.f.preferences.useModeRaw = std::string("faceLink");
  w.f.preferences.outputProtocolRaw = std::string("ifacial");
  SettingsWindow& window = w.window();
  clickTab(window, SettingsTab::output);
  runPending();
  Gtk::Widget& pane = *window.pane(SettingsTab::output);
  ASSERT_FALSE(w.ifacial.isSending());  // opening the tab starts nothing

  LoopbackReceiver receiver;
  typeInto(pane, L10n::t("settings.ifacial.host"), "localhost");
  typeInto(pane, L10n::t("settings.ifacial.port"), std::to_string(receiver.port()));
  EXPECT_EQ(w.ifacial.host(), "localhost");
  EXPECT_EQ(w.ifacial.port(), receiver.port());
  Gtk::Button* start = visibleButtonLabelled(pane, L10n::t("settings.ifacial.start"));
  ASSERT_NE(start, nullptr);
  click(start);
  ASSERT_TRUE(w.ifacial.isSending()) << w.ifacial.statusHint();
  EXPECT_EQ(std::string(start->get_label()), L10n::t("settings.ifacial.stop"));
  EXPECT_NE(labelReading(pane, L10n::t("settings.ifacial.sending", "localhost:" + std::to_string(receiver.port()))), nullptr);

  TrackingSnapshot snapshot;
  snapshot.trackedFaceCount = 1;
  snapshot.blendshapes = {{"jawOpen", 0.5f}};
  w.ifacial.send(snapshot);
  const auto packet = receiver.receive();
  ASSERT_TRUE(packet.has_value());
  EXPECT_NE(packet->find("jawOpen"), std::string::npos) << *packet;
  runPending();
  EXPECT_NE(labelReading(pane, "1"), nullptr);  // the packet row appeared with its count
}

// A port typed key by key goes nowhere until it is committed: every keystroke's text ("4", "45",
// "451"…) is a port of its own, and a sender that took each would send there. Loopback sockets on
// the prefixes count what arrives where; the sender sends one frame after every keystroke.
TEST(SettingsWindow, APortTypedKeyByKeyIsAppliedOnlyWhenCommittedAndARefusalKeepsTheLastGoodPort) {
  WindowFixture w;
  w.f.preferences.useModeRaw = std::string("faceLink");
  w.f.preferences.outputProtocolRaw = std::string("ifacial");
  LoopbackReceiver home;
  // The target's own port is free (the system picked it); its prefixes are bound where they can
  // be (those under 1024 need root), so a packet sent to one of them is seen.
  auto target = std::make_unique<LoopbackReceiver>();
  const std::string targetText = std::to_string(target->port());
  ASSERT_EQ(targetText.size(), 5u) << "the system's ports have five digits";
  std::vector<std::pair<uint16_t, std::unique_ptr<LoopbackReceiver>>> prefixes;
  for (size_t digits = 1; digits < targetText.size(); ++digits) {
    const auto port = static_cast<uint16_t>(std::stoi(targetText.substr(0, digits)));
    try {
      prefixes.emplace_back(port, std::make_unique<LoopbackReceiver>(INADDR_LOOPBACK, port));
    } catch (const std::runtime_error&) {
      ASSERT_LT(port, 1024) << "port " << port << " is taken";
    }
  }
  ASSERT_FALSE(prefixes.empty());
  w.ifacial.setHost("127.0.0.1");
  w.ifacial.setDeliveryModeRaw("unicast");  // loopback only, never a broadcast
  w.ifacial.setPort(home.port());
  SettingsWindow& window = w.window();
  clickTab(window, SettingsTab::output);
  runPending();
  Gtk::Widget& pane = *window.pane(SettingsTab::output);
  w.ifacial.start();
  ASSERT_TRUE(w.ifacial.isSending()) << w.ifacial.statusHint();

  TrackingSnapshot snapshot;
  snapshot.trackedFaceCount = 1;
  snapshot.blendshapes = {{"jawOpen", 0.5f}};
  int frames = 0;
  const auto sendFrame = [&] {
    runPending();
    w.ifacial.send(snapshot);
    ++frames;
  };
  // Loopback delivers a datagram before sendto returns, so once the home port has its frames,
  // nothing sent with them is still on its way elsewhere.
  const auto drain = [](LoopbackReceiver& receiver) {
    int count = 0;
    while (receiver.receive(0)) ++count;
    return count;
  };
  const auto homeGets = [&](int expected) {
    int got = 0;
    while (got < expected && home.receive()) ++got;
    EXPECT_EQ(got, expected);
    EXPECT_EQ(drain(home), 0);
  };
  const auto nothingElsewhere = [&](const std::string& when) {
    for (auto& [port, receiver] : prefixes) EXPECT_EQ(drain(*receiver), 0) << "port " << port << " " << when;
  };
  const std::string portTitle = L10n::t("settings.ifacial.port");

  // Beyond 65535: refused at Return, and the last good port stays, stored and in use.
  const std::string tooLarge = targetText + "7";
  typeKeyByKey(pane, portTitle, tooLarge, sendFrame);
  EXPECT_EQ(w.ifacial.port(), home.port()) << "a keystroke changed the port";
  pressReturn(pane, portTitle);
  runPending();
  sendFrame();
  homeGets(frames);
  nothingElsewhere("while typing " + tooLarge);
  EXPECT_EQ(drain(*target), 0);
  EXPECT_EQ(w.ifacial.port(), home.port());
  EXPECT_EQ(w.f.domain.integer(IFacialMocapUDPSender::kPortKey), home.port());
  Gtk::Label* portMessage = labelReading(pane, L10n::t("settings.endpoint.port_invalid"));
  ASSERT_NE(portMessage, nullptr);
  EXPECT_TRUE(portMessage->get_visible());

  // A good port, committed by leaving the field: the frames go home until then, and to it after.
  frames = 0;
  typeKeyByKey(pane, portTitle, targetText, sendFrame);
  EXPECT_EQ(w.ifacial.port(), home.port());
  gtk_widget_grab_focus(rowTitled(pane, L10n::t("settings.ifacial.host")));
  runPending();
  EXPECT_EQ(w.ifacial.port(), target->port());
  EXPECT_EQ(w.f.domain.integer(IFacialMocapUDPSender::kPortKey), target->port());
  sendFrame();
  ASSERT_TRUE(target->receive().has_value());
  EXPECT_EQ(drain(*target), 0);
  homeGets(frames - 1);
  nothingElsewhere("while typing " + targetText);
  EXPECT_FALSE(portMessage->get_visible());
}

// Every address field of the outputs takes its value at the commit, not at a keystroke.
TEST(SettingsWindow, EveryOutputAddressFieldAppliesOnlyOnCommit) {
  struct Case {
    const char* protocol;
    const char* title;
    std::string typed;
    std::function<std::string(WindowFixture&)> applied;
  };
  const Case cases[] = {
      {"vts", "settings.vts.host", "127.0.0.9", [](WindowFixture& w) { return w.vts.host(); }},
      {"vts", "settings.vts.port", "8009", [](WindowFixture& w) { return std::to_string(w.vts.port()); }},
      {"ifacial", "settings.ifacial.host", "127.0.0.9", [](WindowFixture& w) { return w.ifacial.host(); }},
      {"ifacial", "settings.ifacial.port", "49009", [](WindowFixture& w) { return std::to_string(w.ifacial.port()); }},
      {"vmc", "settings.vmc.host", "127.0.0.9", [](WindowFixture& w) { return w.vmc.host(); }},
      {"vmc", "settings.vmc.port", "39009", [](WindowFixture& w) { return std::to_string(w.vmc.port()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    WindowFixture w;
    w.f.preferences.useModeRaw = std::string("faceLink");
    w.f.preferences.outputProtocolRaw = std::string(c.protocol);
    SettingsWindow& window = w.window();
    clickTab(window, SettingsTab::output);
    runPending();
    Gtk::Widget& pane = *window.pane(SettingsTab::output);
    const std::string before = c.applied(w);
    std::vector<std::string> seen;
    typeKeyByKey(pane, L10n::t(c.title), c.typed, [&] {
      runPending();
      seen.push_back(c.applied(w));
    });
    EXPECT_EQ(seen, std::vector<std::string>(c.typed.size(), before));
    // The field keeps the typed text while the pane refreshes for other reasons.
    w.vmc.stop();
    runPending();
    GtkWidget* row = rowTitled(pane, L10n::t(c.title));
    EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(row))), c.typed);
    pressReturn(pane, L10n::t(c.title));
    runPending();
    EXPECT_EQ(c.applied(w), c.typed);
  }
}

// A value that cannot work is explained under its field; a bad port never reaches the output.
TEST(SettingsWindow, BadEndpointValuesShowAMessageAndABadPortIsNotStored) {
  WindowFixture w;
  w.f.preferences.useModeRaw = std::string("faceLink");
  w.f.preferences.outputProtocolRaw = std::string("vmc");
  SettingsWindow& window = w.window();
  clickTab(window, SettingsTab::output);
  Gtk::Widget& pane = *window.pane(SettingsTab::output);
  const int64_t before = w.vmc.port();
  typeInto(pane, L10n::t("settings.vmc.port"), "0");
  EXPECT_EQ(w.vmc.port(), before);
  Gtk::Label* portMessage = labelReading(pane, L10n::t("settings.endpoint.port_invalid"));
  ASSERT_NE(portMessage, nullptr);
  EXPECT_TRUE(portMessage->get_visible());
  typeInto(pane, L10n::t("settings.vmc.port"), "39540");
  EXPECT_EQ(w.vmc.port(), 39540);
  EXPECT_FALSE(portMessage->get_visible());

  typeInto(pane, L10n::t("settings.vmc.host"), "no-such-host.invalid");
  EXPECT_EQ(w.vmc.host(), "no-such-host.invalid");  // the host goes as typed
  const std::string unresolved = L10n::t("settings.endpoint.host_unresolved", "no-such-host.invalid");
  platform::MainThread::runUntil([&] {
    Gtk::Label* label = labelReading(pane, unresolved);
    return label && label->get_visible();
  });
  click(visibleButtonLabelled(pane, L10n::t("button.this_mac")));
  EXPECT_EQ(w.vmc.host(), "127.0.0.1");
  EXPECT_FALSE(labelReading(pane, unresolved) && labelReading(pane, unresolved)->get_visible());
}

// Start never sends somewhere the fields do not show: with "abc" in the port field the sender still
// holds the last good port, so Start refuses with the field's message. While VMC sends, its fields
// are greyed out and say why, instead of taking text they would not use.
TEST(SettingsWindow, StartWithABadPortFieldRefusesAndASendingVMCSaysWhyItsFieldsAreLocked) {
  struct Case {
    const char* protocol;
    const char* portKey;
    const char* startKey;
    std::function<bool(WindowFixture&)> sending;
  };
  const Case cases[] = {
      {"vmc", "settings.vmc.port", "settings.vmc.start", [](WindowFixture& w) { return w.vmc.isSending(); }},
      {"ifacial", "settings.ifacial.port", "settings.ifacial.start", [](WindowFixture& w) { return w.ifacial.isSending(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocol);
    WindowFixture w;
    w.f.preferences.useModeRaw = std::string("faceLink");
    w.f.preferences.outputProtocolRaw = std::string(c.protocol);
    SettingsWindow& window = w.window();
    clickTab(window, SettingsTab::output);
    runPending();
    Gtk::Widget& pane = *window.pane(SettingsTab::output);
    typeInto(pane, L10n::t(c.portKey), "abc");
    click(visibleButtonLabelled(pane, L10n::t(c.startKey)));
    runPending();
    EXPECT_FALSE(c.sending(w));
    const std::string refusal = L10n::t("settings.output.start_failed", L10n::t("settings.endpoint.port_invalid"));
    Gtk::Label* status = labelReading(pane, refusal);
    ASSERT_NE(status, nullptr) << "no status line reads the refusal";
    EXPECT_TRUE(status->is_drawable());

    // A good port ends the refusal, and Start sends to it.
    typeInto(pane, L10n::t(c.portKey), "40001");
    runPending();
    EXPECT_EQ(labelReading(pane, refusal), nullptr);
    click(visibleButtonLabelled(pane, L10n::t(c.startKey)));
    runPending();
    EXPECT_TRUE(c.sending(w));
  }

  WindowFixture w;
  w.f.preferences.useModeRaw = std::string("faceLink");
  w.f.preferences.outputProtocolRaw = std::string("vmc");
  SettingsWindow& window = w.window();
  clickTab(window, SettingsTab::output);
  runPending();
  Gtk::Widget& pane = *window.pane(SettingsTab::output);
  EXPECT_EQ(labelReading(pane, L10n::t("settings.vmc.endpoint_locked")), nullptr);
  w.vmc.start();
  runPending();
  Gtk::Label* locked = labelReading(pane, L10n::t("settings.vmc.endpoint_locked"));
  ASSERT_NE(locked, nullptr);
  EXPECT_TRUE(locked->is_drawable());
  for (const char* key : {"settings.vmc.host", "settings.vmc.port"}) {
    GtkWidget* row = rowTitled(pane, L10n::t(key));
    ASSERT_NE(row, nullptr) << key;
    EXPECT_FALSE(gtk_widget_is_sensitive(row)) << key;
  }
  w.vmc.stop();
  runPending();
  EXPECT_FALSE(locked->get_visible());
}

// Without the landmarker library the tracking pane says why and where it is looked for; the hand
// and pose switches keep their stored values but cannot be flipped. In both languages.
TEST(SettingsWindow, TheTrackingPaneSaysWhyHandsCannotBeTracked) {
  WindowFixture w;
  w.f.preferences.useModeRaw = std::string("avatarStudio");
  w.tracker.hands = HandTrackingUnavailability{
      "MediaPipe library unavailable: libmediapipe_c.so not found in /usr/local/lib/kanvel, /usr/local/share/kanvel, "
      "/usr/local/share/kanvel/MediaPipe",
      {"/usr/local/lib/kanvel", "/usr/local/share/kanvel", "/usr/local/share/kanvel/MediaPipe"},
      std::nullopt};
  SettingsWindow& window = w.window();
  window.set_default_size(760, 1000);
  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    if (std::string(language) == "ja") {
      w.f.preferences.setLanguage(AppLanguage::japanese);
      runPending();
    }
    clickTab(window, SettingsTab::tracking);
    Gtk::Widget& pane = *window.pane(SettingsTab::tracking);
    EXPECT_NE(rowTitled(pane, L10n::t("facetracker.handTracking.unavailable")), nullptr);
    for (const char* key : {"vrm.hand_tracking.toggle", "settings.tracking.pose_toggle"}) {
      Gtk::Switch* toggle = switchOnRow(pane, L10n::t(key));
      ASSERT_NE(toggle, nullptr) << key;
      EXPECT_TRUE(toggle->get_active()) << key << " keeps its stored value";
      EXPECT_FALSE(toggle->is_sensitive()) << key;
    }
    settle(window);
    screenshot(window, window, std::string("settings-tracking-no-mediapipe-") + language);
    clickTab(window, SettingsTab::privacy);
    settle(window);
    screenshot(window, window, std::string("settings-privacy-") + language);
  }
  w.f.preferences.setLanguage(AppLanguage::system);
  runPending();
}

// A model bundle the landmarker library refuses is known only when the tracker first starts: the
// notice comes with the snapshot that follows, names the file and why, and goes when a start succeeds.
TEST(SettingsWindow, TheTrackingPaneNamesAModelBundleThatCannotBeOpened) {
  WindowFixture w;
  w.f.preferences.useModeRaw = std::string("avatarStudio");
  SettingsWindow& window = w.window();
  window.set_default_size(760, 1000);
  clickTab(window, SettingsTab::tracking);
  Gtk::Widget& pane = *window.pane(SettingsTab::tracking);
  const std::string title = L10n::t("facetracker.handTracking.unavailable");
  EXPECT_EQ(rowTitled(pane, title), nullptr);
  Gtk::Switch* hands = switchOnRow(pane, L10n::t("vrm.hand_tracking.toggle"));
  ASSERT_NE(hands, nullptr);
  EXPECT_TRUE(hands->is_sensitive());

  HandTrackingUnavailability why;
  why.reason = "HandLandmarker process failed: Create: hand_landmarker.task is truncated (3 of 10498 bytes)";
  why.unusableModel = "/usr/local/share/kanvel/MediaPipe/hand_landmarker.task";
  w.tracker.hands = why;
  w.tracker.signalSnapshotChanged.emit(w.tracker.current);
  runPending();
  GtkWidget* row = rowTitled(pane, title);
  ASSERT_NE(row, nullptr);
  const std::string subtitle = adw_action_row_get_subtitle(ADW_ACTION_ROW(row));
  EXPECT_NE(subtitle.find("/usr/local/share/kanvel/MediaPipe/hand_landmarker.task"), std::string::npos) << subtitle;
  EXPECT_NE(subtitle.find("is truncated"), std::string::npos) << subtitle;
  EXPECT_FALSE(hands->is_sensitive());
  settle(window);
  screenshot(window, window, "settings-tracking-bundle-refused");

  w.tracker.hands.reset();
  w.tracker.signalSnapshotChanged.emit(w.tracker.current);
  runPending();
  EXPECT_EQ(rowTitled(pane, title), nullptr);
  EXPECT_TRUE(hands->is_sensitive());
}

// Known only once the tracker has tried the engine: the row comes when the refusal is announced, with
// the file, the reason and a button that copies the command.
TEST(SettingsWindow, TheTrackingPaneSaysWhichFaceEngineWasRefusedAndHowToAllowIt) {
  WindowFixture w;
  SettingsWindow& window = w.window();
  window.set_default_size(760, 1000);
  clickTab(window, SettingsTab::tracking);
  Gtk::Widget& pane = *window.pane(SettingsTab::tracking);
  const std::string title = L10n::t("settings.tracking.face_engine_refused");
  EXPECT_EQ(rowTitled(pane, title), nullptr) << "no refusal before the engine was tried";
  w.tracker.refuseEngine({"/home/ada/src/kanvel/build/lib/kanvel/libkanvel-facekit.so",
                          {files::LibraryRefusal::writableByOthers, {}, "/home/ada/src"}});
  runPending();
  GtkWidget* row = rowTitled(pane, title);
  ASSERT_NE(row, nullptr);
  const std::string subtitle = adw_action_row_get_subtitle(ADW_ACTION_ROW(row));
  EXPECT_NE(subtitle.find("libkanvel-facekit.so"), std::string::npos) << subtitle;
  EXPECT_NE(subtitle.find("chmod go-w /home/ada/src"), std::string::npos) << subtitle;
  Gtk::Button* copy = visibleButtonLabelled(pane, L10n::t("settings.tracking.copy_command"));
  ASSERT_NE(copy, nullptr);
  settle(window);
  screenshot(window, window, "settings-tracking-engine-refused");
}

// A model file that kept the face engine from starting is told as the hand bundles' refusal is: a
// row naming the file, what is wrong with it and the runtime's words, in both languages; it goes
// when the engine starts.
TEST(SettingsWindow, TheTrackingPaneNamesTheFaceModelThatCannotBeUsed) {
  WindowFixture w;
  SettingsWindow& window = w.window();
  window.set_default_size(760, 1000);
  const std::string file = "/opt/kanvel/share/kanvel/models/face_detector.onnx";
  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    w.f.preferences.setLanguage(std::string(language) == "ja" ? AppLanguage::japanese : AppLanguage::english);
    runPending();
    clickTab(window, SettingsTab::tracking);
    Gtk::Widget& pane = *window.pane(SettingsTab::tracking);
    const std::string title = L10n::t("settings.tracking.face_model_unusable");
    w.tracker.modelFailure.reset();
    w.tracker.signalSnapshotChanged.emit(w.tracker.current);
    runPending();
    EXPECT_EQ(rowTitled(pane, title), nullptr) << "none before the engine was tried";
    w.tracker.modelFailure = FaceModelFailure{file, FaceModelFailure::Problem::unreadable,
                                              "Load model from " + file + " failed:Protobuf parsing failed."};
    w.tracker.current.status = "AppleCVA unavailable";
    w.tracker.signalSnapshotChanged.emit(w.tracker.current);
    runPending();
    GtkWidget* row = rowTitled(pane, title);
    ASSERT_NE(row, nullptr);
    const std::string subtitle = adw_action_row_get_subtitle(ADW_ACTION_ROW(row));
    EXPECT_NE(subtitle.find(file), std::string::npos) << subtitle;
    EXPECT_NE(subtitle.find(L10n::t("settings.tracking.face_model.unreadable")), std::string::npos) << subtitle;
    EXPECT_NE(subtitle.find("Protobuf parsing failed."), std::string::npos) << subtitle;
    settle(window);
    screenshot(window, window, std::string("settings-tracking-face-model-unusable-") + language);
  }
  w.tracker.modelFailure.reset();
  w.tracker.current.status = "AppleCVA ready (51 blendshapes)";
  w.tracker.signalSnapshotChanged.emit(w.tracker.current);
  runPending();
  EXPECT_EQ(rowTitled(*window.pane(SettingsTab::tracking), L10n::t("settings.tracking.face_model_unusable")), nullptr);
  w.f.preferences.setLanguage(AppLanguage::system);
  runPending();
}

// Something other than a model in a face model's place is named as what it is on the pane, in the
// user's language, with nothing said of the runtime.
TEST(SettingsWindow, TheTrackingPaneSaysWhatStandsInAFaceModelsPlace) {
  WindowFixture w;
  SettingsWindow& window = w.window();
  window.set_default_size(760, 1000);
  const std::string file = "/opt/kanvel/share/kanvel/models/face_detector.onnx";
  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    w.f.preferences.setLanguage(std::string(language) == "ja" ? AppLanguage::japanese : AppLanguage::english);
    runPending();
    clickTab(window, SettingsTab::tracking);
    w.tracker.modelFailure = FaceModelFailure{file, FaceModelFailure::Problem::notAFile, "",
                                              files::NotARegularFile{files::NotARegularFile::Kind::characterDevice, "/dev/zero"}};
    w.tracker.current.status = "AppleCVA unavailable";
    w.tracker.signalSnapshotChanged.emit(w.tracker.current);
    runPending();
    GtkWidget* row = rowTitled(*window.pane(SettingsTab::tracking), L10n::t("settings.tracking.face_model_unusable"));
    ASSERT_NE(row, nullptr);
    const std::string subtitle = adw_action_row_get_subtitle(ADW_ACTION_ROW(row));
    EXPECT_NE(subtitle.find(L10n::t("settings.tracking.face_model.link_to_fmt", std::string("/dev/zero"),
                                    L10n::t("settings.tracking.face_model.kind.character_device"))),
              std::string::npos)
        << subtitle;
    EXPECT_EQ(subtitle.find("ONNX Runtime"), std::string::npos) << subtitle;
    settle(window);
    screenshot(window, window, std::string("settings-tracking-face-model-dev-zero-") + language);
  }
  w.tracker.modelFailure.reset();
  w.tracker.signalSnapshotChanged.emit(w.tracker.current);
  w.f.preferences.setLanguage(AppLanguage::system);
  runPending();
}

// The NDI section and the destination picker say that NDI cannot start, why, and where its runtime
// is looked for; the failed start does not say it twice. In both languages.
TEST(SettingsWindow, TheVirtualCameraPaneSaysWhyNDICannotStart) {
  WindowFixture w;
  w.f.preferences.useModeRaw = std::string("avatarStudio");
  SettingsWindow& window = w.window();
  window.set_default_size(760, 1000);
  VirtualCameraPanePresenter& vcam = dynamic_cast<VirtualCameraSettingsPane*>(window.pane(SettingsTab::virtualCamera))->presenter();
  vcam.setDestination(AvatarVideoDestination::ndi);
  w.ndi.start("kanvel");
  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    if (std::string(language) == "ja") {
      w.f.preferences.setLanguage(AppLanguage::japanese);
      runPending();
    }
    clickTab(window, SettingsTab::virtualCamera);
    Gtk::Widget& pane = *window.pane(SettingsTab::virtualCamera);
    settle(window);
    GtkWidget* reason = rowTitled(pane, w.ndi.unavailableHeadline());
    ASSERT_NE(reason, nullptr);
    EXPECT_NE(std::string(adw_action_row_get_subtitle(ADW_ACTION_ROW(reason))).find((w.f.dir / "opt/ndi/lib").string()),
              std::string::npos);
    EXPECT_NE(labelReading(pane, L10n::t("avatar.destination.cannot_start_fmt", displayName(AvatarVideoDestination::ndi))),
              nullptr);
    // Only the row says it: the start's error is the same words.
    int shown = 0;
    find(pane, [&](Gtk::Widget& widget) {
      auto* label = dynamic_cast<Gtk::Label*>(&widget);
      if (label && label->is_drawable() && std::string(label->get_text()) == w.ndi.unavailableHeadline()) ++shown;
      return false;
    });
    EXPECT_EQ(shown, 1);
    screenshot(window, window, std::string("settings-vcam-ndi-missing-") + language);
  }
  w.f.preferences.setLanguage(AppLanguage::system);
  runPending();
}
namespace {

// A key press as GTK delivers it: the key controllers from the window down to the focused widget
// in the capture phase, then back up in the bubble phase; a Tab nobody takes moves the focus along
// the window's focus chain, as the window's own binding does.
void pressTab(Gtk::Window& window, bool backward) {
  std::vector<GtkWidget*> path;
  for (GtkWidget* at = window.get_focus() ? window.get_focus()->gobj() : nullptr; at; at = gtk_widget_get_parent(at)) {
    path.insert(path.begin(), at);
  }
  const guint keyval = backward ? GDK_KEY_ISO_Left_Tab : GDK_KEY_Tab;
  const auto state = backward ? GDK_SHIFT_MASK : GdkModifierType(0);
  auto offer = [&](GtkWidget* widget, GtkPropagationPhase phase) {
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    bool handled = false;
    for (guint i = 0; i < g_list_model_get_n_items(controllers) && !handled; ++i) {
      auto* controller = GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers, i));
      if (GTK_IS_EVENT_CONTROLLER_KEY(controller) && gtk_event_controller_get_propagation_phase(controller) == phase) {
        gboolean taken = FALSE;
        g_signal_emit_by_name(controller, "key-pressed", keyval, 0u, state, &taken);
        handled = taken;
      }
      g_object_unref(controller);
    }
    g_object_unref(controllers);
    return handled;
  };
  for (GtkWidget* widget : path) {
    if (offer(widget, GTK_PHASE_CAPTURE)) return;
  }
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    if (offer(*it, GTK_PHASE_BUBBLE)) return;
  }
  window.child_focus(backward ? Gtk::DirectionType::TAB_BACKWARD : Gtk::DirectionType::TAB_FORWARD);
}

bool isInside(Gtk::Widget* widget, Gtk::Widget& ancestor) {
  for (; widget; widget = widget->get_parent()) {
    if (widget == &ancestor) return true;
  }
  return false;
}

}  // namespace

// A keyboard user picks a tab in the sidebar and goes on into its page with Tab (or Shift+Tab), from
// any row: the tab stays the one picked.
TEST(SettingsWindow, TabFromTheSidebarEntersThePageOfTheTabPicked) {
  WindowFixture w;
  SettingsWindow& window = w.window();
  auto* list = dynamic_cast<Gtk::ListBox*>(find(window, [](Gtk::Widget& x) { return dynamic_cast<Gtk::ListBox*>(&x) != nullptr; }));
  ASSERT_NE(list, nullptr);
  const std::vector<SettingsTab> tabs = window.frame().tabs();
  for (bool backward : {false, true}) {
    for (size_t index = 0; index < tabs.size(); ++index) {
      Gtk::ListBoxRow* row = list->get_row_at_index(static_cast<int>(index));
      ASSERT_NE(row, nullptr);
      list->select_row(*row);
      row->grab_focus();
      runPending();
      ASSERT_EQ(window.visibleTab(), tabs[index]);
      pressTab(window, backward);
      runPending();
      EXPECT_EQ(window.visibleTab(), tabs[index]) << "row " << index << (backward ? " shift+tab" : " tab");
      Gtk::Widget* page = window.pane(tabs[index]);
      ASSERT_NE(page, nullptr);
      EXPECT_TRUE(isInside(window.get_focus(), *page)) << "row " << index << (backward ? " shift+tab" : " tab");
    }
  }
}

namespace {

// The first place where `label` wraps a path (a line of its text that starts with "/") anywhere
// but right after a slash, which is how a folder name cut in two looks; empty when there is none.
std::string pathCutInsideAName(Gtk::Label& label) {
  PangoLayout* layout = gtk_label_get_layout(label.gobj());
  const std::string text = pango_layout_get_text(layout);
  for (GSList* line = pango_layout_get_lines_readonly(layout); line; line = line->next) {
    const size_t start = static_cast<size_t>(static_cast<PangoLayoutLine*>(line->data)->start_index);
    if (start == 0 || start >= text.size() || text[start - 1] == '\n') continue;  // not a wrap
    const size_t lineStart = text.rfind('\n', start - 1);
    const size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
    if (text[from] == '/' && text[start - 1] != '/') return text.substr(from, text.find('\n', from) - from);
  }
  return {};
}

}  // namespace

// At the settings window's narrowest, what a user reads stays whole: the camera's device (its name
// and kind, under the row's title) and the folders the MediaPipe notice names (its lines break only
// between words, never inside a folder's name). In both languages.
TEST(SettingsWindow, DeviceNamesAndNoticePathsReadWholeAtTheNarrowestWindow) {
  WindowFixture w;
  w.f.preferences.useModeRaw = std::string("avatarStudio");
  w.devices = {{"usb-046d-082d", "HD Pro Webcam C920 (046d:082d)", CameraDeviceKind::usb, false}};
  const std::string deep = "/home/performer/projects/streaming-setup/kanvel-checkout/build";
  w.tracker.hands = HandTrackingUnavailability{"MediaPipe library unavailable: libmediapipe_c.so not found",
                                               {deep + "/lib/kanvel", deep + "/share/kanvel", deep + "/share/kanvel/MediaPipe"},
                                               std::nullopt};
  SettingsWindow& window = w.window();
  window.set_default_size(520, 480);
  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    w.f.preferences.setLanguage(std::string(language) == "ja" ? AppLanguage::japanese : AppLanguage::english);
    runPending();
    clickTab(window, SettingsTab::camera);
    settle(window);
    ASSERT_LE(window.get_width(), 530);
    Gtk::Widget& camera = *window.pane(SettingsTab::camera);
    const std::string device = w.devices.front().displayName() + "\uFF08" + w.devices.front().label() + "\uFF09";
    Gtk::Label* shown = dynamic_cast<Gtk::Label*>(find(camera, [&](Gtk::Widget& widget) {
      auto* label = dynamic_cast<Gtk::Label*>(&widget);
      return label && label->is_drawable() && std::string(label->get_text()) == device;
    }));
    ASSERT_NE(shown, nullptr) << device << " is shown whole as one text";
    EXPECT_FALSE(pango_layout_is_ellipsized(gtk_label_get_layout(shown->gobj())));

    clickTab(window, SettingsTab::tracking);
    settle(window);
    Gtk::Widget& tracking = *window.pane(SettingsTab::tracking);
    Gtk::Label* notice = dynamic_cast<Gtk::Label*>(find(tracking, [&](Gtk::Widget& widget) {
      auto* label = dynamic_cast<Gtk::Label*>(&widget);
      return label && std::string(label->get_text()).find(deep + "/share/kanvel/MediaPipe") != std::string::npos;
    }));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(pathCutInsideAName(*notice), "") << "a folder's name is cut";
    screenshot(window, window, std::string("settings-narrowest-tracking-") + language);
  }
  w.f.preferences.setLanguage(AppLanguage::system);
  runPending();
}

namespace {

// Every control and text on screen under `root` that has less room than it asks for: a label
// shortened or given less width than its longest word (less height than its wrapped lines need),
// a button, switch or slider narrower than its minimum, or anything reaching past `root`'s right
// edge, where the window clips it.
std::vector<std::string> squeezedWidgets(Gtk::Widget& root) {
  std::vector<std::string> found;
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
    if (!widget.is_drawable()) return;
    const bool label = dynamic_cast<Gtk::Label*>(&widget) != nullptr;
    const bool control = dynamic_cast<Gtk::Button*>(&widget) || dynamic_cast<Gtk::Switch*>(&widget) ||
                         dynamic_cast<Gtk::Scale*>(&widget);
    if (label || control) {
      std::string name = label ? std::string(dynamic_cast<Gtk::Label&>(widget).get_text()) : G_OBJECT_TYPE_NAME(widget.gobj());
      if (auto* button = dynamic_cast<Gtk::Button*>(&widget); button && !button->get_label().empty()) name += " " + button->get_label();
      name = name.substr(0, 60);
      // A measure counts the widget's margins and its CSS boxes; its allocation counts the CSS boxes.
      int minimum = 0, natural = 0, ignored = 0;
      widget.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
      minimum -= widget.get_margin_start() + widget.get_margin_end();
      const Gtk::Allocation given = widget.get_allocation();
      if (given.get_width() < minimum) found.push_back(name + ": " + std::to_string(given.get_width()) + " px of " + std::to_string(minimum));
      if (label) {
        auto& text = dynamic_cast<Gtk::Label&>(widget);
        if (pango_layout_is_ellipsized(gtk_label_get_layout(text.gobj()))) found.push_back(name + ": ellipsized");
        widget.measure(Gtk::Orientation::VERTICAL, given.get_width() + widget.get_margin_start() + widget.get_margin_end(),
                       minimum, natural, ignored, ignored);
        minimum -= widget.get_margin_top() + widget.get_margin_bottom();
        if (given.get_height() < minimum) {
          found.push_back(name + ": " + std::to_string(given.get_height()) + " px high of " + std::to_string(minimum));
        }
      }
      graphene_rect_t bounds;
      if (gtk_widget_compute_bounds(widget.gobj(), root.gobj(), &bounds) &&
          bounds.origin.x + bounds.size.width > root.get_width() + 0.5) {
        found.push_back(name + ": ends at " + std::to_string(int(bounds.origin.x + bounds.size.width)) + " of " +
                        std::to_string(root.get_width()));
      }
    }
    for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) walk(*child);
  };
  walk(root);
  return found;
}

}  // namespace

// Labels whose shown text differs from the text they were given: a "_" read as a mnemonic, a "<"
// or "&" read as markup.
std::vector<std::string> labelsNotShowingTheirText(Gtk::Widget& root) {
  std::vector<std::string> found;
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && widget.is_drawable()) {
      const std::string given = label->get_label(), shown = label->get_text();
      if (given != shown) found.push_back("\"" + given + "\" shows as \"" + shown + "\"");
    }
    for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) walk(*child);
  };
  walk(root);
  return found;
}

// At the window's default 720 px, with every refusal the tracking pane can show at once (the face
// engine's with its command, a face model, the hand library with deep folders), each text and
// control gets the room it asks for, in both languages: none is cut by the window's edge.
TEST(SettingsWindow, TheTrackingPaneRefusalsLeaveEveryControlWholeAtTheDefaultWidth) {
  WindowFixture w;
  w.f.preferences.useModeRaw = std::string("avatarStudio");
  const std::string deep = "/home/performer/projects/streaming-setup/kanvel-checkout/build";
  // The library refused is named on a line of its own that goes on in words after its path.
  w.tracker.hands = HandTrackingUnavailability{"MediaPipe library unavailable: writable by other users: " + deep + "/lib/kanvel",
                                               {deep + "/lib/kanvel", deep + "/share/kanvel", deep + "/share/kanvel/MediaPipe"},
                                               deep + "/lib/kanvel/libmediapipe_c.so"};
  w.tracker.hands->libraryRefused =
      files::RefusedFile{deep + "/lib/kanvel/libmediapipe_c.so", {files::LibraryRefusal::writableByOthers, {}, deep + "/lib/kanvel"}};
  w.tracker.modelFailure = FaceModelFailure{deep + "/share/kanvel/models/face_landmarks_detector.onnx",
                                            FaceModelFailure::Problem::unreadable, "Protobuf parsing failed."};
  SettingsWindow& window = w.window();
  window.set_default_size(720, 900);
  w.tracker.refuseEngine({deep + "/lib/kanvel/libkanvel-facekit.so",
                          {files::LibraryRefusal::writableByOthers, {}, "/home/performer/projects"}});
  runPending();
  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    w.f.preferences.setLanguage(std::string(language) == "ja" ? AppLanguage::japanese : AppLanguage::english);
    runPending();
    clickTab(window, SettingsTab::tracking);
    settle(window);
    settle(window);
    // A text that cannot wrap narrower than the window widens it, or, once the window is up, is cut.
    EXPECT_EQ(window.get_width(), 720) << "the window was widened";
    Gtk::Widget& pane = *window.pane(SettingsTab::tracking);
    for (const char* key : {"settings.tracking.face_engine_refused", "settings.tracking.face_model_unusable",
                            "facetracker.handTracking.unavailable"}) {
      EXPECT_NE(rowTitled(pane, L10n::t(key)), nullptr) << key;
    }
    ASSERT_NE(visibleButtonLabelled(pane, L10n::t("settings.tracking.copy_command")), nullptr);
    for (const std::string& squeezed : squeezedWidgets(window)) ADD_FAILURE() << squeezed;
    // What a notice shows is what it was given: no underscore taken as a mnemonic, nothing as markup.
    for (const std::string& changed : labelsNotShowingTheirText(pane)) ADD_FAILURE() << changed;
    // The library's refusal is told in the user's language, with its command, as the face engine's is.
    const std::string hands = adw_action_row_get_subtitle(ADW_ACTION_ROW(rowTitled(pane, L10n::t("facetracker.handTracking.unavailable"))));
    EXPECT_EQ(hands.find("MediaPipe library unavailable"), std::string::npos) << hands;
    EXPECT_NE(hands.find(refusalParagraph(*w.tracker.hands->libraryRefused)), std::string::npos) << hands;
    EXPECT_NE(hands.find("chmod go-w " + deep + "/lib/kanvel"), std::string::npos) << hands;
    screenshot(window, window, std::string("settings-tracking-refusals-720-") + language);
  }
  w.f.preferences.setLanguage(AppLanguage::system);
  runPending();
}
