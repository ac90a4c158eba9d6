/*
 * Exercises editing through EmotionPatternController: adding, changing, moving, importing,
 * exporting and saving rules. An edit changes the profile in memory, and once committed it also
 * reaches the profile file and the bridge JSON, while the live states are kept in line with the
 * rule ids. The tests read the file back to see what was saved, and move the fixture's clock
 * forward so that a new updatedAt stamp reveals a save. The file is read when the controller is
 * built, so a test that needs given contents on disk writes them before calling make().
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "EmotionTestSupport.h"
#include "pipeline/emotions/EmotionPatternDefaults.h"
#include "pipeline/emotions/EmotionPatternProfileStore.h"
#include "settings/L10n.h"

namespace kanvel {
namespace {

using nlohmann::json;
using Shape = EmotionTriggerShape;
using testing::readText;
using testing::ruleOn;
using testing::writeText;
using testing::wallSeconds;

class EmotionEditing : public ::testing::Test {
 protected:
  // Error texts are compared in English, so the locale is fixed here. The override is static and
  // would reach later tests if TearDown did not clear it.
  void SetUp() override { L10n::setOverrideLocale("en"); }
  void TearDown() override { L10n::setOverrideLocale(std::nullopt); }

  // Reads the stamp from disk, not from the controller, so it moves only when a save has happened.
  double savedUpdatedAt() { return json::parse(readText(fixture.file))["updatedAt"].get<double>(); }
  std::vector<std::string> targets(const EmotionPatternController& controller) {
    std::vector<std::string> names;
    for (const auto& rule : controller.profile().rules) names.push_back(rule.targetPreset);
    return names;
  }
  // Compares the ids as sets, which catches a rule without live state as well as live state left
  // behind by a removed rule. Repeated rule ids collapse in the set and would go unseen.
  void expectLiveMatchesRules(const EmotionPatternController& controller) {
    std::set<std::string> ids;
    for (const auto& rule : controller.profile().rules) ids.insert(rule.id);
    std::set<std::string> liveIds;
    for (const auto& [id, state] : controller.live()) liveIds.insert(id);
    EXPECT_EQ(liveIds, ids);
  }

  testing::ControllerFixture fixture;
};

TEST_F(EmotionEditing, StartWithoutAFileWritesTheDefaults) {
  auto controller = fixture.make();
  ASSERT_TRUE(std::filesystem::exists(fixture.file));
  const auto saved = EmotionPatternProfile::fromJSON(readText(fixture.file), 0);
  EXPECT_EQ(*saved, controller->profile());
  EXPECT_EQ(targets(*controller), (std::vector<std::string>{"angry", "happy"}));
  EXPECT_EQ(controller->bridgeJSON(), *controller->profile().bridgeJSONText());
  expectLiveMatchesRules(*controller);
  EXPECT_FALSE(controller->lastSaveError());
}

TEST_F(EmotionEditing, BridgeJSONStartsWithItsFixedTextUntilBuilt) {
  EXPECT_STREQ(EmotionPatternController::kInitialBridgeJSON, R"({"enabled":true,"rules":[])"
                                                             "}");
  auto controller = fixture.makeWith({});
  EXPECT_EQ(controller->bridgeJSON(), R"({"enabled":true,"rules":[]})");
  int notified = 0;
  controller->signalBridgeJSONChanged.connect([&notified] { ++notified; });
  // One edit rebuilds the bridge text once, so one notification is expected.
  controller->addRule("blink");
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(json::parse(controller->bridgeJSON())["rules"][0]["targetPreset"], "blink");
}

TEST_F(EmotionEditing, AddRule) {
  auto controller = fixture.makeWith({});
  controller->applyModelExpressions({"Happy", "Sad"});
  // The name is trimmed, then matched to the model's expressions without regard to case, and the
  // rule takes the model's spelling. The same matching makes HAPPY a duplicate further down.
  EXPECT_TRUE(controller->addRule("  happy \n"));
  // This reference points into the rule vector, so it is read before the next addRule call, which
  // could reallocate the vector.
  const EmotionRule& added = controller->profile().rules.back();
  EXPECT_EQ(added.targetPreset, "Happy");
  EXPECT_EQ(added.displayName, "Happy");
  EXPECT_DOUBLE_EQ(added.activateThreshold, 0.34);
  EXPECT_EQ(controller->live().at(added.id), EmotionRuleLiveState{});
  EXPECT_FALSE(controller->addRule("HAPPY"));
  EXPECT_FALSE(controller->addRule(""));
  EXPECT_FALSE(controller->addRule(" \t\n"));
  EXPECT_EQ(controller->profile().rules.size(), 1u);

  // With no model expressions known, the name is accepted as typed. The starting values depend on
  // the expression: blink gets a threshold of 0.35 where happy got 0.34.
  testing::ControllerFixture noModel;
  auto bare = noModel.makeWith({});
  EXPECT_TRUE(bare->addRule("blink"));
  const EmotionRule& blink = bare->profile().rules.at(0);
  EXPECT_EQ(blink.targetPreset, "blink");
  EXPECT_DOUBLE_EQ(blink.activateThreshold, 0.35);
  EXPECT_DOUBLE_EQ(blink.enterDurationSec, 0.25);
  EXPECT_DOUBLE_EQ(blink.exitDurationSec, 0.35);
  ASSERT_EQ(blink.terms.size(), 1u);
  EXPECT_EQ(blink.terms[0].shape, Shape::mouthSmile);
  EXPECT_EQ(EmotionPatternProfile::fromJSON(readText(noModel.file), 0)->rules.at(0), blink);
}

TEST_F(EmotionEditing, ThresholdsAreClampedForEditing) {
  struct Case {
    double value;
    double stored;
  };
  const std::vector<Case> cases = {{0.02, 0.1}, {0.97, 0.9}, {0.5, 0.5}};
  auto controller = fixture.makeWith({ruleOn("R", "x", {Shape::jawOpen})});
  for (const Case& c : cases) {
    // The edit is made on a copy and the stored value is read back, because updateRule limits it
    // to 0.1..0.9: 0.02 becomes 0.1 and 0.97 becomes 0.9.
    EmotionRule rule = controller->profile().rules[0];
    rule.activateThreshold = c.value;
    controller->updateRule(rule);
    EXPECT_DOUBLE_EQ(controller->profile().rules[0].activateThreshold, c.stored) << c.value;
  }
  controller->setActivateThreshold("R", 0.95, true);
  EXPECT_DOUBLE_EQ(controller->profile().rules[0].activateThreshold, 0.9);
  EXPECT_DOUBLE_EQ(json::parse(readText(fixture.file))["rules"][0]["activateThreshold"].get<double>(), 0.9);
}

TEST_F(EmotionEditing, DraggingAThresholdSavesOnlyOnCommit) {
  auto controller = fixture.makeWith({ruleOn("R", "x", {Shape::jawOpen}, 0.5)});
  int notified = 0;
  controller->signalProfileChanged.connect([&notified] { ++notified; });
  const double startStamp = savedUpdatedAt();

  // Without this second on the clock, an unwanted save would write the same stamp and go
  // unnoticed.
  fixture.clock->advance(time::Seconds(1));
  controller->setActivateThreshold("R", 0.5, false);
  EXPECT_EQ(notified, 0) << "the current value without commit changes nothing";

  controller->setActivateThreshold("R", 0.6, false);
  EXPECT_EQ(notified, 1);
  EXPECT_DOUBLE_EQ(controller->profile().rules[0].activateThreshold, 0.6);
  EXPECT_DOUBLE_EQ(savedUpdatedAt(), startStamp) << "no save while dragging";
  EXPECT_NE(controller->bridgeJSON().find("0.5"), std::string::npos) << "the bridge follows only on commit";

  fixture.clock->advance(time::Seconds(1));
  // The value is already 0.6 in memory. Skipping unchanged values must therefore not apply to a
  // commit, or the end of a drag would never reach the file.
  controller->setActivateThreshold("R", 0.6, true);
  EXPECT_DOUBLE_EQ(savedUpdatedAt(), wallSeconds(*fixture.clock)) << "a commit with the current value still saves";
  EXPECT_NE(controller->bridgeJSON().find("0.6"), std::string::npos);

  // An unknown rule id is ignored even with commit set, and rule R keeps its value.
  controller->setActivateThreshold("missing", 0.7, true);
  EXPECT_DOUBLE_EQ(controller->profile().rules[0].activateThreshold, 0.6);
}

TEST_F(EmotionEditing, TermsAreAddedOncePerShapeAndRemovedById) {
  auto controller = fixture.makeWith({ruleOn("R", "x", {Shape::jawOpen})});
  const double startStamp = savedUpdatedAt();
  fixture.clock->advance(time::Seconds(1));

  controller->addTerm("R", Shape::jawOpen);
  EXPECT_EQ(controller->profile().rules[0].terms.size(), 1u);
  EXPECT_DOUBLE_EQ(savedUpdatedAt(), startStamp) << "a duplicate shape saves nothing";

  controller->addTerm("R", Shape::browUp);
  ASSERT_EQ(controller->profile().rules[0].terms.size(), 2u);
  EXPECT_EQ(controller->profile().rules[0].terms[1].shape, Shape::browUp);
  // A new term gets a generated id of 36 characters, the length of a UUID in text form.
  EXPECT_EQ(controller->profile().rules[0].terms[1].id.size(), 36u);

  fixture.clock->advance(time::Seconds(1));
  controller->removeTerm("R", "no-such-term");
  EXPECT_EQ(controller->profile().rules[0].terms.size(), 2u);
  EXPECT_DOUBLE_EQ(savedUpdatedAt(), wallSeconds(*fixture.clock)) << "removing a missing term still saves";

  // R-t0 is the id ruleOn gave the first term of rule R; with that term gone, browUp moves to
  // index 0.
  controller->removeTerm("R", "R-t0");
  ASSERT_EQ(controller->profile().rules[0].terms.size(), 1u);
  EXPECT_EQ(controller->profile().rules[0].terms[0].shape, Shape::browUp);
}

TEST_F(EmotionEditing, RemoveRuleDropsEveryRuleWithTheIdAndItsLiveState) {
  auto controller = fixture.makeWith({ruleOn("A", "a", {}), ruleOn("B", "b", {})});
  // An unknown id leaves the list as it is.
  controller->removeRule("missing");
  EXPECT_EQ(controller->profile().rules.size(), 2u);
  controller->removeRule("A");
  EXPECT_EQ(targets(*controller), std::vector<std::string>{"b"});
  expectLiveMatchesRules(*controller);
}

TEST_F(EmotionEditing, MoveRules) {
  struct Case {
    std::set<size_t> from;
    size_t to;
    std::vector<std::string> expected;
  };
  // The target index counts positions in the list before anything is taken out, and the moved
  // rules land in front of that position in their old order. Moving {0} to 2 puts A before C,
  // giving B, A, C, and 3 means the end. Moving {1} to 1 or 2 changes nothing, since both places
  // lie right beside B itself.
  const std::vector<Case> table = {
      {{0}, 2, {"B", "A", "C"}},
      {{2}, 0, {"C", "A", "B"}},
      {{0}, 3, {"B", "C", "A"}},
      {{0, 2}, 1, {"A", "C", "B"}},
      {{1}, 1, {"A", "B", "C"}},
      {{1}, 2, {"A", "B", "C"}},
      {{0, 1}, 3, {"C", "A", "B"}},
  };
  for (const Case& c : table) {
    testing::ControllerFixture local;
    auto controller = local.makeWith({ruleOn("a", "A", {}), ruleOn("b", "B", {}), ruleOn("c", "C", {})});
    controller->moveRules(c.from, c.to);
    EXPECT_EQ(targets(*controller), c.expected) << *c.from.begin() << " -> " << c.to;
    const auto saved = EmotionPatternProfile::fromJSON(readText(local.file), 0);
    EXPECT_EQ(saved->rules, controller->profile().rules);
  }
}

TEST_F(EmotionEditing, AvailableExpressionsToAdd) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> ruleTargets;
    std::vector<std::string> expected;
  };
  // Names that already have a rule are left out without regard to case, so a rule on angry hides
  // Angry. The rest is sorted ignoring case, and names that differ only in case keep their
  // incoming order: b, A, a gives A, a, b, while a, A, b stays as it is. Duplicate names are not
  // merged.
  const std::vector<Case> cases = {
      {{"sad", "Angry", "blink", "happy"}, {"angry", "happy"}, {"blink", "sad"}},
      {{"b", "A", "a"}, {}, {"A", "a", "b"}},
      {{"a", "A", "b"}, {}, {"a", "A", "b"}},
      {{"x", "x"}, {}, {"x", "x"}},
      {{}, {"angry"}, {}},
  };
  for (const Case& c : cases) {
    testing::ControllerFixture local;
    std::vector<EmotionRule> rules;
    for (const auto& target : c.ruleTargets) rules.push_back(ruleOn(target + "-id", target, {}));
    auto controller = local.makeWith(rules);
    // For an empty list the call is skipped, so that row tests a controller that was never told of
    // a model.
    if (!c.names.empty()) controller->applyModelExpressions(c.names);
    EXPECT_EQ(controller->availableExpressionsToAdd(), c.expected);
  }
}

TEST_F(EmotionEditing, ResetToDefaultsAimsTheDefaultRulesAtTheModel) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> expected;
  };
  // The rules stay in the default order, angry then happy, whatever order the model lists. Joy
  // serves as the target for happy when the model has no expression of that name.
  const std::vector<Case> cases = {
      {{}, {"angry", "happy"}},
      {{"angry", "happy"}, {"angry", "happy"}},
      {{"Joy", "Angry"}, {"Angry", "Joy"}},
  };
  for (const Case& c : cases) {
    testing::ControllerFixture local;
    auto controller = local.makeWith({ruleOn("X", "blink", {Shape::jawOpen})});
    if (!c.names.empty()) controller->applyModelExpressions(c.names);
    // Moves the clock past the stamp of the first save, so the updatedAt check proves that the
    // reset saved.
    local.clock->advance(time::Seconds(5));
    controller->resetToDefaults();
    EXPECT_EQ(targets(*controller), c.expected);
    expectLiveMatchesRules(*controller);
    const auto saved = EmotionPatternProfile::fromJSON(readText(local.file), 0);
    EXPECT_EQ(saved->rules, controller->profile().rules);
    EXPECT_DOUBLE_EQ(saved->updatedAt, wallSeconds(*local.clock));
    EXPECT_EQ(controller->bridgeJSON(), *controller->profile().bridgeJSONText());
  }
}

TEST_F(EmotionEditing, ImportKeepsLiveStatesOfKnownIdsAndGivesRepeatedIdsFreshOnes) {
  auto controller = fixture.makeWith({ruleOn("A", "a", {Shape::jawOpen}), ruleOn("B", "b", {Shape::jawOpen})});
  // One tick with the jaw open makes rule A active, so a live state that was kept can be told from
  // a new one.
  controller->tick(testing::snapshotWith({{"jawOpen", 1.0f}}));
  const auto liveA = controller->live().at("A");
  ASSERT_TRUE(liveA.active);

  const auto location = fixture.dir / "import.json";
  EmotionPatternProfile imported;
  // N occurs twice. The first rule keeps the id and the second gets a new one, because live states
  // are keyed by id and the two rules would otherwise share one.
  imported.rules = {ruleOn("A", "a", {Shape::jawOpen}), ruleOn("N", "n", {}), ruleOn("N", "n2", {})};
  imported.formatVersion = 1;
  writeText(location, *imported.toFileJSON());
  controller->importProfile(location);

  EXPECT_FALSE(controller->lastImportError());
  EXPECT_EQ(targets(*controller), (std::vector<std::string>{"a", "n", "n2"}));
  EXPECT_EQ(controller->profile().formatVersion, 3);
  EXPECT_EQ(controller->live().at("A"), liveA);
  EXPECT_FALSE(controller->live().count("B"));
  EXPECT_EQ(controller->profile().rules[1].id, "N");
  EXPECT_NE(controller->profile().rules[2].id, "N");
  expectLiveMatchesRules(*controller);
  EXPECT_EQ(EmotionPatternProfile::fromJSON(readText(fixture.file), 0)->rules, controller->profile().rules);
}

TEST_F(EmotionEditing, FailedImportsChangeNothingAndSayWhy) {
  struct Case {
    std::string name;
    std::optional<std::string> contents;  // none: no file
    std::string messagePart;
  };
  // Three outcomes are told apart: text that cannot be parsed or decoded, a path with no file, and
  // valid JSON that belongs to something else. The last row nests 100000 arrays and must end as an
  // ordinary format error.
  const std::vector<Case> cases = {
      {"shape.json", R"({"rules":[{"targetPreset":"x","terms":[{"id":"t","shape":"nose"}]}]})", "correct format"},
      {"garbage.json", "not json at all", "correct format"},
      {"list.json", "[1, 2]", "correct format"},
      {"missing.json", std::nullopt, "no such file"},
      // Another application's mapping file: valid JSON, but none of an emotion pattern's keys.
      {"vts.json", R"({"Version":1,"Name":"My mapping","ParameterSettings":[{"Input":"MouthSmile"}]})",
       "isn’t an emotion pattern"},
      {"no-pattern-keys.json", R"({"unrelated":true})", "isn’t an emotion pattern"},
      // Kanvel's own VTube Studio mapping export shares the envelope keys but names another format.
      {"model.kanvel-vts-mapping.json",
       R"({"format":"kanvel-vts-mapping","formatVersion":1,"modelID":"m1","channels":[],"updatedAt":5})",
       "isn’t an emotion pattern"},
      {"deep.json", R"({"rules":)" + std::string(100000, '[') + std::string(100000, ']') + "}", "correct format"},
  };
  for (const Case& c : cases) {
    testing::ControllerFixture local;
    auto controller = local.makeWith({ruleOn("A", "a", {Shape::jawOpen})});
    // An active rule gives the live state something to lose, so an import that reset it before
    // failing would show.
    controller->tick(testing::snapshotWith({{"jawOpen", 1.0f}}));
    const auto profileBefore = controller->profile();
    const auto liveBefore = controller->live();
    const auto fileBefore = readText(local.file);
    const auto location = local.dir / c.name;
    if (c.contents) writeText(location, *c.contents);

    controller->importProfile(location);
    ASSERT_TRUE(controller->lastImportError()) << c.name;
    EXPECT_NE(controller->lastImportError()->find(c.messagePart), std::string::npos)
        << c.name << ": " << *controller->lastImportError();
    EXPECT_NE(controller->lastImportError()->find(c.name), std::string::npos) << c.name;
    EXPECT_EQ(controller->profile(), profileBefore) << c.name;
    EXPECT_EQ(controller->live(), liveBefore) << c.name;
    EXPECT_EQ(readText(local.file), fileBefore) << c.name;
  }
}

TEST_F(EmotionEditing, ImportingAnEmptyObjectGivesTheDefaultsWithFreshIds) {
  auto controller = fixture.makeWith({ruleOn("A", "a", {Shape::jawOpen})});
  controller->tick(testing::snapshotWith({{"jawOpen", 1.0f}}));
  const auto location = fixture.dir / "empty.json";
  // An empty object is accepted although one holding just an unrelated key is refused: it counts
  // as a pattern with everything missing, and the default rules fill in.
  writeText(location, "{}");
  controller->importProfile(location);
  EXPECT_FALSE(controller->lastImportError());
  EXPECT_EQ(targets(*controller), (std::vector<std::string>{"angry", "happy"}));
  const auto defaults = EmotionPatternDefaults::defaultRules();
  for (const auto& rule : controller->profile().rules) {
    EXPECT_NE(rule.id, "A");
    for (const auto& other : defaults) EXPECT_NE(rule.id, other.id) << "ids are made fresh for every import";
  }
  expectLiveMatchesRules(*controller);
  // Rule A was active before the import, and none of that state may carry over to the new ids.
  for (const auto& [id, state] : controller->live()) EXPECT_EQ(state, EmotionRuleLiveState{}) << id;
}

TEST_F(EmotionEditing, ImportingAPartialPatternFileIsStillLenient) {
  auto controller = fixture.makeWith({ruleOn("A", "a", {})});
  const auto location = fixture.dir / "partial.json";
  // One known key is enough for the file to be taken as a pattern. The missing rules come from the
  // defaults, while enabled keeps the file's value.
  writeText(location, R"({"enabled": false})");
  controller->importProfile(location);
  EXPECT_FALSE(controller->lastImportError());
  EXPECT_FALSE(controller->profile().enabled);
  EXPECT_EQ(targets(*controller), (std::vector<std::string>{"angry", "happy"}));
  expectLiveMatchesRules(*controller);
}

TEST_F(EmotionEditing, ExportWritesANewStampWithoutTouchingTheProfile) {
  auto controller = fixture.makeWith({ruleOn("A", "a", {Shape::jawOpen})});
  const auto before = controller->profile();
  const auto fileBefore = readText(fixture.file);

  // This failed import leaves an error behind, so the export below has something to clear.
  controller->importProfile(fixture.dir / "missing.json");
  ASSERT_TRUE(controller->lastImportError());

  fixture.clock->advance(time::Seconds(60));
  // The test does not create the exports folder itself; the export has to succeed without that.
  const auto location = fixture.dir / "exports/pattern.json";
  EXPECT_TRUE(controller->exportProfile(location));
  EXPECT_FALSE(controller->lastImportError()) << "a successful export clears the last error";
  const json exported = json::parse(readText(location));
  EXPECT_EQ(exported["formatVersion"], 3);
  EXPECT_DOUBLE_EQ(exported["updatedAt"].get<double>(), wallSeconds(*fixture.clock));
  EXPECT_EQ(controller->profile(), before);
  EXPECT_EQ(readText(fixture.file), fileBefore);
  // The rules are compared instead of the whole profiles, because the exported stamp is 60 seconds
  // newer.
  EXPECT_EQ(EmotionPatternProfile::fromJSON(readText(location), 0)->rules, before.rules);

  writeText(fixture.dir / "blocker", "a file where a folder should be");
  // A plain file stands where the parent folder is needed. Export failures are reported through
  // lastImportError as well.
  EXPECT_FALSE(controller->exportProfile(fixture.dir / "blocker/pattern.json"));
  ASSERT_TRUE(controller->lastImportError());
  EXPECT_NE(controller->lastImportError()->find("couldn’t be saved"), std::string::npos);
}

TEST_F(EmotionEditing, SaveFailuresAreReportedAndClearedByTheNextSave) {
  auto controller = fixture.makeWith({ruleOn("A", "a", {})});
  int notified = 0;
  controller->signalLastSaveErrorChanged.connect([&notified] { ++notified; });

  // A folder in the file's place makes every write fail.
  std::filesystem::remove(fixture.file);
  // The subfolder keeps the folder from being empty, so a plain remove could not clear it away and
  // remove_all is used below.
  std::filesystem::create_directories(fixture.file / "occupied");
  controller->setEnabled(false);
  ASSERT_TRUE(controller->lastSaveError());
  EXPECT_NE(controller->lastSaveError()->find("couldn’t be saved"), std::string::npos);
  EXPECT_FALSE(controller->profile().enabled) << "the change stays in memory";
  EXPECT_EQ(notified, 1);

  std::filesystem::remove_all(fixture.file);
  controller->setEnabled(true);
  EXPECT_FALSE(controller->lastSaveError());
  // The signal fires once when the error appears and once more when the next good save clears it.
  EXPECT_EQ(notified, 2);
  EXPECT_TRUE(EmotionPatternProfile::fromJSON(readText(fixture.file), 0)->enabled);
}

TEST_F(EmotionEditing, FirstWriteFailureIsReported) {
  // No folder can be made where a plain file stands, so the first save fails, yet the controller
  // still starts with the defaults in memory.
  writeText(fixture.dir / "data", "a file where the data folder should be");
  auto controller = fixture.make();
  EXPECT_TRUE(controller->lastSaveError());
  EXPECT_EQ(targets(*controller), (std::vector<std::string>{"angry", "happy"}));
}

TEST_F(EmotionEditing, UnreadableFileIsKeptAtStartAndSetAsideBeforeTheFirstSave) {
  // The JSON is well formed, but nose is not a known shape, so the whole file is rejected and the
  // defaults are used in memory.
  const std::string unreadable = R"({"rules":[{"targetPreset":"x","terms":[{"id":"t","shape":"nose"}]}]})";
  writeText(fixture.file, unreadable);
  auto controller = fixture.make();
  EXPECT_EQ(targets(*controller), (std::vector<std::string>{"angry", "happy"}));
  EXPECT_EQ(readText(fixture.file), unreadable) << "nothing is written at start";

  // The automatic save after a retargeting synchronisation is the first write.
  controller->applyModelExpressions({"Angry"});
  // The default angry rule takes the model's spelling, and that change triggers the save. The old
  // file has to be moved aside first, or its contents would be lost.
  EXPECT_EQ(controller->profile().rules[0].targetPreset, "Angry");
  EXPECT_FALSE(controller->lastSaveError());
  std::vector<std::filesystem::path> kept;
  for (const auto& entry : std::filesystem::directory_iterator(fixture.file.parent_path())) {
    if (entry.path().filename().string().find(".corrupt-") != std::string::npos) kept.push_back(entry.path());
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(readText(kept[0]), unreadable);
  EXPECT_EQ(EmotionPatternProfile::fromJSON(readText(fixture.file), 0)->rules, controller->profile().rules);

  controller->setEnabled(false);  // later saves replace the new file in place
  size_t corrupt = 0;
  for (const auto& entry : std::filesystem::directory_iterator(fixture.file.parent_path())) {
    // The comparison adds 1 for a match and 0 otherwise; a total of 1 shows that the second save
    // set nothing aside.
    corrupt += entry.path().filename().string().find(".corrupt-") != std::string::npos;
  }
  EXPECT_EQ(corrupt, 1u);
}

TEST_F(EmotionEditing, OwnFileReadsLenientlyAtStart) {
  writeText(fixture.file, "{}");
  auto controller = fixture.make();
  EXPECT_EQ(targets(*controller), (std::vector<std::string>{"angry", "happy"}));
  EXPECT_EQ(readText(fixture.file), "{}") << "a readable file is not rewritten at start";
  // The file holds no updatedAt, so the profile takes the clock's current time.
  EXPECT_DOUBLE_EQ(controller->profile().updatedAt, wallSeconds(*fixture.clock));
}

}  // namespace
}  // namespace kanvel
