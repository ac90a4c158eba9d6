#include "pipeline/ExpressionMappingController.h"
#include "platform/time/FakeClock.h"
#include "pipeline/ExpressionMappingProfileStore.h"
#include "pipeline/ExpressionRemapper.h"
#include "pipeline/PanelLiveMeterStore.h"
#include "settings/L10n.h"
#include "PipelineTestSupport.h"
#include "support/Resources.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

using namespace kanvel;
using kanvel::testing::TempDir;
using nlohmann::json;

namespace {

// 2025-01-31T12:00:00Z in absolute time.
constexpr double kJan31Noon = 1738324800.0 - time::kReferenceDateUnixSeconds;

std::string readText(const std::filesystem::path& path) {
  std::ifstream stream(path);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

void writeText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

class StoreFixture : public ::testing::Test {
 protected:
  std::filesystem::path folder() const { return dir / "expression-mappings"; }
  ExpressionMappingProfileStore store() const { return ExpressionMappingProfileStore(folder()); }
  std::unique_ptr<ExpressionMappingController> controller() {
    return std::make_unique<ExpressionMappingController>(store(), clock);
  }

  TempDir dir;
  time::FakeClock clock{time::monotonicTime(kJan31Noon), time::wallTimeFromReferenceDate(kJan31Noon)};
};

TrackingSnapshot namedFrame(std::vector<std::string> names) {
  TrackingSnapshot s;
  for (auto& n : names) s.blendshapes.push_back({std::move(n), 0.5f});
  return s;
}

}  // namespace

TEST(ExpressionMappingDates, ISO8601Form) {
  EXPECT_EQ(formatISO8601(kJan31Noon), "2025-01-31T12:00:00Z");
  EXPECT_EQ(formatISO8601(kJan31Noon + 0.75), "2025-01-31T12:00:00Z");
  EXPECT_EQ(parseISO8601("2025-01-31T12:00:00Z"), kJan31Noon);
  for (const char* bad : {"2025-01-31T12:00:00.250Z", "2025-01-31T12:00:00", "2025-01-31T12:00:00+00:00",
                          "2025-02-30T12:00:00Z", "2025-13-01T00:00:00Z", "2025-01-31 12:00:00Z", ""}) {
    EXPECT_FALSE(parseISO8601(bad).has_value()) << bad;
  }
}

TEST(ExpressionMappingDefaultsTest, ChannelIDsKeepTheFirstOccurrence) {
  const auto ids =
      ExpressionMappingDefaults::channelIDs(namedFrame({"jawOpen", "tongueOut", "eyeBlink_L", "jawOpen"}));
  const std::vector<std::string> expected{"jawOpen", "tongueOut", "eyeBlink_L", "angleYaw", "anglePitch", "angleRoll"};
  EXPECT_EQ(ids, expected);
}

TEST(ExpressionMappingProfileTest, NewChannelsAreTheIdentityOverTheirRange) {
  const MappingChannel yaw = newExpressionChannel("angleYaw");
  EXPECT_EQ(yaw.inClampMin, -1.5707963f);
  EXPECT_LT(yaw.outMapMax, static_cast<float>(M_PI / 2));
  const MappingChannel jaw = newExpressionChannel("jawOpen");
  for (float raw : {-0.5f, 0.0f, 0.3f, 1.0f, 2.0f}) {
    EXPECT_NEAR(jaw.evaluate(raw), raw, 1e-6f);
    EXPECT_NEAR(yaw.evaluate(raw), raw, 1e-6f);
  }
}

TEST_F(StoreFixture, SavedFileIsPrettySortedAndRoundTrips) {
  ExpressionMappingProfile profile = ExpressionMappingProfile::fresh(kJan31Noon);
  profile.channels = {newExpressionChannel("jawOpen"), newExpressionChannel("angleYaw")};
  profile.channels[0].inClampEnabled = true;
  profile.channels[0].inClampMin = 0.25f;
  ASSERT_TRUE(store().save(profile).ok());

  const std::string text = readText(folder() / "default.json");
  EXPECT_NE(text.find("\n  \"channels\": [\n"), std::string::npos) << text;
  EXPECT_LT(text.find("\"channels\""), text.find("\"format\""));
  EXPECT_LT(text.find("\"profileID\""), text.find("\"updatedAt\""));
  EXPECT_NE(text.find("\"updatedAt\": \"2025-01-31T12:00:00Z\""), std::string::npos);

  const auto loaded = store().load("default", 0);
  ASSERT_EQ(loaded.status, ExpressionMappingProfileStore::LoadStatus::loaded);
  EXPECT_EQ(*loaded.profile, profile);
}

TEST_F(StoreFixture, ReadIsLenientAboutAbsentKeysAndKeepsFormatFields) {
  writeText(folder() / "default.json", R"({"format":"something-else","formatVersion":7})");
  const auto loaded = store().load("default", 42.0);
  ASSERT_TRUE(loaded.profile);
  EXPECT_EQ(loaded.profile->format, "something-else");
  EXPECT_EQ(loaded.profile->formatVersion, 7);
  EXPECT_EQ(loaded.profile->profileID, "default");
  EXPECT_TRUE(loaded.profile->channels.empty());
  EXPECT_EQ(loaded.profile->updatedAt, 42.0);

  ASSERT_TRUE(store().save(*loaded.profile).ok());
  const json saved = json::parse(readText(folder() / "default.json"));
  EXPECT_EQ(saved["format"], "kanvel-expression-mapping");
  EXPECT_EQ(saved["formatVersion"], 1);
}

TEST_F(StoreFixture, NullReadsAsAnAbsentKey) {
  writeText(folder() / "default.json",
            R"({"format":null,"formatVersion":null,"profileID":null,"updatedAt":null,"channels":null})");
  const auto loaded = store().load("default", 42.0);
  ASSERT_EQ(loaded.status, ExpressionMappingProfileStore::LoadStatus::loaded) << loaded.message;
  EXPECT_EQ(loaded.profile->format, "kanvel-expression-mapping");
  EXPECT_EQ(loaded.profile->formatVersion, 1);
  EXPECT_EQ(loaded.profile->profileID, "default");
  EXPECT_TRUE(loaded.profile->channels.empty());
  EXPECT_EQ(loaded.profile->updatedAt, 42.0);
}

TEST_F(StoreFixture, AFileNestedTooDeepIsRefusedAsUndecodable) {
  const int depth = 100000;
  writeText(folder() / "default.json",
            R"({"channels":)" + std::string(depth, '[') + std::string(depth, ']') + "}");
  const auto loaded = store().load("default", 0);
  EXPECT_EQ(loaded.status, ExpressionMappingProfileStore::LoadStatus::undecodable);
  EXPECT_NE(loaded.message.find("nested"), std::string::npos) << loaded.message;
}

TEST_F(StoreFixture, FailedReads) {
  struct Case {
    const char* what;
    const char* text;
  };
  const Case cases[] = {
      {"fractional seconds", R"({"updatedAt":"2025-01-31T12:00:00.5Z"})"},
      {"date as number", R"({"updatedAt":12})"},
      {"channels not an array", R"({"channels":{}})"},
      {"bad channel", R"({"channels":[{"enabled":true}]})"},
      {"profileID not text", R"({"profileID":5})"},
      {"format version as text", R"({"formatVersion":"1"})"},
      {"not JSON", "{channels"},
  };
  for (const Case& c : cases) {
    writeText(folder() / "default.json", c.text);
    const auto loaded = store().load("default", 0);
    EXPECT_EQ(loaded.status, ExpressionMappingProfileStore::LoadStatus::undecodable) << c.what;
    EXPECT_FALSE(loaded.profile) << c.what;
  }
  std::filesystem::remove(folder() / "default.json");
  EXPECT_EQ(store().load("default", 0).status, ExpressionMappingProfileStore::LoadStatus::missing);
}

TEST_F(StoreFixture, LoadNormalizesChannels) {
  writeText(folder() / "default.json", R"({"channels":[{"id":"jawOpen","outMapEnabled":false,"outMapMin":0.1,
      "outMapMax":0.9,"outClampMin":0.3,"outClampMax":0.4,"smoothingStrength":1.5,"confidence":"fuzzy"}]})");
  const auto loaded = store().load("default", 0);
  ASSERT_TRUE(loaded.profile);
  const MappingChannel& c = loaded.profile->channels.at(0);
  EXPECT_TRUE(c.outMapEnabled);
  EXPECT_FLOAT_EQ(c.outClampMin, 0.1f);
  EXPECT_FLOAT_EQ(c.outClampMax, 0.9f);
  EXPECT_FLOAT_EQ(c.smoothingStrength, 1);
  EXPECT_EQ(c.live2DParamID, "jawOpen");
  EXPECT_EQ(c.confidence, MappingConfidence::exact);
}

