#include "settings/L10n.h"
#include "shell/DiagnosticsSummary.h"
#include "shell/EmotionHUDPresenter.h"
#include "shell/OverlayGeometry.h"
#include "stage/web/VRMWebCoordinator.h"
#include "support/EnglishWords.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

using namespace kanvel;
using kanvel::testing::englishWordsIn;

namespace {

struct Language {
  explicit Language(const char* code) { L10n::setOverrideLocale(std::string(code)); }
  ~Language() { L10n::setOverrideLocale(std::nullopt); }
};

TrackingSnapshot fullSnapshot() {
  TrackingSnapshot s;
  s.fps = 29.97;
  s.latencyMs = 12.6;
  s.trackedFaceCount = 1;
  s.confidence = 0.875f;
  s.cameraFovYDegrees = 41.25f;
  s.cameraIntrinsicsSource = "fallback";
  s.cameraFx = 912.4f;
  s.cameraFy = 910.6f;
  s.faceKitMs = 7.4;
  s.angleRoll = 0.1234f;
  s.failureType = -1;
  s.gaze = {0.25f, -1.5f, 3};
  s.leftEyePosition = {1.25f, 2, 3};
  s.studioBlinkLeft = 0.5f;
  s.meshVertices.resize(1220);
  s.landmarks.resize(76);
  s.identityCoefficientsBytes = 200;
  s.detectedFaces = {{0, 0, 1, 1, 0.5f, 0.25f, -0.125f, 7}};
  return s;
}

std::string metricLabel(size_t index) {
  return diagnosticsMetrics(DiagnosticsSummary::from(fullSnapshot())).at(index).label;
}
std::string diagnosticsLine(size_t index) { return diagnosticsLines(DiagnosticsSummary::from(fullSnapshot())).at(index); }
std::string chipName(const std::string& ruleName) {
  return presentEmotionChips(true, {{"r", ruleName, true}}, {{"r", 1.0}}).at(0).name;
}

// The numbers of a text; digits inside a name ("moge2") are part of the name.
std::vector<std::string> numbersIn(const std::string& text) {
  static const std::regex number(R"((^|[^A-Za-z0-9.])(-?[0-9]+(\.[0-9]+)?))");
  std::vector<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), number), end; it != end; ++it) found.push_back((*it)[2].str());
  return found;
}

struct Case {
  const char* what;
  std::function<std::string()> text;
};

const std::set<std::string> kSymbolsAndUnits{"ms", "fx", "fy"};

// What Japanese readers met in English: the diagnostics read-out, "K fallback" among it, the angles
// above a face box in the camera preview, and the stage's emotion chip ("angry 100%").
const std::vector<Case>& mendedTexts() {
  static const std::vector<Case> cases{
      {"metric FPS", [] { return metricLabel(0); }},
      {"metric Latency", [] { return metricLabel(1); }},
      {"metric Tracked", [] { return metricLabel(2); }},
      {"metric Conf", [] { return metricLabel(3); }},
      {"metric FoVy", [] { return metricLabel(4); }},
      {"line K fallback", [] { return diagnosticsLine(0); }},
      {"line ms FaceKit", [] { return diagnosticsLine(1); }},
      {"line rpy", [] { return diagnosticsLine(2); }},
      {"line gaze", [] { return diagnosticsLine(3); }},
      {"line eyePY", [] { return diagnosticsLine(4); }},
      {"line eyePos", [] { return diagnosticsLine(5); }},
      {"line blink", [] { return diagnosticsLine(6); }},
      {"line mesh", [] { return diagnosticsLine(7); }},
      {"line detect", [] { return diagnosticsLine(8); }},
      {"source pending", [] { return intrinsicsSourceLabel("pending"); }},
      {"source estimate", [] { return intrinsicsSourceLabel("moge2-onnx"); }},
      {"face box rpy", [] { return faceBoxLabel(fullSnapshot().detectedFaces.at(0)); }},
      {"chip angry", [] { return chipName("angry"); }},
      {"chip happy", [] { return chipName("happy"); }},
      {"chip joy (VRM 0.x)", [] { return chipName("joy"); }},
  };
  return cases;
}

}  // namespace

TEST(JapaneseTexts, TheMendedReadOutsAndLabelsKeepNoEnglishWord) {
  for (const Case& c : mendedTexts()) {
    std::string english;
    {
      Language en("en");
      english = c.text();
    }
    Language ja("ja");
    const std::string japanese = c.text();
    EXPECT_FALSE(englishWordsIn(english, kSymbolsAndUnits).empty()) << c.what << ": had English words: " << english;
    EXPECT_EQ(englishWordsIn(japanese, kSymbolsAndUnits), std::vector<std::string>{}) << c.what << ": " << japanese;
    // Only the words change: every number reads the same, point and minus included.
    EXPECT_EQ(numbersIn(japanese), numbersIn(english)) << c.what << ": " << japanese;
  }
}

TEST(JapaneseTexts, TheDiagnosticsReadOutKeepsTheSpelledFormsInEnglish) {
  Language en("en");
  const std::vector<std::string> lines = diagnosticsLines(DiagnosticsSummary::from(fullSnapshot()));
  EXPECT_EQ(lines.at(0), "K fallback  fx=912 fy=911 FoVy=41.2\u00B0");
  EXPECT_EQ(lines.at(8), "detect rpy=(0.500, 0.250, -0.125) id=7");
}

// A user's own rule name, a case variant of a standard one included, is the user's word: it stays.
TEST(JapaneseTexts, AnEmotionChipNamesOnlyTheStandardExpressionsInJapanese) {
  Language ja("ja");
  EXPECT_EQ(chipName("angry"), "怒り");
  EXPECT_EQ(chipName("Angry"), "Angry");
  EXPECT_EQ(chipName("smirk"), "smirk");
  EXPECT_EQ(emotionChipPercent(1.0), "100%");
}

// The renderer's and the web engine's words are theirs and stay English; the line the user reads
// says first, in the interface's language, what failed.
TEST(JapaneseTexts, ARendererDumpFailureLeadsWithWhatFailedInTheUsersLanguage) {
  const RendererDumpError cases[] = {
      {VRMWebCoordinator::kDumpDomain, 1, "WebVRM is not available"},
      {VRMWebCoordinator::kDumpDomain, 2, "WebVRM dump returned empty (model not ready?)"},
      {"kanvel.WebView", 0, "TypeError: window.OculetVRM.captureDebugDump is not a function"},
  };
  Language ja("ja");
  for (const RendererDumpError& error : cases) {
    const std::string shown = error.localizedDescription();
    ASSERT_GT(shown.size(), error.description.size()) << shown;
    const std::string lead = shown.substr(0, shown.size() - error.description.size());
    EXPECT_EQ(shown.substr(lead.size()), error.description) << "the system's words come after the lead";
    EXPECT_EQ(englishWordsIn(lead), std::vector<std::string>{}) << lead;
  }
  const RendererDumpError written{VRMWebCoordinator::kDumpDomain, 4, L10n::t("debug.dump.error.write", "disk full")};
  EXPECT_EQ(written.localizedDescription(), written.description) << "the dump writer's text is the user's language already";
}
