/*
 * Runs the mapping channel filters and the two mapping panel presenters with no widgets on screen.
 * A test puts state into a fake client or a real controller, the session and the meters, calls the
 * presenter, then reads back the recorded calls, the alerts and the session. Dialog answers are
 * queued before the call that will ask for them and are used up in order. The presenters read
 * their models at call time, so a test may change the fake between two checks on the same panel.
 */
#include "editors/mapping/ExpressionMappingPanelPresenter.h"
#include "editors/mapping/MappingChannelFilters.h"
#include "editors/mapping/VTSMappingPanelPresenter.h"
#include "MappingEditorFakes.h"
#include "platform/time/FakeClock.h"
#include "settings/L10n.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace kanvel {
namespace {

using testing::FakeVTSMappingEditing;
using testing::ScriptedDialogs;
using Strings = std::vector<std::string>;

// With the defaults the channel has no parameter but an exact confidence. The VTS filter still
// counts it as unset, because a missing parameter is enough.
MappingChannel channel(const std::string& id, std::optional<std::string> parameter = std::nullopt,
                       MappingConfidence confidence = MappingConfidence::exact) {
  MappingChannel c;
  c.id = id;
  c.live2DParamID = std::move(parameter);
  c.confidence = confidence;
  return c;
}

// Keeps the order of the input, so a comparison of ids checks the order of a result as well as its
// contents.
Strings ids(const std::vector<MappingChannel>& channels) {
  Strings out;
  for (const auto& c : channels) out.push_back(c.id);
  return out;
}

TEST(MappingChannelFilters, ExpressionFilterMatchesTheIdInAnyCase) {
  const std::vector<MappingChannel> all = {channel("eyeBlink_L"), channel("jawOpen"), channel("EyeWide"),
                                           channel("browEyeish")};
  // The filter is trimmed and then matched anywhere in the id, ignoring case: "  EYE \n" acts as
  // "eye" and also finds browEyeish, where the match is in mid-word. Blanks alone count as no
  // filter and keep all four channels.
  struct Case {
    const char* filter;
    Strings ids;
  };
  const Case cases[] = {{"  EYE \n", {"eyeBlink_L", "EyeWide", "browEyeish"}},
                        {"   ", {"eyeBlink_L", "jawOpen", "EyeWide", "browEyeish"}},
                        {"jaw", {"jawOpen"}},
                        {"nothing", {}}};
  for (const Case& c : cases) EXPECT_EQ(ids(MappingChannelFilters::expressionChannels(all, c.filter)), c.ids) << c.filter;
}

TEST(MappingChannelFilters, VTSFilterMatchesParametersAndTheUnsetSwitch) {
  // A channel is unset when it has no parameter (cheekPuff) or when its confidence is unmatched,
  // even if a parameter is filled in (FaceAngleX). A fuzzy match counts as set, so jawOpen is
  // missing from the unset lists.
  const std::vector<MappingChannel> all = {
      channel("EyeOpenLeft", "ParamEyeLOpen"), channel("MouthSmile", "ParamMouthForm"),
      channel("FaceAngleX", "ParamEye", MappingConfidence::unmatched), channel("cheekPuff"),
      channel("jawOpen", "ParamMouthOpenY", MappingConfidence::fuzzy)};
  struct Case {
    const char* filter;
    bool unsetOnly;
    Strings ids;
  };
  // The text is sought in the id and in the parameter: "eye" finds FaceAngleX through ParamEye,
  // and "mouth" finds jawOpen through ParamMouthOpenY. With the switch on, both conditions must
  // hold, so "eye" then loses EyeOpenLeft.
  const Case cases[] = {
      {" EYE ", false, {"EyeOpenLeft", "FaceAngleX"}},
      {"", true, {"FaceAngleX", "cheekPuff"}},
      {"eye", true, {"FaceAngleX"}},
      {"mouth", false, {"MouthSmile", "jawOpen"}},
      {"zzz", false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(MappingChannelFilters::vtsChannels(all, c.filter, c.unsetOnly)), c.ids) << c.filter << c.unsetOnly;
  }
}

TEST(MappingChannelFilters, SuggestedFileNames) {
  struct Case {
    std::optional<std::string> name;
    const char* file;
  };
  // The name is trimmed first, then the slash and the colon each become a hyphen: " Studio/Model:2
  // " gives Studio-Model-2. A missing, empty or blank name falls back to vts-mapping, so the file
  // never starts with the bare extension.
  const Case cases[] = {{" Studio/Model:2 ", "Studio-Model-2.kanvel-vts-mapping.json"},
                        {"", "vts-mapping.kanvel-vts-mapping.json"},
                        {" \t", "vts-mapping.kanvel-vts-mapping.json"},
                        {std::nullopt, "vts-mapping.kanvel-vts-mapping.json"},
                        {"Hiyori", "Hiyori.kanvel-vts-mapping.json"}};
  for (const Case& c : cases) EXPECT_EQ(MappingChannelFilters::suggestedVTSMappingFileName(c.name), c.file);
}

// One channel has no parameter and two have one, which the unset switch needs in order to show a
// difference. The model name holds a slash and a colon so that the save dialog's suggestion has
// something to replace.
class VTSPanelTest : public ::testing::Test {
 protected:
  VTSPanelTest() {
    vts::VTSMappingProfile profile;
    profile.modelID = "m1";
    profile.modelName = "Studio/Model:2";
    profile.channels = {channel("FaceAngleX", "ParamAngleX"), channel("eyeBlink_L"), channel("EyeOpenLeft", "P")};
    // The panel member is already built when this body runs, so the presenter has to pick the
    // profile up later, when it is asked.
    fake.profile = profile;
  }
  FakeVTSMappingEditing fake;
  SidePanelSessionState session;
  ScriptedDialogs dialogs;
  // Must stay below the three members it is built from, since members are initialised in the order
  // of their declaration.
  VTSMappingPanelPresenter panel{fake, session, dialogs};
};

TEST_F(VTSPanelTest, ListStates) {
  // The checks walk through the precedence: a lost connection wins even while a profile is loaded,
  // and a running scan shows only when there is no profile to list.
  EXPECT_EQ(panel.listState(), VTSMappingPanelPresenter::ListState::groups);
  fake.authenticated = false;
  EXPECT_EQ(panel.listState(), VTSMappingPanelPresenter::ListState::needConnection);
  fake.authenticated = true;
  session.vtsFilter = "nothing matches";
  EXPECT_EQ(panel.listState(), VTSMappingPanelPresenter::ListState::empty);
  fake.scanning = true;
  EXPECT_EQ(panel.listState(), VTSMappingPanelPresenter::ListState::empty);  // a rescan keeps what is there
  fake.profile.reset();
  // The filter is still set and still matches nothing; losing the profile alone turns empty into
  // scanning.
  EXPECT_EQ(panel.listState(), VTSMappingPanelPresenter::ListState::scanning);
}

TEST_F(VTSPanelTest, GroupsCountFilteredChannels) {
  // FaceAngleX does not match, and a region left without channels gives no group, so only the eyes
  // remain.
  session.vtsFilter = "eye";
  const auto groups = panel.groups();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].region, BlendshapeRegion::eyes);
  EXPECT_EQ(ids(groups[0].channels), (Strings{"eyeBlink_L", "EyeOpenLeft"}));
  // The text filter stays in force beside the switch. EyeOpenLeft has the parameter "P" and drops
  // out, which leaves eyeBlink_L.
  panel.setShowUnmatchedOnly(true);
  EXPECT_EQ(ids(panel.channels()), (Strings{"eyeBlink_L"}));
}

