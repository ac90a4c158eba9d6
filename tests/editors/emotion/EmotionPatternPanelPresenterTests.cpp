#include "editors/emotion/EmotionPatternPanelPresenter.h"
#include "EmotionEditorTestSupport.h"
#include "pipeline/emotions/EmotionPatternError.h"

#include <gtest/gtest.h>

using namespace kanvel;
using kanvel::testing::EngineFixture;
using kanvel::testing::ruleNamed;
using Shape = EmotionTriggerShape;

namespace {

struct PanelFixture : EngineFixture {
  explicit PanelFixture(std::vector<EmotionRule> rules = {}) : EngineFixture(std::move(rules)) {
    presenter = std::make_unique<EmotionPatternPanelPresenter>(*controller, session, useMode);
  }
  SidePanelSessionState session;
  std::unique_ptr<EmotionPatternPanelPresenter> presenter;
};

}  // namespace

TEST(EmotionPatternPanel, MovesARuleOnePlaceAndDisablesTheEnds) {
  struct Case {
    std::string rule;
    int direction;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"B", +1, {"A", "C", "B"}}, {"B", -1, {"B", "A", "C"}}, {"A", -1, {"A", "B", "C"}},
      {"C", +1, {"A", "B", "C"}}, {"A", +1, {"B", "A", "C"}}, {"missing", +1, {"A", "B", "C"}},
  };
  for (const auto& c : cases) {
    PanelFixture fixture({ruleNamed("A"), ruleNamed("B"), ruleNamed("C")});
    fixture.presenter->moveRule(c.rule, c.direction);
    EXPECT_EQ(fixture.ruleIDs(), c.expected) << c.rule << " " << c.direction;
  }
  PanelFixture three({ruleNamed("A"), ruleNamed("B"), ruleNamed("C")});
  EXPECT_FALSE(three.presenter->canMoveUp("A"));
  EXPECT_TRUE(three.presenter->canMoveDown("A"));
  EXPECT_FALSE(three.presenter->canMoveDown("C"));
  EXPECT_FALSE(three.presenter->canMoveUp("missing"));
  PanelFixture one({ruleNamed("A")});
  EXPECT_FALSE(one.presenter->canMoveUp("A"));
  EXPECT_FALSE(one.presenter->canMoveDown("A"));
}

// Reset throws every rule away, so it waits for a confirmation and holds the panel's rebuild off
// while the question is open.
TEST(EmotionPatternPanel, ResetAsksFirst) {
  PanelFixture fixture({ruleNamed("A"), ruleNamed("B")});
  fixture.presenter->toggleExpanded("A");
  fixture.presenter->requestReset();
  EXPECT_TRUE(fixture.presenter->showResetConfirm());
  EXPECT_TRUE(fixture.session.blocksRemount.get());
  EXPECT_EQ(fixture.ruleIDs(), (std::vector<std::string>{"A", "B"}));

  fixture.presenter->cancelReset();
  EXPECT_FALSE(fixture.session.blocksRemount.get());
  EXPECT_EQ(fixture.ruleIDs(), (std::vector<std::string>{"A", "B"}));

  fixture.presenter->requestReset();
  fixture.presenter->confirmReset();
  EXPECT_FALSE(fixture.presenter->showResetConfirm());
  EXPECT_FALSE(fixture.session.blocksRemount.get());
  const auto& rules = fixture.controller->profile().rules;
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].targetPreset, "angry");
  EXPECT_EQ(rules[1].targetPreset, "happy");
  EXPECT_FALSE(fixture.presenter->isExpanded(rules[0].id));
  EXPECT_FALSE(fixture.presenter->isExpanded(rules[1].id));
}

// A JSON file of another kind would otherwise read as the default pattern, since every key may be
// missing: it is refused with the engine's message and the rules stay.
TEST(EmotionPatternPanel, ImportOfAFileThatIsNoEmotionPatternIsRefusedWithItsMessage) {
  PanelFixture fixture({ruleNamed("A")});
  const auto mapping = fixture.folder / "model.kanvel-vts-mapping.json";
  kanvel::testing::writeText(mapping, R"({"format":"kanvel-vts-mapping","modelID":"m1","channels":[]})");
  fixture.presenter->importFrom(mapping);

  EXPECT_EQ(fixture.ruleIDs(), std::vector<std::string>{"A"});
  const std::string message =
      EmotionPatternError{EmotionPatternError::Kind::notAnEmotionPattern, mapping, {}}.localizedDescription();
  ASSERT_TRUE(fixture.presenter->importErrorText().has_value());
  EXPECT_EQ(*fixture.presenter->importErrorText(), L10n::t("emotion.pattern.import_failed", message));

  const auto notJSON = fixture.folder / "notes.json";
  kanvel::testing::writeText(notJSON, "hello");
  fixture.presenter->importFrom(notJSON);
  EXPECT_EQ(fixture.ruleIDs(), std::vector<std::string>{"A"});
  EXPECT_TRUE(fixture.presenter->importErrorText().has_value());

  const auto pattern = fixture.folder / "pattern.json";
  EmotionPatternProfile other = fixture.controller->profile();
  other.rules = {ruleNamed("Z")};
  kanvel::testing::writeText(pattern, *other.toFileJSON());
  fixture.presenter->importFrom(pattern);
  EXPECT_EQ(fixture.ruleIDs(), std::vector<std::string>{"Z"});
  EXPECT_FALSE(fixture.presenter->importErrorText().has_value());
}

