#include "shell/TrackingDebugDump.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

using namespace kanvel;
using kanvel::testing::TempDir;
using Json = nlohmann::json;

namespace {

const time::WallTime kSavedAt{time::Seconds(1740835530.0)};  // 2025-03-01T13:25:30Z

HandTrackingSnapshot::Hand hand(bool right, float score, std::size_t imagePoints) {
  HandTrackingSnapshot::Hand h;
  h.isRightHand = right;
  h.score = score;
  for (std::size_t i = 0; i < 21; ++i) h.xyz.push_back({float(i) * 10, float(i) * 5 + 1, -float(i)});
  for (std::size_t i = 0; i < imagePoints; ++i) h.imageXYZ.push_back({float(i) * 30, float(i) * 20 + 4, float(i)});
  return h;
}

// One tracked frame with values that exercise every rule: a percentage, a negative, a value only to
// be clamped, a NaN blendshape, a side-named shape, a turned head, a face box and two hands (the
// second with 20 image points, so its "norm" comes from its 224-scaled points).
struct Fixture {
  Fixture() {
    snapshot.blendshapes = {{"eyeBlink_L", 0.8f},  {"jawOpen", 45.0f},   {"mouthSmile_R", -0.2f},
                            {"browInnerUp", 1.3f}, {"cheekPuff", std::numeric_limits<float>::quiet_NaN()}};
    snapshot.tongueOut = 0.1f;
    snapshot.trackedFaceCount = 1;
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    snapshot.poseRotation = {c, 0, s, 0, 1, 0, -s, 0, c};
    snapshot.poseTranslation = {0.1f, -0.2f, 0.5f};
    snapshot.detectedFaces = {DetectedFaceRect{0.2f, 0.3f, 0.4f, 0.5f}};
    snapshot.cameraFx = 500;
    snapshot.cameraFy = 510;
    snapshot.cameraFovYDegrees = 50;
    hands.imageWidth = 640;
    hands.imageHeight = 480;
    hands.hands = {hand(false, 0.9f, 21), hand(true, 0.75f, 20)};
  }
  TrackingSnapshot snapshot;
  HandTrackingSnapshot hands;
};

Json readJson(const std::filesystem::path& path) {
  std::ifstream file(path);
  return Json::parse(file);
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::filesystem::path golden(const std::string& name) { return std::filesystem::path(KANVEL_SHELL_GOLDEN_DIR) / name; }

}  // namespace

// The written file equals the reviewed golden document, plain and mirrored; it is the pretty-printed,
// key-sorted text of that document. KANVEL_WRITE_GOLDEN=1 rewrites the golden files instead.
TEST(TrackingDebugDump, NativeDumpMatchesGolden) {
  for (const auto& [mirrored, name] : {std::pair{false, "native.json"}, std::pair{true, "native-mirrored.json"}}) {
    Fixture fixture;
    TempDir dir;
    auto file = TrackingDebugDump::writeNativeDump(fixture.snapshot, fixture.hands, mirrored, std::nullopt, dir.path(), kSavedAt);
    ASSERT_TRUE(file) << file.error().message;
    const Json written = readJson(file.value());
    if (std::getenv("KANVEL_WRITE_GOLDEN")) std::ofstream(golden(name)) << written.dump(2) << "\n";
    EXPECT_EQ(written, readJson(golden(name))) << name;
    EXPECT_EQ(readText(file.value()), readText(golden(name))) << name;
    EXPECT_EQ(written.size(), 18u);
  }
}

// The rules behind the golden files, read from the document itself.
TEST(TrackingDebugDump, MirroredDocumentRules) {
  Fixture fixture;
  const Json doc = TrackingDebugDump::nativeDocument(fixture.snapshot, fixture.hands, true, std::nullopt, kSavedAt);
  const Json& shapes = doc["blendshapes"];
  EXPECT_EQ(shapes["eyeBlinkRight"], 0.8);
  EXPECT_FALSE(shapes.contains("eyeBlinkLeft"));
  EXPECT_EQ(shapes["jawOpen"], 0.45);
  EXPECT_EQ(shapes["mouthSmileLeft"], 0);
  EXPECT_EQ(shapes["browInnerUp"], 1);
  EXPECT_EQ(shapes["cheekPuff"], 1);
  EXPECT_EQ(shapes["tongueOut"], 0.1);
  EXPECT_EQ(doc["expressions"], shapes);
  EXPECT_NEAR(doc["faceRect"][0].get<double>(), 0.4, 1e-6);  // 1 - x - width
  EXPECT_NEAR(doc["faceRect"][1].get<double>(), 0.2, 1e-6);  // top edge from a bottom-left origin
  EXPECT_NEAR(doc["faceArea"].get<double>(), 0.2, 1e-6);
  EXPECT_EQ(doc["translation"][0], -0.1);
  const Json& left = doc["hands"][0];
  EXPECT_EQ(left["right"], true);
  EXPECT_NEAR(left["norm"][1][0].get<double>(), 1 - 30.0 / 640, 1e-6);
  EXPECT_NEAR(left["norm"][1][1].get<double>(), 24.0 / 480, 1e-6);
  EXPECT_EQ(left["landmarks"][1], Json::array({10, 6, -1}));
  EXPECT_NEAR(doc["hands"][1]["norm"][2][0].get<double>(), 1 - 20.0 / 224, 1e-6);
  EXPECT_EQ(doc["finger"][1]["right"], false);
  EXPECT_EQ(doc["hand"]["imageSize"], Json::array({640, 480}));
  EXPECT_EQ(doc["savedAt"], "2025-03-01T13:25:30Z");
  EXPECT_EQ(doc["vrmPath"], nullptr);
}

// Without a face, tracking or hands: empty rectangle, the identity quaternion, null joints.
TEST(TrackingDebugDump, EmptyStates) {
  TrackingSnapshot snapshot;
  snapshot.poseRotation = {0, 1, 0, 1, 0, 0, 0, 0, 1};
  HandTrackingSnapshot hands;
  hands.hands = {HandTrackingSnapshot::Hand{}};
  const Json doc = TrackingDebugDump::nativeDocument(snapshot, hands, false, std::string("/a.vrm"), kSavedAt);
  EXPECT_EQ(doc["faceRect"], Json::array());
  EXPECT_EQ(doc["faceArea"], 0);
  EXPECT_EQ(doc["head"], Json::array({0, 0, 0, 1}));
  EXPECT_EQ(doc["tracked"], false);
  EXPECT_EQ(doc["hands"][0]["fingers"]["wrist"], nullptr);
  EXPECT_EQ(doc["hands"][0]["fingers"]["pinky"], Json::array({nullptr, nullptr, nullptr, nullptr}));
  EXPECT_EQ(doc["vrmPath"], "/a.vrm");
  // The held identity pose is the camera's flip of y and z: half a turn about x.
  snapshot.isHoldingLastFrame = true;
  snapshot.poseRotation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(TrackingDebugDump::nativeDocument(snapshot, hands, false, std::nullopt, kSavedAt)["head"], Json::array({1, 0, 0, 0}));
}

// A number JSON cannot carry fails the dump with its error text, and nothing is written.
TEST(TrackingDebugDump, NonFiniteNumberFailsTheDump) {
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    Fixture fixture;
    fixture.snapshot.cameraFx = bad;
    TempDir dir;
    auto file = TrackingDebugDump::writeNativeDump(fixture.snapshot, fixture.hands, false, std::nullopt, dir.path(), kSavedAt);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().kind, DebugDumpError::notFinite);
    EXPECT_NE(file.error().message.find("cameraFx"), std::string::npos) << file.error().message;
    EXPECT_FALSE(std::filesystem::exists(dir / "tracking.json"));
  }
}