TEST_F(StoreFixture, ProfileIDWithSlashAndColonNamesTheFile) {
  ExpressionMappingProfile profile = ExpressionMappingProfile::fresh(0);
  profile.profileID = "studio/a:b";
  ASSERT_TRUE(store().save(profile).ok());
  EXPECT_TRUE(std::filesystem::exists(folder() / "studio_a_b.json"));
}

TEST_F(StoreFixture, FirstSeedingWritesAtOnceAndStaysClean) {
  auto c = controller();
  c->ensureChannels(namedFrame({"jawOpen", "eyeBlink_L", "tongueOut"}));
  EXPECT_EQ(c->profile().channels.size(), 3u + 3u);  // tongueOut only once
  EXPECT_FALSE(c->isDirty());
  EXPECT_EQ(c->baseline(), c->profile());
  EXPECT_TRUE(std::filesystem::exists(folder() / "default.json"));

  // A later frame with one new name: appended at the end, dirty, nothing written.
  const std::string before = readText(folder() / "default.json");
  clock.advance(time::Seconds(5));
  c->ensureChannels(namedFrame({"jawOpen", "eyeBlink_L", "tongueOut", "cheekPuff"}));
  EXPECT_EQ(c->profile().channels.back().id, "cheekPuff");
  EXPECT_TRUE(c->isDirty());
  EXPECT_EQ(readText(folder() / "default.json"), before);

  // Nothing new: nothing changes.
  const ExpressionMappingProfile now = c->profile();
  c->ensureChannels(namedFrame({"jawOpen"}));
  EXPECT_EQ(c->profile(), now);
}

