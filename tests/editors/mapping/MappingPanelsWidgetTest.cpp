/*
 * Puts the real mapping panels into a GTK window and checks that typing, filters and outside
 * changes keep widgets and models in step. A test writes a tracking snapshot, sets the session's
 * expanded regions and rows, builds the panel and shows it. After each action it drains the main
 * context, because the panels may catch up only then, and compares the widget with the model. Time
 * comes from a fake clock, and the finished panels are also saved as pictures.
 */
#include "editors/mapping/ExpressionMappingPanel.h"
#include "editors/mapping/VTSMappingPanel.h"
#include "MappingEditorFakes.h"
#include "platform/time/FakeClock.h"
#include "settings/L10n.h"
#include "platform/gtkstyle/StyleSheet.h"
#include "shell/GtkTestApplication.h"
#include "shell/WidgetRender.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace kanvel {
namespace {

using testing::drainMainContext;

// Lets the window lay out and draw twice, so that everything queued has been allocated.
void waitForFrames(Gtk::Widget& widget) {
  // The widget must be in a shown window: tick callbacks run from the frame clock, and without one
  // the loop below would not end. Returning true keeps the callback alive until it is removed by
  // hand.
  int frames = 0;
  const guint id = widget.add_tick_callback([&frames](const Glib::RefPtr<Gdk::FrameClock>&) {
    ++frames;
    return true;
  });
  widget.queue_draw();
  while (frames < 2) g_main_context_iteration(nullptr, TRUE);
  // The callback holds a reference to the local counter, so it must be gone before this function
  // returns.
  widget.remove_tick_callback(id);
}

// Saves the window's content where the test log says, for a person to look at.
void saveScreenshot(Gtk::Widget& widget, const std::string& name) {
  testing::RenderedImage image;
  // Rendering before the frames have passed could catch widgets that have no size yet.
  waitForFrames(widget);
  testing::renderWidget(widget, image);
  const std::filesystem::path folder = std::filesystem::path(std::getenv("HOME")) / "screenshots";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / (name + ".png");
  // The assertion leaves only this helper. The calling test is marked as failed but carries on
  // with its own checks.
  ASSERT_TRUE(image.savePNG(file.string())) << image.width << "x" << image.height;
  std::cout << "screenshot " << name << ": " << file.string() << std::endl;
}

bool holdsFocus(Gtk::Window& window, Gtk::Widget& field) {
  Gtk::Widget* focus = window.get_focus();
  // In GTK 4 the focus of an entry sits on the text widget inside it, so comparing with the field
  // alone would miss it.
  return focus && (focus == &field || focus->is_ancestor(field));
}

// Types into the field one character at a time, as a user would.
void typeInto(Gtk::Entry& field, const std::string& text) {
  // For "0,5" the field passes through "", "0", "0," and "0,5", and each step fires the change
  // handlers, half-typed numbers included. The text is cut by bytes, so it has to be plain ASCII.
  field.grab_focus();
  field.set_text("");
  for (size_t i = 1; i <= text.size(); ++i) {
    field.set_text(text.substr(0, i));
    field.set_position(static_cast<int>(i));
  }
}

// Emits the signal directly instead of sending a key, so the field's handlers run whether or not
// the window has the keyboard.
void pressReturn(Gtk::Entry& field) { g_signal_emit_by_name(field.gobj(), "activate"); }

// The first text field in the widget's tree: a panel's filter, which stands above its rows.
Gtk::Entry* firstEntry(Gtk::Widget& widget) {
  // Searches depth first, a widget before its children and one branch before the next. Number
  // fields are entries too, so a new entry placed above the filter would be found in its stead.
  // Gives null when there is none.
  if (auto* entry = dynamic_cast<Gtk::Entry*>(&widget)) return entry;
  for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
    if (Gtk::Entry* found = firstEntry(*child)) return found;
  }
  return nullptr;
}

// Whether a label in the widget's tree shows exactly this text.
bool findLabel(Gtk::Widget& widget, const std::string& text) {
  // Visibility is not looked at, so a hidden label with this text counts as well. A test that
  // expects a text to be gone needs the label changed or removed.
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && label->get_text().raw() == text) return true;
  for (Gtk::Widget* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
    if (findLabel(*child, text)) return true;
  }
  return false;
}

class MappingPanelsWidgetTest : public ::testing::Test {
 protected:
  // GTK must be started before the first widget is made, and once serves the whole suite. English
  // is the suite's language; a test that changes it sets it back at its end.
  static void SetUpTestSuite() {
    testing::gtkTestApplication();
    // As the application does at start-up: the panels are drawn in its own style.
    kanvel::gtkstyle::installApplicationStyle();
    L10n::setOverrideLocale("en");
  }
  static void TearDownTestSuite() { L10n::setOverrideLocale(std::nullopt); }