// A name the engine supplies that is not UTF-8 is written with U+FFFD in its place.
TEST(TrackingDebugDump, NameThatIsNotUTF8IsReplaced) {
  Fixture fixture;
  fixture.snapshot.blendshapes.push_back({"jaw\xC3\"Open", 0.5f});
  TempDir dir;
  auto file = TrackingDebugDump::writeNativeDump(fixture.snapshot, fixture.hands, false, std::nullopt, dir.path(), kSavedAt);
  ASSERT_TRUE(file);
  std::ifstream stored(file.value());
  std::stringstream text;
  text << stored.rdbuf();
  const Json document = Json::parse(text.str(), nullptr, false);
  ASSERT_FALSE(document.is_discarded());
  EXPECT_NE(text.str().find("jaw\xEF\xBF\xBD\\\"Open"), std::string::npos) << text.str();
}

// Two dumps within one second get two folders; the folder is named by the local time.
TEST(TrackingDebugDump, TwoDumpsInOneSecondGetTwoFolders) {
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  TempDir downloads;
  auto first = TrackingDebugDump::makeOutputDirectory(kSavedAt, downloads.path());
  auto second = TrackingDebugDump::makeOutputDirectory(kSavedAt + time::Seconds(0.5), downloads.path());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first.value(), downloads / "kanvel-Debug" / "20250301-222530");
  EXPECT_EQ(second.value(), downloads / "kanvel-Debug" / "20250301-222530-2");
  Fixture fixture;
  ASSERT_TRUE(TrackingDebugDump::writeNativeDump(fixture.snapshot, fixture.hands, false, std::nullopt, first.value(), kSavedAt));
  ASSERT_TRUE(TrackingDebugDump::writeNativeDump(fixture.snapshot, fixture.hands, true, std::nullopt, second.value(), kSavedAt));
  EXPECT_EQ(readJson(first.value() / "tracking.json")["translation"][0], 0.1);
  EXPECT_EQ(readJson(second.value() / "tracking.json")["translation"][0], -0.1);
  unsetenv("TZ");
  tzset();
}

// Downloads that cannot hold the folder fail the dump before anything is written.
TEST(TrackingDebugDump, FolderThatCannotBeCreated) {
  TempDir dir;
  std::ofstream(dir / "file") << "x";
  auto folder = TrackingDebugDump::makeOutputDirectory(kSavedAt, dir / "file");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, DebugDumpError::folderNotCreated);
}

// The renderer's screenshot leaves the document as a PNG file; a numeric schema is replaced.
TEST(TrackingDebugDump, WebDumpSplitsTheScreenshot) {
  TempDir dir;
  const Json dump = {{"pngDataURL", "data:image/png;base64,iVBO\nRw0K"}, {"schema", 3}, {"head", {0, 0, 0, 1}}};
  auto file = TrackingDebugDump::writeWebVRMDump(dump, dir.path());
  ASSERT_TRUE(file);
  EXPECT_EQ(readText(dir / "screenshot.png"), std::string("\x89PNG\r\n", 6));
  const Json written = readJson(file.value());
  EXPECT_EQ(written, (Json{{"schema", "kanvel.debugDump.v1"}, {"head", {0, 0, 0, 1}}}));
  TempDir other;
  ASSERT_TRUE(TrackingDebugDump::writeWebVRMDump(Json{{"pngDataURL", "no comma"}, {"schema", "renderer.v2"}}, other.path()));
  EXPECT_FALSE(std::filesystem::exists(other / "screenshot.png"));
  EXPECT_EQ(readJson(other / "tracking.json")["schema"], "renderer.v2");
}