TEST_F(StoreFixture, EditSaveDiscard) {
  auto c = controller();
  c->ensureChannels(namedFrame({"jawOpen"}));
  const ExpressionMappingProfile saved = c->profile();

  MappingChannel edit = c->profile().channels[0];
  edit.inverted = true;
  edit.outMapEnabled = false;  // the normal form turns it back on
  clock.advance(time::Seconds(1));
  c->updateChannel(edit);
  EXPECT_TRUE(c->isDirty());
  EXPECT_TRUE(c->profile().channels[0].inverted);
  EXPECT_TRUE(c->profile().channels[0].outMapEnabled);

  c->discardChanges();
  EXPECT_EQ(c->profile(), saved);
  EXPECT_FALSE(c->isDirty());

  clock.advance(time::Seconds(1));
  c->updateChannel(edit);
  ASSERT_TRUE(c->save());
  EXPECT_FALSE(c->isDirty());
  EXPECT_EQ(c->baseline(), c->profile());
  auto reloaded = controller();
  EXPECT_TRUE(reloaded->profile().channels[0].inverted);

  // Storing an unchanged channel still stamps the profile, so it is dirty.
  clock.advance(time::Seconds(1));
  c->updateChannel(c->profile().channels[0]);
  EXPECT_TRUE(c->isDirty());
}

TEST_F(StoreFixture, FractionalSecondsFileStartsFreshAndIsKeptAsideOnFirstWrite) {
  const std::string bad = R"({"profileID":"default","updatedAt":"2025-01-31T12:00:00.123Z",
      "channels":[{"id":"jawOpen","inverted":true}]})";
  writeText(folder() / "default.json", bad);
  auto c = controller();
  EXPECT_TRUE(c->profile().channels.empty());
  EXPECT_FALSE(c->isDirty());
  EXPECT_EQ(readText(folder() / "default.json"), bad) << "reading alone never touches the file";

  c->ensureChannels(namedFrame({"jawOpen"}));
  ASSERT_TRUE(c->setAsidePath());
  EXPECT_EQ(readText(*c->setAsidePath()), bad);
  EXPECT_EQ(c->profile().channels.size(), 5u);
  EXPECT_EQ(store().load("default", 0).profile, c->profile());
}