  void show(Gtk::Widget& panel) {
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(400, 1000);
    // The panels are made as managed widgets, so the window takes them over and they go when it is
    // destroyed.
    window_->set_child(panel);
    window_->present();
    drainMainContext();
  }
  void TearDown() override {
    // Tests that close their window themselves reset the pointer, which is why it can be null
    // here.
    if (window_) window_->destroy();
    drainMainContext();
  }

  std::unique_ptr<Gtk::Window> window_;
  time::FakeClock clock;
  SidePanelSessionState session;
  PanelLiveMeterStore meters;
};

TEST_F(MappingPanelsWidgetTest, TypingACommaNumberIntoTheOutputMaximumEditsAtOnceAndKeepsFocus) {
  kanvel::testing::TempDir dir;
  ExpressionMappingController mapping(ExpressionMappingProfileStore(dir.path()), clock);
  VRMExpressionCapability expressions;
  TrackingSnapshot snapshot;
  // The order matters below: jawOpen becomes channel 0 and eyeBlink_L channel 1 of the seeded
  // profile.
  snapshot.blendshapes = {{"jawOpen", 0.4f}, {"eyeBlink_L", 0.1f}};
  meters.write(snapshot);
  // Rows stand only in expanded regions, and the row's own id must be in the second set for its
  // editor with the graph to be open.
  session.expressionExpandedRegions = std::set<BlendshapeRegion>{BlendshapeRegion::jaw, BlendshapeRegion::eyes};
  session.expressionExpandedIDs = std::set<std::string>{"jawOpen"};
  auto dialogs = std::make_shared<testing::ScriptedDialogs>();
  auto* panel = Gtk::make_managed<ExpressionMappingPanel>(
      ExpressionMappingPanel::Models{mapping, expressions, session, meters, clock}, dialogs, true);
  show(*panel);
  ExpressionMappingChannelRow* row = panel->row("jawOpen");
  ASSERT_TRUE(row && row->graph());
  // Seeding has already added the channels, and that alone does not count as an unsaved edit.
  ASSERT_FALSE(mapping.isDirty());

  SignedFloatField& outMax = row->graph()->graph().field(MappingRangeField::outMapMax);
  typeInto(outMax, "0,5");
  drainMainContext();
  EXPECT_EQ(mapping.profile().channels[0].id, "jawOpen");
  // The comma is read as a decimal point, and the value arrives without Return having been
  // pressed.
  EXPECT_EQ(mapping.profile().channels[0].outMapMax, 0.5f);
  EXPECT_TRUE(mapping.isDirty());

  // Another channel's edit republishes the profile: the row, its text and its focus stay.
  MappingChannel blink = mapping.profile().channels[1];
  blink.inverted = true;
  mapping.updateChannel(blink);
  drainMainContext();
  // The same pointer means the row was updated in place; a rebuilt row would lose the focus and
  // the half-typed text.
  EXPECT_EQ(panel->row("jawOpen"), row);
  EXPECT_TRUE(holdsFocus(*window_, outMax));
  // The profile already holds 0.5, but the field is not rewritten under the user's hands. Return
  // is what turns the comma into a point.
  EXPECT_EQ(outMax.get_text(), "0,5");
  pressReturn(outMax);
  EXPECT_EQ(outMax.get_text(), "0.5");
  EXPECT_TRUE(holdsFocus(*window_, outMax));
  saveScreenshot(*window_, "expression-mapping-panel");

  // A non-finite number never reaches the profile, typed or pasted.
  for (const char* text : {"inf", "nan"}) typeInto(outMax, text);
  // 1e39 is finite as a double but above the largest float, about 3.4e38, so it turns infinite
  // only when narrowed to the channel's type.
  outMax.set_text("1e39");
  pressReturn(outMax);
  // Typing also emptied the field on the way, and neither that nor the bad numbers moved the
  // value; Return puts the last good text back.
  EXPECT_EQ(mapping.profile().channels[0].outMapMax, 0.5f);
  EXPECT_EQ(outMax.get_text(), "0.5");
}