TEST_F(VTSPanelTest, ToolbarFollowsTheProfileAndConnection) {
  using Toolbar = VTSMappingPanelPresenter::Toolbar;
  // The five flags are compared by position, so a change to the order of Toolbar's fields changes
  // the meaning of these lists.
  EXPECT_EQ(panel.toolbar(), (Toolbar{false, true, true, false, true}));
  fake.dirty = true;
  fake.scanning = true;
  EXPECT_EQ(panel.toolbar(), (Toolbar{true, true, true, true, false}));
  fake.profile.reset();
  fake.authenticated = false;
  // The fake is still dirty here, yet the first flag has gone off together with the profile and
  // the connection.
  EXPECT_EQ(panel.toolbar(), (Toolbar{false, false, true, true, false}));
  // The shortcut does not go through the toolbar's flags, so save() has to refuse by itself; dirty
  // is still true, so a clean state is not what stops it.
  panel.save();  // Command-S without a profile
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(VTSPanelTest, SaveAsOffersTheModelsFileName) {
  // The first request gets a path and the second a nullopt, which is a cancelled dialog. Both ask
  // with the same suggested name, but only the first reaches the client.
  dialogs.files = {std::filesystem::path("/tmp/a.json"), std::nullopt};
  panel.saveAs();
  panel.saveAs();
  EXPECT_EQ(dialogs.suggestedNames, (Strings{"Studio-Model-2.kanvel-vts-mapping.json", "Studio-Model-2.kanvel-vts-mapping.json"}));
  EXPECT_EQ(fake.calls, (Strings{"saveAs /tmp/a.json"}));
}

TEST_F(VTSPanelTest, LoadAsksFirstOnlyWithUnsavedEdits) {
  struct Case {
    bool dirty;
    std::vector<int> responses;
    bool saveSucceeds;
    Strings calls;
  };
  // Here 1000 saves and then loads, 1001 loads without saving, and 1002 leaves everything as it
  // was. The order in the second row matters: the edits must be on disk before the load replaces
  // them.
  const Case cases[] = {
      {false, {}, true, {"load /m.json"}},
      {true, {1000}, true, {"save", "load /m.json"}},
      {true, {1000}, false, {"save"}},  // a failed save leaves the load undone
      {true, {1001}, true, {"load /m.json"}},
      {true, {1002}, true, {}},
  };
  for (const Case& c : cases) {
    // The cases share one fixture, so the records of the last round are cleared before the next
    // one.
    fake.calls.clear();
    dialogs.alerts.clear();
    fake.dirty = c.dirty;
    fake.saveSucceeds = c.saveSucceeds;
    dialogs.responses.assign(c.responses.begin(), c.responses.end());
    // Filled anew each round, because a failed save or a cancel ends before a file is asked for
    // and leaves the entry unused.
    dialogs.files = {std::filesystem::path("/m.json")};
    panel.confirmLoad();
    EXPECT_EQ(fake.calls, c.calls);
    EXPECT_EQ(dialogs.alerts.size(), c.dirty ? 1u : 0u);
    if (c.dirty) { EXPECT_EQ(dialogs.alerts[0], MappingAlert::vtsLoad()); }
    // The block has to be lifted after each outcome, cancel and failed save included, or the side
    // panel could not be rebuilt any more.
    EXPECT_FALSE(session.blocksRemount.get());
  }
}

TEST_F(VTSPanelTest, DiscardAsksAndReverts) {
  panel.confirmDiscard();  // clean: nothing to discard
  EXPECT_TRUE(dialogs.alerts.empty());
  fake.dirty = true;
  // In this question 1001 keeps the edits and 1000 throws them away, unlike the load question,
  // where 1000 saves. The two answers serve the two calls below in turn.
  dialogs.responses = {1001, 1000};
  panel.confirmDiscard();
  EXPECT_TRUE(fake.calls.empty());
  panel.confirmDiscard();
  EXPECT_EQ(fake.calls, (Strings{"revert"}));
  EXPECT_EQ(dialogs.alerts.back(), MappingAlert::vtsDiscard());
}

TEST_F(VTSPanelTest, RescanDontSaveKeepsTheSavedMappingFile) {
  // Without unsaved edits no revert comes first, and the rescan keeps the existing mapping.
  panel.confirmRescan();
  EXPECT_EQ(fake.calls, (Strings{"rescan preserving"}));
  fake.calls.clear();
  fake.dirty = true;
  // The first answer cancels, so nothing is called; the second gives up the edits and goes on.
  dialogs.responses = {1001, 1000};
  panel.confirmRescan();
  EXPECT_TRUE(fake.calls.empty());
  panel.confirmRescan();
  // Back on the saved mapping first; a fresh rescan would overwrite the saved file.
  EXPECT_EQ(fake.calls, (Strings{"revert", "rescan preserving"}));
  EXPECT_EQ(dialogs.alerts.back(), MappingAlert::vtsRescan());
}

TEST_F(VTSPanelTest, RescanDontSaveWithNothingSavedStartsFresh) {
  fake.dirty = true;
  // The revert is still tried first, and its result picks the kind of rescan: when it fails there
  // is no saved mapping to keep, so the scan starts fresh.
  fake.revertSucceeds = false;
  dialogs.responses = {1000};
  panel.confirmRescan();
  EXPECT_EQ(fake.calls, (Strings{"revert", "rescan fresh"}));
}

TEST_F(VTSPanelTest, AnOpenQuestionHoldsTheRebuildOffAndALateAnswerDoesNothing) {
  fake.dirty = true;
  // The alert now stays open until the test calls pending, which leaves room to destroy the
  // presenter in between.
  dialogs.deferAlerts = true;
  auto transient = std::make_unique<VTSMappingPanelPresenter>(fake, session, dialogs);
  transient->confirmDiscard();
  EXPECT_TRUE(session.blocksRemount.get());
  transient.reset();  // the side panel was rebuilt under the open dialog
  dialogs.pending(1000);
  // For a living presenter 1000 would revert. The late answer must reach neither the destroyed
  // presenter nor the client, but it must still lift the block, which lives in the session and
  // outlasts the panel.
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_FALSE(session.blocksRemount.get());
}

TEST_F(VTSPanelTest, ExpandAndCollapse) {
  panel.toggleRow("eyeBlink_L");
  panel.toggleRegion(BlendshapeRegion::eyes);
  panel.expandAll();
  // Nine is the number of regions. Expanding all touches regions only, so the one opened row stays
  // as it was, while collapsing all clears the regions and the rows.
  EXPECT_EQ(session.vtsExpandedRegions.get().size(), 9u);
  EXPECT_EQ(session.vtsExpandedIDs.get(), (std::set<std::string>{"eyeBlink_L"}));
  panel.toggleRegion(BlendshapeRegion::eyes);
  EXPECT_FALSE(session.vtsExpandedRegions.get().count(BlendshapeRegion::eyes));
  panel.collapseAll();
  EXPECT_TRUE(session.vtsExpandedRegions.get().empty());
  EXPECT_TRUE(session.vtsExpandedIDs.get().empty());
}

// Uses the real controller over a store in a temporary folder, so saving and discarding run for
// real. The panel comes last because it is built from the members above it.
class ExpressionPanelTest : public ::testing::Test {
 protected:
  ExpressionPanelTest() {
    TrackingSnapshot snapshot;
    snapshot.blendshapes = {{"eyeBlink_L", 0.5f}, {"jawOpen", 0.25f}};
    meters.write(snapshot);
  }
  kanvel::testing::TempDir dir;
  time::FakeClock clock;
  ExpressionMappingController mapping{ExpressionMappingProfileStore(dir.path()), clock};
  VRMExpressionCapability expressions;
  SidePanelSessionState session;
  PanelLiveMeterStore meters;
  ScriptedDialogs dialogs;
  ExpressionMappingPanelPresenter panel{mapping, expressions, session, meters, dialogs};
};

TEST_F(ExpressionPanelTest, SeedsOncePerPanel) {
  panel.seedChannels();
  // The two tracked blendshapes come first, followed by four fixed channels, which makes six.
  EXPECT_EQ(ids(mapping.profile().channels), (Strings{"eyeBlink_L", "jawOpen", "angleYaw", "anglePitch", "angleRoll", "tongueOut"}));
  TrackingSnapshot more;
  more.blendshapes = {{"cheekPuff", 1}};
  meters.write(more);
  // The same panel has seeded already, so cheekPuff is not added. The rebuilt presenter seeds once
  // for itself and adds just the missing channel: 6 + 1 = 7.
  panel.seedChannels();
  EXPECT_EQ(mapping.profile().channels.size(), 6u);
  ExpressionMappingPanelPresenter rebuilt{mapping, expressions, session, meters, dialogs};
  rebuilt.seedChannels();
  EXPECT_EQ(mapping.profile().channels.size(), 7u);
  const auto groups = panel.groups();
  ASSERT_FALSE(groups.empty());
  EXPECT_EQ(groups.back().region, BlendshapeRegion::other);
  // The profile holds yaw, pitch, roll in that order; the group lists them sorted by id.
  EXPECT_EQ(ids(groups.back().channels), (Strings{"anglePitch", "angleRoll", "angleYaw"}));
}

// An empty list says why when the face engine is off: no expression ever arrives to make a channel
// of. Channels that a filter hides are another matter, and so is an engine that runs.
TEST_F(ExpressionPanelTest, TheEmptyListSaysWhenTheFaceEngineIsOff) {
  struct Case {
    const char* name;
    std::string status;
    bool channels;
    bool faceOff;
  };
  const Case cases[] = {
      {"engine off, nothing seeded", "AppleCVA unavailable", false, true},
      {"engine off, channels filtered out", "AppleCVA unavailable", true, false},
      {"engine running, nothing seeded", "No tracked face", false, false},
      {"engine waiting", "Waiting for AppleCVA", false, false},
  };
  for (const char* language : {"en", "ja"}) {
    L10n::setOverrideLocale(std::string(language));
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(language) + ": " + c.name);
      // A new folder and controller for each case, so channels seeded in one case cannot fill the
      // list of the next.
      kanvel::testing::TempDir folder;
      ExpressionMappingController profile{ExpressionMappingProfileStore(folder.path()), clock};
      ExpressionMappingPanelPresenter presenter{profile, expressions, session, meters, dialogs};
      if (c.channels) {
        TrackingSnapshot tracked;
        tracked.blendshapes = {{"jawOpen", 0.25f}};
        meters.write(tracked);
        // Seeding has to happen before the status snapshot below is written, as that one carries
        // no blendshapes to make a channel from.
        presenter.seedChannels();
      }
      session.expressionFilter = std::string(c.channels ? "nothing by this name" : "");
      TrackingSnapshot snapshot;
      snapshot.status = c.status;
      meters.write(snapshot);
      // The list is empty in all four cases, for different reasons, so the text alone tells them
      // apart.
      ASSERT_TRUE(presenter.groups().empty());
      EXPECT_EQ(presenter.emptyText(), c.faceOff ? L10n::t("expression.mapping.empty_face_off_fmt", L10n::t("tab.tracking"))
                                                 : L10n::t("expression.mapping.empty"));
    }
    // Shows that the format really puts the tab's name into the sentence; comparing two equal
    // lookups above would not reveal a lost placeholder.
    EXPECT_NE(L10n::t("expression.mapping.empty_face_off_fmt", L10n::t("tab.tracking")).find(L10n::t("tab.tracking")), std::string::npos);
  }
  // The override is set through a static call and outlives the fixture, so it is taken back for
  // the tests that follow.
  L10n::setOverrideLocale(std::nullopt);
  session.expressionFilter = std::string();
}