// Edits made while the sheet was open (here binary mode and a longer fade) survive the calibration:
// it rewrites the terms and threshold of the rule as it is when applied.
TEST(EmotionPatternPanel, CalibrationAppliesToTheRuleAsItIsWhenApplied) {
  PanelFixture fixture({ruleNamed("A", {Shape::browDown, Shape::eyeWide, Shape::mouthSmile, Shape::jawOpen, Shape::cheekSquint}),
                        ruleNamed("B")});
  fixture.presenter->beginCalibration("A");
  EXPECT_TRUE(fixture.session.blocksRemount.get());
  ASSERT_NE(fixture.presenter->calibratingRule(), nullptr);
  fixture.presenter->updateRuleField("A", [](EmotionRule& rule) { rule.isBinary = true; });
  fixture.presenter->updateRuleField("A", [](EmotionRule& rule) { rule.exitDurationSec = 1.25; });

  fixture.presenter->saveCalibration({{Shape::browUp, Shape::mouthFrown}, 0.17});

  const EmotionRule& stored = fixture.controller->profile().rules[0];
  EXPECT_TRUE(stored.isBinary);
  EXPECT_EQ(stored.exitDurationSec, 1.25);
  ASSERT_EQ(stored.terms.size(), 2u);
  EXPECT_EQ(stored.terms[0].shape, Shape::browUp);
  EXPECT_EQ(stored.terms[1].shape, Shape::mouthFrown);
  EXPECT_NEAR(stored.activateThreshold, 0.17, 1e-9);
  EXPECT_FALSE(fixture.presenter->calibrateRuleID().has_value());
  EXPECT_FALSE(fixture.session.blocksRemount.get());
}

TEST(EmotionPatternPanel, TheCalibrationSheetClosesWhenItsRuleGoes) {
  PanelFixture fixture({ruleNamed("A")});
  fixture.presenter->beginCalibration("A");
  fixture.controller->removeRule("A");
  EXPECT_FALSE(fixture.presenter->calibrateRuleID().has_value());
  EXPECT_FALSE(fixture.session.blocksRemount.get());
  fixture.presenter->saveCalibration({{Shape::browUp}, 0.5});  // a late apply finds no rule and adds none
  EXPECT_TRUE(fixture.controller->profile().rules.empty());
}