TEST_F(MappingPanelsWidgetTest, TheFilterFieldAndTheSessionFilterFollowEachOther) {
  kanvel::testing::TempDir dir;
  ExpressionMappingController mapping(ExpressionMappingProfileStore(dir.path()), clock);
  VRMExpressionCapability expressions;
  TrackingSnapshot snapshot;
  snapshot.blendshapes = {{"jawOpen", 0.4f}, {"eyeBlink_L", 0.1f}};
  meters.write(snapshot);
  // Set before the panel exists, so the field has to take its first text from the session.
  session.expressionFilter = std::string("jaw");
  session.expressionExpandedRegions = std::set<BlendshapeRegion>{BlendshapeRegion::jaw, BlendshapeRegion::eyes};
  auto dialogs = std::make_shared<testing::ScriptedDialogs>();
  auto* panel = Gtk::make_managed<ExpressionMappingPanel>(
      ExpressionMappingPanel::Models{mapping, expressions, session, meters, clock}, dialogs, true);
  show(*panel);
  Gtk::Entry* filter = firstEntry(*panel);
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->get_text(), "jaw");
  EXPECT_TRUE(panel->row("jawOpen"));
  // Its region is expanded, so the filter alone keeps this row away.
  EXPECT_FALSE(panel->row("eyeBlink_L"));

  typeInto(*filter, "blink");
  drainMainContext();
  EXPECT_EQ(session.expressionFilter.get(), "blink");
  // The typed text replaces "jaw" in the session, and the rows swap without the panel being built
  // again.
  EXPECT_TRUE(panel->row("eyeBlink_L"));
  EXPECT_FALSE(panel->row("jawOpen"));

  session.expressionFilter = std::string();  // cleared elsewhere, as a reset of the session does
  drainMainContext();
  EXPECT_EQ(filter->get_text(), "");
  EXPECT_TRUE(panel->row("jawOpen") && panel->row("eyeBlink_L"));
}

TEST_F(MappingPanelsWidgetTest, TheLockedExpressionPanelShowsTheBannerAndTakesNoEdits) {
  kanvel::testing::TempDir dir;
  ExpressionMappingController mapping(ExpressionMappingProfileStore(dir.path()), clock);
  VRMExpressionCapability expressions;
  // A loaded model that is not marked as supporting perfect sync is what locks the panel.
  expressions.hasLoadedModel = true;
  auto dialogs = std::make_shared<testing::ScriptedDialogs>();
  auto* panel = Gtk::make_managed<ExpressionMappingPanel>(
      ExpressionMappingPanel::Models{mapping, expressions, session, meters, clock}, dialogs, false);
  show(*panel);
  saveScreenshot(*window_, "expression-mapping-panel-locked");
  EXPECT_TRUE(panel->presenter().locked());
  // The last child holds the editor. GTK passes insensitivity down to all descendants, so this
  // single check covers the fields and buttons inside it.
  EXPECT_FALSE(panel->get_last_child()->get_sensitive());
}

// With the face engine off, the empty editor says why and where that is told, in either language;
// once the engine runs, the plain note is back at the next tick.
TEST_F(MappingPanelsWidgetTest, TheEmptyExpressionPanelSaysTheFaceEngineIsOff) {
  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    L10n::setOverrideLocale(std::string(language));
    // Each language gets an empty store and no blendshapes are written, so there is nothing to
    // seed and the list stays empty.
    kanvel::testing::TempDir dir;
    ExpressionMappingController mapping(ExpressionMappingProfileStore(dir.path()), clock);
    VRMExpressionCapability expressions;
    TrackingSnapshot off;
    off.status = "AppleCVA unavailable";
    off.errorMessage = "CVAFaceTrackingCreate failed: -6701";
    meters.write(off);
    auto dialogs = std::make_shared<testing::ScriptedDialogs>();
    auto* panel = Gtk::make_managed<ExpressionMappingPanel>(
        ExpressionMappingPanel::Models{mapping, expressions, session, meters, clock}, dialogs, false);
    show(*panel);
    const std::string why = L10n::t("expression.mapping.empty_face_off_fmt", L10n::t("tab.tracking"));
    EXPECT_TRUE(findLabel(*panel, why)) << why;
    saveScreenshot(*window_, std::string("expression-mapping-panel-face-off-") + language);

    TrackingSnapshot running;
    running.status = "No tracked face";
    meters.write(running);
    // The fake clock moves only when told to, so the panel's tick has to be brought on before it
    // can notice the new status.
    clock.advance(time::Seconds(0.25));
    drainMainContext();
    EXPECT_TRUE(findLabel(*panel, L10n::t("expression.mapping.empty")));
    EXPECT_FALSE(findLabel(*panel, why));
    // Closes the panel before this round's controller goes out of scope. The reset keeps TearDown
    // from destroying the window a second time.
    window_->destroy();
    window_.reset();
  }
  L10n::setOverrideLocale("en");
}