std::vector<std::string> channelIDsOf(const ExpressionMappingProfile& profile) {
  std::vector<std::string> ids;
  for (const MappingChannel& channel : profile.channels) ids.push_back(channel.id);
  return ids;
}

// The start whose camera opens at once (the disclaimer accepted before): the editor is built before
// the first frame, when the meter store still holds the empty snapshot. That seeded a mapping of the
// four extra channels and stored it for good; now only the engine's own set seeds it.
TEST_F(StoreFixture, AnEditorShownBeforeTheFirstFrameSeedsNothingAndTheEngineSetSeedsAll) {
  auto c = controller();
  c->ensureChannels(PanelLiveMeterStore().latest());
  EXPECT_TRUE(c->profile().channels.empty());
  EXPECT_FALSE(std::filesystem::exists(folder() / "default.json"));

  const std::vector<std::string> engine = {"eyeBlink_L", "jawOpen", "tongueOut", "mouthSmile_L"};
  c->adoptEngineChannels(engine);
  EXPECT_EQ(channelIDsOf(c->profile()), (std::vector<std::string>{"eyeBlink_L", "jawOpen", "tongueOut", "mouthSmile_L",
                                                                   "angleYaw", "anglePitch", "angleRoll"}));
  EXPECT_FALSE(c->isDirty());
  EXPECT_EQ(store().load("default", 0).profile, c->profile());

  // The next start finds it whole and writes nothing.
  const std::string stored = readText(folder() / "default.json");
  clock.advance(time::Seconds(60));
  auto next = controller();
  next->adoptEngineChannels(engine);
  next->ensureChannels(namedFrame(engine));
  EXPECT_FALSE(next->isDirty());
  EXPECT_EQ(readText(folder() / "default.json"), stored);
}

// A mapping an earlier start stored with the four extra channels, two of them edited, is repaired
// for whatever set the engine reports: the channels it lacks are appended with their defaults and
// stored at once, in the same format, and every channel it held stays exactly as the user left it.
TEST_F(StoreFixture, AStoredMappingLackingEngineChannelsIsRepairedKeepingEveryEdit) {
  std::vector<std::string> arkit52;
  for (int i = 0; i < 51; ++i) arkit52.push_back("shape" + std::to_string(i));
  const std::vector<std::string> shapesOnly = arkit52;
  arkit52.insert(arkit52.begin() + 20, "tongueOut");  // an engine that reports the tongue itself
  struct Case {
    const char* what;
    std::vector<std::string> engine;
    std::vector<std::string> added;
  };
  const Case cases[] = {
      {"a small set", {"jawOpen", "eyeBlink_L"}, {"jawOpen", "eyeBlink_L"}},
      {"names given twice", {"jawOpen", "cheekPuff", "jawOpen"}, {"jawOpen", "cheekPuff"}},
      {"52 names, the tongue among them", arkit52, shapesOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder());
    ExpressionMappingProfile earlier = ExpressionMappingProfile::fresh(kJan31Noon);
    for (const char* id : {"angleYaw", "anglePitch", "angleRoll", "tongueOut"}) earlier.channels.push_back(newExpressionChannel(id));
    earlier.channels[0].enabled = false;
    earlier.channels[3].inverted = true;
    earlier.channels[3].inClampEnabled = true;
    earlier.channels[3].inClampMin = 0.1f;
    earlier.channels[3].inClampMax = 0.6f;
    earlier.channels.push_back(newExpressionChannel("retiredShape"));  // one the engine no longer reports
    ASSERT_TRUE(store().save(earlier).ok());
    const std::vector<MappingChannel> kept = store().load("default", 0).profile->channels;

    clock.advance(time::Seconds(1));
    auto controller = this->controller();
    controller->adoptEngineChannels(c.engine);

    const auto stored = store().load("default", 0);
    ASSERT_TRUE(stored.profile);
    ASSERT_GE(stored.profile->channels.size(), kept.size());
    EXPECT_EQ(std::vector<MappingChannel>(stored.profile->channels.begin(), stored.profile->channels.begin() + kept.size()), kept);
    std::vector<std::string> added = channelIDsOf(*stored.profile);
    added.erase(added.begin(), added.begin() + static_cast<std::ptrdiff_t>(kept.size()));
    EXPECT_EQ(added, c.added);
    for (size_t i = kept.size(); i < stored.profile->channels.size(); ++i) {
      EXPECT_EQ(stored.profile->channels[i], newExpressionChannel(stored.profile->channels[i].id));
    }
    EXPECT_EQ(controller->profile(), *stored.profile);
    EXPECT_FALSE(controller->isDirty());
    const json file = json::parse(readText(folder() / "default.json"));
    std::vector<std::string> keys;
    for (const auto& [key, value] : file.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"channels", "format", "formatVersion", "profileID", "updatedAt"}));
    EXPECT_EQ(file["format"], "kanvel-expression-mapping");
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder())) files.push_back(entry.path().filename());
    EXPECT_EQ(files, std::vector<std::string>{"default.json"}) << "a file it could read is replaced, not set aside";
  }
}