TEST_F(ExpressionPanelTest, PerfectSyncLock) {
  struct Case {
    bool loaded, perfectSync, locked;
  };
  // Locked means a model is loaded and it lacks perfect sync. Without a model nothing is locked,
  // whatever the other flag says.
  for (const Case& c : {Case{false, false, false}, Case{true, false, true}, Case{true, true, false}, Case{false, true, false}}) {
    expressions.hasLoadedModel = c.loaded;
    expressions.supportsPerfectSync = c.perfectSync;
    EXPECT_EQ(panel.locked(), c.locked) << c.loaded << c.perfectSync;
  }
  panel.seedChannels();
  MappingChannel edited = mapping.profile().channels[0];
  edited.outMapMax = 0.5f;
  // The edit goes in through the controller while the panel is unlocked, so there is something
  // unsaved to hide once the lock falls.
  mapping.updateChannel(edited);
  expressions.hasLoadedModel = true;
  expressions.supportsPerfectSync = false;
  EXPECT_FALSE(panel.showsUnsavedBadge());
  EXPECT_FALSE(panel.canSave());
  panel.save();  // Command-S while locked
  panel.confirmDiscard();
  // The lock hides the edit but does not drop it: save and discard both return without a question,
  // and the edit can still be saved after unlocking.
  EXPECT_TRUE(mapping.isDirty());
  EXPECT_TRUE(dialogs.alerts.empty());
  expressions.supportsPerfectSync = true;
  EXPECT_TRUE(panel.showsUnsavedBadge());
  panel.save();
  EXPECT_FALSE(mapping.isDirty());
}

TEST_F(ExpressionPanelTest, DiscardAsksFirst) {
  panel.seedChannels();
  MappingChannel edited = mapping.profile().channels[0];
  edited.outMapMax = 0.5f;
  mapping.updateChannel(edited);
  // The first answer keeps the edit and the second reverts it, so outMapMax goes from 0.5 back to
  // 1.
  dialogs.responses = {1001, 1000};
  panel.confirmDiscard();
  EXPECT_TRUE(mapping.isDirty());
  EXPECT_EQ(dialogs.alerts, (std::vector<MappingAlert>{MappingAlert::expressionDiscard()}));
  panel.confirmDiscard();
  EXPECT_FALSE(mapping.isDirty());
  EXPECT_EQ(mapping.profile().channels[0].outMapMax, 1);
  EXPECT_FALSE(session.blocksRemount.get());
}

}  // namespace
}  // namespace kanvel