TEST_F(MappingPanelsWidgetTest, TheVTSPanelEditsThroughTheClientAndKeepsFocusAcrossARepublish) {
  testing::FakeVTSMappingEditing vts;
  vts::VTSMappingProfile profile;
  profile.modelID = "m1";
  profile.modelName = "Hiyori";
  MappingChannel angle;
  angle.id = "FaceAngleX";
  angle.live2DParamID = "ParamAngleX";
  // All three ranges run from -30 to 30, so a later change to one bound stands out against the
  // others.
  angle.inClampMin = angle.outMapMin = angle.outClampMin = -30;
  angle.inClampMax = angle.outMapMax = angle.outClampMax = 30;
  MappingChannel blink;
  blink.id = "EyeOpenLeft";
  profile.channels = {angle, blink};
  vts.profile = profile;
  vts.parameters = {{"ParamAngleX", 0, -30, 30, 0}, {"ParamEyeLOpen", 1, 0, 1, 1}};
  TrackingSnapshot snapshot;
  snapshot.angleYaw = 12;
  snapshot.status = "Tracking";
  meters.write(snapshot);
  session.vtsExpandedRegions = std::set<BlendshapeRegion>{BlendshapeRegion::head, BlendshapeRegion::eyes};
  session.vtsExpandedIDs = std::set<std::string>{"FaceAngleX"};
  auto dialogs = std::make_shared<testing::ScriptedDialogs>();
  auto* panel = Gtk::make_managed<VTSMappingPanel>(VTSMappingPanel::Models{vts, session, meters, clock}, dialogs,
                                                   false, true);
  show(*panel);
  VTSMappingChannelRow* row = panel->row("FaceAngleX");
  ASSERT_TRUE(row && row->graph());

  SignedFloatField& outMax = row->graph()->graph().field(MappingRangeField::outMapMax);
  typeInto(outMax, "0,5");
  drainMainContext();
  EXPECT_EQ(vts.profile->channels[0].outMapMax, 0.5f);
  // Editing the output maximum moves the output clamp with it: both go from 30 to 0.5. A clamp
  // left at 30 would no longer match the mapped range.
  EXPECT_EQ(vts.profile->channels[0].outClampMax, 0.5f);
  EXPECT_TRUE(vts.dirty);
  // Plays the client announcing a change. The panel has to refresh from the profile while keeping
  // the row, the focus and the text with its comma.
  vts.signalChanged.emit();
  drainMainContext();
  EXPECT_EQ(panel->row("FaceAngleX"), row);
  EXPECT_TRUE(holdsFocus(*window_, outMax));
  EXPECT_EQ(outMax.get_text(), "0,5");
  saveScreenshot(*window_, "vts-mapping-panel");
}

}  // namespace
// Every word of an open channel's editor reads whole at the side panel's width, in both languages:
// the channel's name and the two range switches' labels were cut ("eyeBli…", "Restrict…").
TEST_F(MappingPanelsWidgetTest, AnOpenChannelsWordsReadWholeAtThePanelsWidth) {
  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    L10n::setOverrideLocale(std::string(language));
    kanvel::testing::TempDir dir;
    ExpressionMappingController mapping(ExpressionMappingProfileStore(dir.path()), clock);
    VRMExpressionCapability expressions;
    TrackingSnapshot snapshot;
    snapshot.blendshapes = {{"eyeBlink_L", 0.1f}, {"mouthSmile_R", 0.3f}};
    meters.write(snapshot);
    session.expressionExpandedRegions = std::set<BlendshapeRegion>{BlendshapeRegion::eyes, BlendshapeRegion::mouth};
    session.expressionExpandedIDs = std::set<std::string>{"eyeBlink_L", "mouthSmile_R"};
    auto* panel = Gtk::make_managed<ExpressionMappingPanel>(
        ExpressionMappingPanel::Models{mapping, expressions, session, meters, clock},
        std::make_shared<testing::ScriptedDialogs>(), true);
    show(*panel);
    // Whether a label is shortened is settled when it gets its width, so the layouts mean nothing
    // before the frames have run.
    waitForFrames(*panel);
    for (const char* id : {"eyeBlink_L", "mouthSmile_R"}) {
      ExpressionMappingChannelRow* row = panel->row(id);
      ASSERT_NE(row, nullptr) << id;
      std::vector<Gtk::Label*> labels;
      // A std::function rather than auto, because the lambda has to call itself by name.
      std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& w) {
        // Labels that are hidden or not mapped are left out, since they have no real width to be
        // judged by.
        if (auto* label = dynamic_cast<Gtk::Label*>(&w); label && label->is_drawable()) labels.push_back(label);
        for (Gtk::Widget* c = w.get_first_child(); c; c = c->get_next_sibling()) collect(*c);
      };
      collect(*row);
      // A label gives its full text even when it is drawn shortened, so the name can be found
      // either way. Without this check a row with no drawable labels would pass the loop
      // unnoticed.
      bool sawName = false;
      for (Gtk::Label* label : labels) {
        const std::string text = label->get_text();
        if (text == id) sawName = true;
        EXPECT_FALSE(pango_layout_is_ellipsized(gtk_label_get_layout(label->gobj()))) << id << ": " << text;
      }
      EXPECT_TRUE(sawName) << id;
    }
    // The panel must be gone before this round's controller is, and the drain lets the closing
    // window finish its queued work.
    window_->destroy();
    window_.reset();
    drainMainContext();
  }
  L10n::setOverrideLocale("en");
}

}  // namespace kanvel