// Edits not saved yet when the engine's set arrives stay in the editor, unsaved; the file gets the
// new channels beside what was saved.
TEST_F(StoreFixture, TheRepairKeepsUnsavedEditsUnsaved) {
  ExpressionMappingProfile earlier = ExpressionMappingProfile::fresh(kJan31Noon);
  for (const char* id : {"angleYaw", "anglePitch", "angleRoll", "tongueOut"}) earlier.channels.push_back(newExpressionChannel(id));
  ASSERT_TRUE(store().save(earlier).ok());
  auto c = controller();
  MappingChannel edit = c->profile().channels[3];
  edit.inverted = true;
  clock.advance(time::Seconds(1));
  c->updateChannel(edit);

  c->adoptEngineChannels({"jawOpen"});
  EXPECT_TRUE(c->isDirty());
  EXPECT_EQ(channelIDsOf(c->profile()), (std::vector<std::string>{"angleYaw", "anglePitch", "angleRoll", "tongueOut", "jawOpen"}));
  EXPECT_TRUE(c->profile().channels[3].inverted);
  const auto stored = store().load("default", 0);
  ASSERT_TRUE(stored.profile);
  EXPECT_EQ(channelIDsOf(*stored.profile), channelIDsOf(c->profile()));
  EXPECT_FALSE(stored.profile->channels[3].inverted) << "the unsaved edit was saved with the repair";
  ASSERT_TRUE(c->save());
  EXPECT_TRUE(store().load("default", 0).profile->channels[3].inverted);
}

TEST_F(StoreFixture, FailedSaveReportsAndStaysDirty) {
  // A file where the folder should be makes every write fail, also for root (which ignores modes).
  auto c = controller();
  std::filesystem::create_directories(folder().parent_path());
  std::filesystem::remove_all(folder());
  writeText(dir / "blocker", "x");
  std::filesystem::rename(dir / "blocker", folder());  // a file where the folder should be

  std::vector<bool> dirtyChanges;
  c->signalDirtyChanged.connect([&](bool dirty) { dirtyChanges.push_back(dirty); });
  L10n::setOverrideLocale("en");

  // The first seeding cannot be written: the mapping is not claimed as stored.
  c->ensureChannels(namedFrame({"jawOpen"}));
  EXPECT_TRUE(c->isDirty());
  ASSERT_TRUE(c->errorMessage());
  EXPECT_NE(c->errorMessage()->find("could not be saved"), std::string::npos) << *c->errorMessage();
  EXPECT_TRUE(c->baseline().channels.empty());

  MappingChannel edit = c->profile().channels[0];
  edit.inverted = true;
  c->updateChannel(edit);
  const ExpressionMappingProfile edited = c->profile();
  EXPECT_FALSE(c->save());
  EXPECT_TRUE(c->isDirty());
  EXPECT_EQ(c->profile(), edited);

  // Once the folder is writable again, saving clears the error.
  std::filesystem::remove(folder());
  EXPECT_TRUE(c->save());
  EXPECT_FALSE(c->isDirty());
  EXPECT_FALSE(c->errorMessage());
  EXPECT_EQ(dirtyChanges, (std::vector<bool>{true, false}));
  L10n::setOverrideLocale(std::nullopt);
}