TEST(EmotionPatternPanel, DeleteWaitsForTheDialogAndForgetsTheExpansion) {
  PanelFixture fixture({ruleNamed("A"), ruleNamed("B")});
  fixture.presenter->toggleExpanded("A");
  fixture.presenter->requestDelete("A");
  EXPECT_EQ(fixture.ruleIDs(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(fixture.presenter->deleteConfirmMessage(), L10n::t("emotion.pattern.delete_confirm.message", "A"));
  EXPECT_TRUE(fixture.session.blocksRemount.get());
  fixture.presenter->cancelDelete();
  EXPECT_TRUE(fixture.presenter->isExpanded("A"));
  EXPECT_EQ(fixture.ruleIDs(), (std::vector<std::string>{"A", "B"}));

  fixture.presenter->requestDelete("A");
  fixture.presenter->confirmDelete();
  EXPECT_EQ(fixture.ruleIDs(), std::vector<std::string>{"B"});
  EXPECT_FALSE(fixture.presenter->isExpanded("A"));
  EXPECT_FALSE(fixture.presenter->showDeleteConfirm());
  EXPECT_FALSE(fixture.presenter->pendingDeleteRuleID().has_value());
  EXPECT_FALSE(fixture.session.blocksRemount.get());
}

TEST(EmotionPatternPanel, TermPickerAddsOncePerShapeAndAlwaysCloses) {
  PanelFixture fixture({ruleNamed("A", {Shape::jawOpen})});
  fixture.presenter->openTermPicker("A");
  EXPECT_TRUE(fixture.session.blocksRemount.get());
  fixture.presenter->pickTerm(Shape::jawOpen);
  EXPECT_EQ(fixture.controller->profile().rules[0].terms.size(), 1u);
  EXPECT_FALSE(fixture.presenter->showTermPicker());
  EXPECT_FALSE(fixture.presenter->addTermRuleID().has_value());
  EXPECT_FALSE(fixture.session.blocksRemount.get());

  fixture.presenter->openTermPicker("A");
  fixture.presenter->pickTerm(Shape::browDown);
  const auto& terms = fixture.controller->profile().rules[0].terms;
  ASSERT_EQ(terms.size(), 2u);
  EXPECT_EQ(terms[1].shape, Shape::browDown);
}

// Every field write starts from the engine's current rule, so two edits in a row both stay, and
// goes through the engine's clamping of the threshold.
TEST(EmotionPatternPanel, FieldEditsStartFromTheCurrentRule) {
  EmotionRule loaded = ruleNamed("A");
  loaded.activateThreshold = 0.05;
  PanelFixture fixture({loaded});
  fixture.presenter->updateRuleField("A", [](EmotionRule& rule) { rule.enabled = false; });
  fixture.presenter->updateRuleField("A", [](EmotionRule& rule) { rule.enterDurationSec = 1.5; });
  const EmotionRule& stored = fixture.controller->profile().rules[0];
  EXPECT_FALSE(stored.enabled);
  EXPECT_EQ(stored.enterDurationSec, 1.5);
  EXPECT_DOUBLE_EQ(stored.activateThreshold, 0.1);
  fixture.presenter->updateRuleField("missing", [](EmotionRule& rule) { rule.enabled = true; });
  EXPECT_EQ(fixture.ruleIDs(), std::vector<std::string>{"A"});
}

TEST(EmotionPatternPanel, AddExpressionClosesThePopoverWhateverTheResult) {
  PanelFixture fixture({ruleNamed("Joy")});
  EXPECT_FALSE(fixture.presenter->canAddExpression());
  fixture.controller->applyModelExpressions({"Joy", "Angry"});
  EXPECT_TRUE(fixture.presenter->canAddExpression());
  fixture.presenter->setShowAddExpressionPicker(true);
  EXPECT_TRUE(fixture.session.blocksRemount.get());
  fixture.presenter->addExpression("joy");
  EXPECT_FALSE(fixture.presenter->showAddExpressionPicker());
  EXPECT_EQ(fixture.controller->profile().rules.size(), 1u);
  fixture.presenter->setShowAddExpressionPicker(true);
  fixture.presenter->addExpression("Angry");
  EXPECT_EQ(fixture.controller->profile().rules.size(), 2u);
  EXPECT_FALSE(fixture.session.blocksRemount.get());
}

TEST(EmotionPatternPanel, LeavingTheScreenReleasesTheRebuild) {
  PanelFixture fixture({ruleNamed("A")});
  fixture.presenter->requestDelete("A");
  EXPECT_TRUE(fixture.session.blocksRemount.get());
  fixture.presenter.reset();
  EXPECT_FALSE(fixture.session.blocksRemount.get());
}

// Only the avatar Dudadu Zivode renders has expressions: Face Link never waits for one, it says
// what the patterns need; once a model's expressions are known there is nothing to say.
TEST(EmotionPatternPanel, TheNoticeSaysWhatThePatternsNeedInEachUseMode) {
  struct Case {
    const char* useMode;
    std::vector<std::string> expressions;
    std::optional<std::string> notice;
  };
  const Case cases[] = {
      {"faceLink", {}, "emotion.pattern.needs_avatar_mode"},
      {"", {}, "emotion.pattern.needs_avatar_mode"},  // no mode chosen yet counts as Face Link
      {"avatarStudio", {}, "emotion.pattern.waiting_model"},
      {"avatarStudio", {"happy", "angry"}, std::nullopt},
  };
  for (const Case& c : cases) {
    PanelFixture fixture;
    fixture.useMode.set(c.useMode);
    fixture.controller->applyModelExpressions(c.expressions);
    EXPECT_EQ(fixture.presenter->modelNoticeKey(), c.notice) << c.useMode;
  }

  PanelFixture fixture;
  int changes = 0;
  ScopedConnection counted = fixture.presenter->signalModelNoticeChanged.connect([&] { ++changes; });
  fixture.useMode.set("faceLink");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(fixture.presenter->modelNoticeKey(), "emotion.pattern.needs_avatar_mode");
}

// After a Dudadu Zivode session the engine still knows the last avatar's expressions; switched to
// Face Link, the editor says again what the patterns need and offers none of that avatar's
// expressions to add, and back in Dudadu Zivode the avatar's expressions are offered again.
TEST(EmotionPatternPanel, FaceLinkAfterAnAvatarSessionOffersNoneOfItsExpressions) {
  PanelFixture fixture({ruleNamed("Joy")});
  fixture.controller->applyModelExpressions({"Joy", "Angry", "Sorrow"});
  ASSERT_EQ(fixture.presenter->expressionsToAdd(), (std::vector<std::string>{"Angry", "Sorrow"}));
  ASSERT_EQ(fixture.presenter->modelNoticeKey(), std::nullopt);

  fixture.useMode.set("faceLink");
  EXPECT_EQ(fixture.presenter->modelNoticeKey(), "emotion.pattern.needs_avatar_mode");
  EXPECT_TRUE(fixture.presenter->expressionsToAdd().empty());
  EXPECT_FALSE(fixture.presenter->canAddExpression());
  fixture.presenter->addExpression("Angry");
  EXPECT_EQ(fixture.controller->profile().rules.size(), 1u) << "no rule for an avatar that is not shown";

  fixture.useMode.set("avatarStudio");
  EXPECT_EQ(fixture.presenter->expressionsToAdd(), (std::vector<std::string>{"Angry", "Sorrow"}));
}
