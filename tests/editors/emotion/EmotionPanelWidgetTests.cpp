/*
 * Drives the emotion panel as a user would, inside a real GTK window over a working engine, and
 * checks both what the widgets show and what reaches the profile. Input is emitted as GTK signals
 * on buttons, gestures and key controllers, with no pointer or keyboard involved. Two kinds of
 * time are in play: the fake clock moves the engine and the live meters and has to be advanced by
 * hand, while layout and animations need turns of the main loop. Most checks therefore follow an
 * action with a settle, and those on live values advance the clock too.
 */
#include "editors/emotion/EmotionCalibrationWizardView.h"
#include "editors/emotion/EmotionPatternPanel.h"
#include "editors/emotion/EmotionRuleCard.h"
#include "editors/emotion/EmotionRuleDetailEditor.h"
#include "editors/emotion/EmotionRuleLiveThresholdBar.h"
#include "EmotionEditorTestSupport.h"
#include "platform/gtkstyle/StyleSheet.h"
#include "shell/GtkTestApplication.h"
#include "shell/WidgetRender.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace kanvel;
using kanvel::testing::ruleNamed;
using Shape = EmotionTriggerShape;

namespace {

std::filesystem::path screenshotFolder() {
  const auto folder = std::filesystem::current_path() / "emotion-editor-screenshots";
  std::filesystem::create_directories(folder);
  return folder;
}

// Waits, a bounded number of main-loop turns, for `ready`: layout and the expand animation run on
// the display's frame clock.
template <class Ready>
void waitFor(Ready ready) {
  // Each turn may block until the main loop has something to do, so the limit counts turns and not
  // time. Running out is not reported here: the caller has to check the result itself.
  for (int i = 0; i < 400 && !ready(); ++i) g_main_context_iteration(nullptr, TRUE);
  kanvel::testing::drainMainContext();
}

void saveScreenshot(Gtk::Widget& widget, const std::string& name) {
  kanvel::testing::RenderedImage image;
  // A widget changed since the last frame has nothing to draw until the next one.
  waitFor([&] {
    kanvel::testing::RenderedImage attempt;
    kanvel::testing::renderWidget(widget, attempt);
    return attempt.texture != nullptr;
  });
  // The attempts above were thrown away, so the widget is drawn once more into the image that is
  // saved.
  kanvel::testing::renderWidget(widget, image);
  const auto path = screenshotFolder() / (name + ".png");
  // A fatal assertion leaves only this helper; the calling test is marked as failed but carries on
  // with its next step.
  ASSERT_TRUE(image.savePNG(path.string())) << path << " " << image.width << "x" << image.height << " texture " << (image.texture != nullptr);
  std::cout << "screenshot " << name << ": " << path.string() << " (" << image.width << "x" << image.height << ")\n";
}

// Reads the threshold from the file and not from the controller, so that a test can tell a stored
// value from one held only in memory. The rule is given by its position in the stored list.
double storedThreshold(const std::filesystem::path& file, size_t rule) {
  std::ifstream stream(file);
  std::stringstream text;
  text << stream.rdbuf();
  return nlohmann::json::parse(text.str())["rules"][rule]["activateThreshold"].get<double>();
}

// A panel in a window of its own, on the engine's fake clock, sized like the side panel.
struct PanelWindow : kanvel::testing::EngineFixture {
  explicit PanelWindow(std::vector<EmotionRule> rules) : EngineFixture(std::move(rules)) {
    // GTK has to be initialised before the style is installed and before any widget is made, so
    // this comes first.
    kanvel::testing::gtkTestApplication();
    // As the application does at start-up: the panels are drawn in its own style.
    kanvel::gtkstyle::installApplicationStyle();
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(400, 900);
    // The window owns the managed panel once it is set as its child. The raw pointer kept here is
    // valid only until the window is destroyed.
    panel = Gtk::make_managed<EmotionPatternPanel>(*controller, session, useMode, meterStore, clock);
    window->set_child(*panel);
    window->present();
    // Being mapped is not enough: the drag tests work out positions from real widths, so the panel
    // also needs its first allocation.
    for (int i = 0; i < 200 && !(panel->get_mapped() && panel->get_width() > 0); ++i) g_main_context_iteration(nullptr, TRUE);
    settle();
  }
  // The window goes first, while the session, store, clock and controller that were handed to the
  // panel still exist. Draining then lets teardown work already queued run before those are
  // destroyed too.
  ~PanelWindow() {
    window->destroy();
    kanvel::testing::drainMainContext();
  }
  // Handling one event can queue further work, such as rebuilding cards after a click, so the loop
  // is drained several times. The fake clock does not move here.
  void settle() {
    for (int i = 0; i < 5; ++i) {
      kanvel::testing::drainMainContext();
      g_usleep(0);
    }
  }
  // Lets the live parts read the engine's states on the shared timeline.
  void tickMeters() {
    // The meter grid has a period of 0.2 s, so a step of this length crosses one grid tick
    // wherever it starts.
    clock.advance(time::Seconds(0.2));
    settle();
  }
  // Looks the card up by rule id at the time of the call. A change to the rules can replace cards,
  // so tests ask again afterwards instead of keeping a reference.
  EmotionRuleCard& card(const std::string& id) {
    EmotionRuleCard* found = panel->cardFor(id);
    EXPECT_NE(found, nullptr) << id;
    return *found;
  }