TEST(ExpressionRemapperTest, Cases) {
  const TrackingSnapshot frame = [] {
    TrackingSnapshot s = namedFrame({"jawOpen", "browInnerUp", "mouthClose"});
    s.blendshapes[0].value = 0.1f;
    s.blendshapes[1].value = 0.9f;
    s.blendshapes[2].value = 0.5f;
    s.angleYaw = 0.3f;
    s.tongueOut = 0.4f;
    return s;
  }();

  ExpressionMappingProfile empty;
  const TrackingSnapshot unchanged = ExpressionRemapper::apply(frame, empty);
  EXPECT_EQ(unchanged, frame);

  ExpressionMappingProfile profile;
  MappingChannel jaw = newExpressionChannel("jawOpen");
  jaw.inClampEnabled = true;
  jaw.inClampMin = 0.2f;
  jaw.inClampMax = 0.8f;
  MappingChannel brow1 = newExpressionChannel("browInnerUp");
  brow1.outMapMax = 2;
  MappingChannel brow2 = newExpressionChannel("browInnerUp");
  brow2.inverted = true;
  MappingChannel mouth = newExpressionChannel("mouthClose");
  mouth.enabled = false;
  mouth.outMapMax = 5;
  MappingChannel yaw = newExpressionChannel("angleYaw");
  yaw.inverted = true;
  MappingChannel tongue = newExpressionChannel("tongueOut");
  tongue.outMapMax = 0.5f;
  profile.channels = {jaw, brow1, mouth, brow2, yaw, tongue, newExpressionChannel("unknownThing")};

  const TrackingSnapshot out = ExpressionRemapper::apply(frame, profile);
  EXPECT_FLOAT_EQ(out.blendshapes[0].value, 0);      // clamped to 0.2, mapped to 0
  EXPECT_NEAR(out.blendshapes[1].value, 0.1f, 1e-6);  // the later channel (inverted) wins
  EXPECT_FLOAT_EQ(out.blendshapes[2].value, 0.5f);   // disabled channel
  EXPECT_NEAR(out.angleYaw, -0.3f, 1e-6);
  EXPECT_FLOAT_EQ(out.tongueOut, 0.2f);
  EXPECT_EQ(out.anglePitch, frame.anglePitch);
  EXPECT_EQ(out.poseRotation, frame.poseRotation);
  EXPECT_EQ(out.blendshapes[1].name, "browInnerUp");

  EXPECT_FLOAT_EQ(ExpressionRemapper::rawValue("angleYaw", frame), 0.3f);
  EXPECT_FLOAT_EQ(ExpressionRemapper::rawValue("browInnerUp", frame), 0.9f);
  EXPECT_FLOAT_EQ(ExpressionRemapper::rawValue("eyeBlink_L", frame), 0);
}

TEST(PipelineStrings, KeysExistInBothLanguages) {
  for (const char* language : {"en", "ja"}) {
    const auto keys = L10n::allKeys(kanvel::testing::resourcePath("strings") / language);
    EXPECT_NE(std::find(keys.begin(), keys.end(), "expression_mapping.error.save_failed"), keys.end()) << language;
  }
}

// The mapping is the user's alone, as the settings are: the file and the folder it needed.
TEST_F(StoreFixture, TheSavedFileAndItsFolderAreTheUsersAlone) {
  ASSERT_TRUE(store().save(ExpressionMappingProfile::fresh(kJan31Noon)).ok());
  struct stat info {};
  ASSERT_EQ(::stat(folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat((folder() / "default.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}