  SidePanelSessionState session;
  PanelLiveMeterStore meterStore;
  std::unique_ptr<Gtk::Window> window;
  EmotionPatternPanel* panel = nullptr;
};

// A real click's end: GtkButton's own activation would emit "clicked" only after a timer.
void click(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

// In GTK the x of "drag-begin" is a position in the widget, while for "drag-update" and "drag-end"
// it is the distance from that start. The height is fixed because only horizontal movement matters
// to the bar.
void emitDrag(Gtk::GestureDrag& gesture, const char* signal, double x) {
  g_signal_emit_by_name(gesture.gobj(), signal, x, 5.0);
}

}  // namespace

// While the thumb moves, each value reaches the engine without being stored; the release stores
// once. The stored threshold on disk changes only then.
TEST(EmotionPanelWidgets, ADragOnTheThresholdBarReportsChangesAndCommitsOnceOnRelease) {
  PanelWindow fixture({ruleNamed("A"), ruleNamed("B")});
  auto& bar = fixture.card("A").thresholdBar();
  const double width = bar.track().get_width();
  ASSERT_GT(width, 100);
  const auto file = fixture.folder / "kanvel-emotion-pattern.json";
  const double before = storedThreshold(file, 0);
  std::vector<double> changes, commits;
  bar.signalChanging.connect([&](double v) { changes.push_back(v); });
  bar.signalCommit.connect([&](double v) { commits.push_back(v); });

  // The thumb's centre can travel from half a thumb inside the left edge to half a thumb inside
  // the right one. A threshold t therefore lies at half + usable * t, and moving by usable * 0.1
  // changes it by 0.1.
  const double half = EmotionThresholdBarModel::kThumbSize / 2;
  const double usable = width - EmotionThresholdBarModel::kThumbSize;
  auto drag = bar.dragGesture();
  emitDrag(*drag, "drag-begin", half + usable * 0.5);
  emitDrag(*drag, "drag-update", usable * 0.1);
  EXPECT_NEAR(fixture.controller->profile().rules[0].activateThreshold, 0.6, 1e-9);
  // Measured from the start at 0.5 and not from the last update, so this gives 0.7.
  emitDrag(*drag, "drag-update", usable * 0.2);
  EXPECT_EQ(bar.shownPercentText(), "70%");
  // The engine and the label have moved on by now, but the file must still hold the value from
  // before the drag.
  EXPECT_DOUBLE_EQ(storedThreshold(file, 0), before);
  emitDrag(*drag, "drag-update", usable * 0.9);  // past the right end
  // The release lands at 0.5 + 0.25 = 0.75 and is reported as a commit only. The change before it
  // asked for 0.5 + 0.9 = 1.4 and was held at the upper limit of 0.9.
  emitDrag(*drag, "drag-end", usable * 0.25);
  fixture.settle();

  // One change for the press and one for each of the three updates; the release adds none.
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_NEAR(changes[0], 0.5, 1e-9);
  EXPECT_NEAR(changes[1], 0.6, 1e-9);
  EXPECT_NEAR(changes[2], 0.7, 1e-9);
  EXPECT_NEAR(changes[3], 0.9, 1e-9);
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_NEAR(commits[0], 0.75, 1e-9);
  EXPECT_NEAR(storedThreshold(file, 0), 0.75, 1e-9);
  EXPECT_NEAR(fixture.controller->profile().rules[0].activateThreshold, 0.75, 1e-9);
  EXPECT_EQ(bar.shownPercentText(), "75%");
  // The card the drag ran in is the one still shown: a threshold change needs no new card.
  EXPECT_EQ(fixture.panel->cardFor("A"), &fixture.card("A"));
}

// Assistive technologies and the keyboard step the shown threshold by 0.02 and store each step;
// nothing is reported as a drag.
TEST(EmotionPanelWidgets, ArrowKeysStepTheThresholdAndCommitEachStep) {
  EmotionRule rule = ruleNamed("A");
  // One step below the upper limit of 0.9, so the first key reaches it and the second runs against
  // it.
  rule.activateThreshold = 0.88;
  PanelWindow fixture({rule});
  auto& bar = fixture.card("A").thresholdBar();
  int changes = 0;
  std::vector<double> commits;
  bar.signalChanging.connect([&](double) { ++changes; });
  bar.signalCommit.connect([&](double v) { commits.push_back(v); });
  auto press = [&](guint keyval) {
    gboolean handled = FALSE;
    // The signal returns whether the key was used. An unused key has to return false so that GTK
    // can offer it to other handlers.
    g_signal_emit_by_name(bar.keyController()->gobj(), "key-pressed", keyval, 0u, GdkModifierType(0), &handled);
    return handled;
  };
  EXPECT_TRUE(press(GDK_KEY_Right));
  EXPECT_TRUE(press(GDK_KEY_Up));  // 0.9 already: stays
  EXPECT_TRUE(press(GDK_KEY_Left));
  EXPECT_FALSE(press(GDK_KEY_a));
  // The step that was held at 0.9 still commits, which makes three; the letter key commits
  // nothing.
  ASSERT_EQ(commits.size(), 3u);
  EXPECT_NEAR(commits[0], 0.9, 1e-9);
  EXPECT_NEAR(commits[1], 0.9, 1e-9);
  EXPECT_NEAR(commits[2], 0.88, 1e-9);
  EXPECT_EQ(changes, 0);
  EXPECT_NEAR(fixture.controller->profile().rules[0].activateThreshold, 0.88, 1e-9);
  EXPECT_EQ(bar.shownPercentText(), "88%");
}

TEST(EmotionPanelWidgets, MoveButtonsReorderAndTheEndsAreDisabled) {
  PanelWindow fixture({ruleNamed("A"), ruleNamed("B"), ruleNamed("C")});
  EXPECT_FALSE(fixture.card("A").moveUpButton().get_sensitive());
  EXPECT_FALSE(fixture.card("C").moveDownButton().get_sensitive());
  click(fixture.card("B").moveDownButton());
  fixture.settle();
  EXPECT_EQ(fixture.panel->shownRuleIDs(), (std::vector<std::string>{"A", "C", "B"}));
  // Whether a button is enabled depends on the card's current place: B is now last and can't move
  // down, while C has left the end and can.
  EXPECT_FALSE(fixture.card("B").moveDownButton().get_sensitive());
  EXPECT_TRUE(fixture.card("C").moveDownButton().get_sensitive());
}

TEST(EmotionPanelWidgets, RemoveAndResetWaitForTheirDialogs) {
  PanelWindow fixture({ruleNamed("A"), ruleNamed("B")});
  click(fixture.card("A").expandButton());
  fixture.settle();
  EXPECT_TRUE(fixture.card("A").detailShown());
  click(fixture.card("A").detailEditor().removeButton());
  fixture.settle();
  ASSERT_NE(fixture.panel->openDialog(), nullptr);
  // The flag is set while a dialog is open and cleared once it has been answered. The rules stay
  // untouched until then.
  EXPECT_TRUE(fixture.session.blocksRemount.get());
  EXPECT_EQ(fixture.ruleIDs(), (std::vector<std::string>{"A", "B"}));
  fixture.panel->openDialog()->response(Gtk::ResponseType::ACCEPT);
  fixture.settle();
  EXPECT_EQ(fixture.ruleIDs(), std::vector<std::string>{"B"});
  EXPECT_EQ(fixture.panel->shownRuleIDs(), std::vector<std::string>{"B"});
  EXPECT_EQ(fixture.panel->openDialog(), nullptr);
  EXPECT_FALSE(fixture.session.blocksRemount.get());

  click(fixture.panel->resetButton());
  fixture.settle();
  ASSERT_NE(fixture.panel->openDialog(), nullptr);
  // Opening the reset dialog changes nothing, and neither does cancelling it; only the accepted
  // one further down replaces the rules.
  EXPECT_EQ(fixture.ruleIDs(), std::vector<std::string>{"B"});
  fixture.panel->openDialog()->response(Gtk::ResponseType::CANCEL);
  fixture.settle();
  EXPECT_EQ(fixture.ruleIDs(), std::vector<std::string>{"B"});
  click(fixture.panel->resetButton());
  fixture.settle();
  fixture.panel->openDialog()->response(Gtk::ResponseType::ACCEPT);
  fixture.settle();
  // Reset brings back the default profile, which has two rules starting with "angry", and not the
  // A and B this test began with.
  EXPECT_EQ(fixture.panel->shownRuleIDs().size(), 2u);
  EXPECT_EQ(fixture.controller->profile().rules[0].targetPreset, "angry");
}

// Live values reach the cards only on the shared timeline's 0.2 s ticks, never with each frame.
TEST(EmotionPanelWidgets, LiveMetersRefreshOnTheSharedTimelineOnly) {
  EmotionRule rule = ruleNamed("A", {Shape::jawOpen});
  rule.activateThreshold = 0.8;  // stays idle, so the badge shows the match
  PanelWindow fixture({rule});
  fixture.tickMeters();
  EXPECT_EQ(fixture.card("A").matchBadgeText(), "Match 0%");
  // The grid tick falls on a multiple of 0.2 s from the epoch; step just past one.
  const double now = time::secondsSinceReferenceDate(fixture.clock.wallNow());
  const double next = PanelLiveMeterStore::nextTimelineTick(now, 0.2);
  // Starting 0.001 s after a grid tick leaves almost a full period before the next one. The 0.15 s
  // step below ends short of that tick, and the further 0.05 s passes it by 0.001 s.
  fixture.clock.advance(time::Seconds(next - now + 0.001));
  fixture.controller->tick(kanvel::testing::snapshotWith({{"jawOpen", 0.42f}}));
  fixture.settle();
  // The engine already has the new score, but turning the main loop without moving the clock must
  // not refresh the badge.
  EXPECT_EQ(fixture.card("A").matchBadgeText(), "Match 0%");
  fixture.clock.advance(time::Seconds(0.15));
  EXPECT_EQ(fixture.card("A").matchBadgeText(), "Match 0%");
  fixture.clock.advance(time::Seconds(0.05));
  EXPECT_EQ(fixture.card("A").matchBadgeText(), "Match 42%");
}

TEST(EmotionPanelWidgets, DurationSlidersStoreEveryMoveAndBinaryModeHidesThem) {
  PanelWindow fixture({ruleNamed("A")});
  click(fixture.card("A").expandButton());
  fixture.settle();
  auto& detail = fixture.card("A").detailEditor();
  EXPECT_EQ(detail.enterReadout(), "0.25s");
  ASSERT_NE(detail.enterSlider(), nullptr);
  detail.enterSlider()->set_value(1.5);
  EXPECT_EQ(detail.enterReadout(), "1.50s");
  // There is no separate commit as there is for the threshold bar: the profile has the new
  // duration as soon as the slider moves.
  EXPECT_EQ(fixture.controller->profile().rules[0].enterDurationSec, 1.5);
  detail.enterSlider()->set_value(0);
  EXPECT_EQ(detail.enterReadout(), "0.00s");
  fixture.settle();
  EXPECT_EQ(&fixture.card("A").detailEditor(), &detail);  // a slider's move keeps its card

  fixture.card("A").detailEditor().binaryToggle().set_active(true);
  fixture.settle();
  EXPECT_TRUE(fixture.controller->profile().rules[0].isBinary);
  // The detail editor is looked up again because the toggle may have rebuilt it. Binary mode has
  // no enter slider at all, so the accessor returns null, yet the card stays expanded.
  EXPECT_EQ(fixture.card("A").detailEditor().enterSlider(), nullptr);
  EXPECT_TRUE(fixture.card("A").detailShown());
}

TEST(EmotionPanelWidgets, AFileThatIsNoEmotionPatternShowsTheImportErrorAndKeepsTheCards) {
  PanelWindow fixture({ruleNamed("A")});
  const auto other = fixture.folder / "settings.json";
  // This is well-formed JSON of another format, so the import has to refuse it for its content and
  // not because it can't be parsed.
  kanvel::testing::writeText(other, R"({"format":"kanvel-vts-mapping","channels":[]})");
  // Goes straight to the presenter, which skips the file chooser. The message has to name the
  // refused file, and the current rules have to survive.
  fixture.panel->presenter().importFrom(other);
  fixture.settle();
  EXPECT_NE(fixture.panel->helpTexts().find("Couldn’t load the emotion pattern"), std::string::npos) << fixture.panel->helpTexts();
  EXPECT_NE(fixture.panel->helpTexts().find("settings.json"), std::string::npos);
  EXPECT_EQ(fixture.panel->shownRuleIDs(), std::vector<std::string>{"A"});
}

// The panel, an expanded rule's detail editor and the wizard's steps, drawn with live values, for
// a person to look at; the paths are printed in the test log.
TEST(EmotionPanelWidgets, ScreenshotsOfThePanelTheDetailEditorAndTheWizard) {
  PanelWindow fixture({ruleNamed("Joy", {Shape::mouthSmile, Shape::cheekSquint}), ruleNamed("Angry", {Shape::browDown}),
                       ruleNamed("Surprised", {Shape::browUp, Shape::jawOpen})});
  fixture.controller->applyModelExpressions({"Joy", "Angry", "Surprised", "Sorrow"});
  const auto smile = kanvel::testing::snapshotWith({{"mouthSmileLeft", 0.8f}, {"mouthSmileRight", 0.7f},
                                                    {"cheekSquintLeft", 0.5f}, {"cheekSquintRight", 0.5f},
                                                    {"browDownLeft", 0.2f}, {"browDownRight", 0.2f}});
  // Ten frames cover 0.5 s of the fake clock, longer than the default enter duration of 0.25 s, so
  // the cards are drawn with rules that have had time to respond.
  for (int i = 0; i < 10; ++i) {
    fixture.controller->tick(smile);
    fixture.clock.advance(time::Seconds(0.05));
  }
  click(fixture.card("Joy").expandButton());
  fixture.tickMeters();
  // A picture taken during the expand animation would show the editor cut off. If the widget two
  // levels up is no revealer, the condition stays false and the wait runs to its limit.
  waitFor([&] {
    auto* revealer = dynamic_cast<Gtk::Revealer*>(fixture.card("Joy").detailEditor().get_parent()->get_parent());
    return revealer && revealer->get_child_revealed();
  });
  saveScreenshot(*fixture.panel, "emotion-panel");
  saveScreenshot(fixture.card("Joy").detailEditor(), "emotion-rule-detail-editor");

  click(fixture.card("Joy").detailEditor().calibrateButton());
  fixture.settle();
  ASSERT_NE(fixture.panel->calibrationView(), nullptr);
  EmotionCalibrationWizardView& wizard = *fixture.panel->calibrationView();
  saveScreenshot(wizard, "emotion-calibration-intro");
  // The hold samples the meter store and not the frames given to the engine, so the smile has to
  // be there before the hold begins.
  fixture.meterStore.write(smile);
  click(*wizard.beginButton());
  // Half of the one-second hold, so the wizard is caught in the middle of it; the later 0.6 s
  // takes it past the end.
  fixture.clock.advance(time::Seconds(0.5));
  fixture.settle();
  EXPECT_EQ(wizard.wizard().phase(), EmotionCalibrationWizard::Phase::holding);
  saveScreenshot(wizard, "emotion-calibration-holding");
  fixture.clock.advance(time::Seconds(0.6));
  fixture.settle();
  ASSERT_EQ(wizard.wizard().phase(), EmotionCalibrationWizard::Phase::pickRegions);
  saveScreenshot(wizard, "emotion-calibration-pick-regions");

  click(*wizard.applyButton());
  fixture.settle();
  EXPECT_EQ(fixture.panel->calibrationSheet(), nullptr);
  const EmotionRule& calibrated = fixture.controller->profile().rules[0];
  ASSERT_EQ(calibrated.terms.size(), 3u);  // brow 0.2, mouth 0.75, cheek 0.5 all moved
  EXPECT_EQ(calibrated.terms[1].shape, Shape::mouthSmile);
  // The threshold is 85 % of the weakest chosen region: brow at 0.2 gives 0.17, which is inside
  // the allowed range and so is not clamped.
  EXPECT_NEAR(calibrated.activateThreshold, 0.17, 1e-6);
}
