/*
 * Tests how mapping profiles are kept on disk, both in the store's own folder with one JSON file
 * per model id and in single files at a path the user picks. The fixture gives each test a fresh
 * temporary folder. Tests save or plant a file, then check the raw text, the folder listing or the
 * file mode as well as what reading gives back. Bad input is written straight to store.filePath,
 * so it sits exactly where the store will look. Saving reports success as an empty optional, hence
 * the comparisons with std::nullopt.
 */
#include "outputs/vts/VTSMappingProfileStore.h"

#include "pipeline/ExpressionMappingProfile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <regex>

namespace kanvel::vts {
namespace {

using nlohmann::json;

// Seconds counted from 2001-01-01T00:00:00Z, the same scale on which 252423993599 is the last
// second of the year 9999. It is handed to reads as the current time and differs from the
// 700000000 set by profile(), so a test can tell a date taken from the file from one filled in.
constexpr double kNow = 800000000;  // 2026-05-08T06:13:20Z

// Gives an empty string when the file can't be opened, so a missing file shows up as a failed
// comparison or a JSON parse exception.
std::string readText(const std::filesystem::path& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Creates the parent folder first, because ofstream makes no folders and a test may plant a file
// before the store has saved anything. The stream is a temporary, so the text is flushed and the
// file closed by the end of the statement.
void writeText(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// The tests vary outMapMax to tell apart two channels that share an id.
MappingChannel channel(std::string id, float outMapMax = 1) {
  MappingChannel c;
  c.id = std::move(id);
  c.outMapMax = outMapMax;
  return c;
}

VTSMappingProfile profile(std::string modelID, std::vector<MappingChannel> channels = {channel("FaceAngleX")}) {
  VTSMappingProfile p;
  p.modelID = std::move(modelID);
  p.modelName = "Model";
  p.channels = std::move(channels);
  p.updatedAt = 700000000;
  return p;
}

// directory_iterator promises no order, so the names are sorted. A name sorts before a longer one
// that starts with it, which puts "a_b_c.json" ahead of "a_b_c.json.corrupt-..." and lets tests
// take index 0 as the live file and index 1 as the one moved aside.
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) found.push_back(entry.path().filename());
  std::sort(found.begin(), found.end());
  return found;
}

class VTSMappingProfileStoreTest : public ::testing::Test {
 protected:
  // Must stay declared before store: members are built in declaration order, and store takes its
  // path from dir.
  kanvel::testing::TempDir dir;
  VTSMappingProfileStore store{dir / "vts-mappings"};
};

// The mapping can't be reversed: "a/b:c" and "a_b_c" both give "a_b_c.json". The file name alone
// therefore doesn't say whose file it is; the modelID inside decides that.
TEST_F(VTSMappingProfileStoreTest, FileNamesReplaceOnlySlashesAndColons) {
  struct Case {
    std::string modelID;
    std::string file;
  };
  const std::vector<Case> cases = {
      {"a/b:c", "a_b_c.json"},
      {"a_b_c", "a_b_c.json"},
      {"4b1f9c2e-model id.v2", "4b1f9c2e-model id.v2.json"},
      {"::", "__.json"},
  };
  for (const Case& c : cases) EXPECT_EQ(VTSMappingProfileStore::fileName(c.modelID), c.file) << c.modelID;
  // XDG_DATA_HOME must be set when the tests run, since a null from getenv can't be made into a
  // path.
  EXPECT_EQ(VTSMappingProfileStore::standardDirectory(),
            std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "com.tessaforge.kanvel" / "vts-mappings");

  // Had the slash survived, the listing would show a folder named "a" in place of this single
  // file.
  ASSERT_EQ(store.save(profile("a/b:c")), std::nullopt);
  EXPECT_EQ(filesIn(store.directory()), (std::vector<std::filesystem::path>{"a_b_c.json"}));
}

TEST_F(VTSMappingProfileStoreTest, SavedFilesArePrettySortedISODatedAndDeduplicated) {
  // Of two channels with the same id the later one wins and keeps its own place, so A(2), B, A(3)
  // is written as B, A(3).
  VTSMappingProfile p = profile("m", {channel("A", 2), channel("B"), channel("A", 3)});
  // Neither value may reach the file: the writer puts its own format name and version there
  // whatever the profile holds.
  p.format = "";
  p.formatVersion = 9;
  ASSERT_EQ(store.save(p), std::nullopt);
  const std::string text = readText(store.filePath("m"));
  EXPECT_NE(text.find("\n  \"channels\": [\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"updatedAt\": \"" + formatISO8601(700000000) + "\""), std::string::npos);
  // find gives the first position, so rising positions show the keys in alphabetical order. The
  // closing quote keeps "format" from matching "formatVersion".
  EXPECT_LT(text.find("\"channels\""), text.find("\"format\""));
  EXPECT_LT(text.find("\"modelName\""), text.find("\"updatedAt\""));
  json written = json::parse(text);
  EXPECT_EQ(written["format"], "kanvel-vts-mapping");
  EXPECT_EQ(written["formatVersion"], 1);
  ASSERT_EQ(written["channels"].size(), 2u);
  EXPECT_EQ(written["channels"][0]["id"], "B");
  EXPECT_EQ(written["channels"][1]["outMapMax"], 3);
  EXPECT_TRUE(std::regex_match(written["updatedAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));

  std::optional<VTSMappingProfile> loaded = store.load("m", kNow);
  ASSERT_TRUE(loaded.has_value());
  // The date in the file wins over the kNow passed to load.
  EXPECT_EQ(loaded->updatedAt, 700000000);
  VTSMappingProfile expected = p.deduplicated();
  expected.normalizeChannels();  // saved as they are, loaded in the output's form
  EXPECT_EQ(loaded->channels, expected.channels);
}

TEST_F(VTSMappingProfileStoreTest, EveryWrittenDateReadsBack) {
  struct Case {
    double updatedAt;
    std::string written;
    double readBack;
  };
  // Years below 1000 keep their leading zeros, so 999 is written as "0999". The value 1e12 is
  // about 31,700 years, far past 9999, so it comes back as 252423993599 and not as the number that
  // was saved.
  const Case cases[] = {
      {-31620067200, "0999-01-01T00:00:00Z", -31620067200},
      {-63111038094, "0001-02-03T04:05:06Z", -63111038094},
      {252423993599, "9999-12-31T23:59:59Z", 252423993599},
      // Beyond the four-digit years a date is clamped to the nearest one that reads back.
      {1e12, "9999-12-31T23:59:59Z", 252423993599},
      {-1e12, "0000-01-01T00:00:00Z", -63145526400},
  };
  for (const Case& c : cases) {
    VTSMappingProfile p = profile("m");
    p.updatedAt = c.updatedAt;
    ASSERT_EQ(store.save(p), std::nullopt);
    EXPECT_EQ(json::parse(readText(store.filePath("m")))["updatedAt"], c.written);
    // read is used here because its result carries a status and a message for the failure output,
    // which load doesn't give.
    VTSMappingProfileStore::LoadResult result = store.read("m", kNow);
    ASSERT_EQ(result.status, VTSMappingProfileStore::LoadStatus::loaded) << c.written << ": " << result.message;
    EXPECT_EQ(result.profile->updatedAt, c.readBack) << c.written;
  }
}

TEST_F(VTSMappingProfileStoreTest, LoadingDeduplicatesNormalisesAndKeepsWhatTheFileSays) {
  // The second EyeBlinkLeft entry replaces the first whole. Its clamp of 9 to 10 then gives way to
  // its map range of -2 to 4, and outMapEnabled is forced to true.
  writeText(store.filePath("m"), R"({"modelID": "m", "format": "other", "formatVersion": 7, "channels": [
      {"id": "EyeBlinkLeft", "outMapMin": 0.25, "outMapMax": 0.75, "outMapEnabled": false},
      {"id": "EyeBlinkLeft", "outMapMin": -2, "outMapMax": 4, "outClampMin": 9, "outClampMax": 10,
       "outMapEnabled": false, "smoothingStrength": 0.5}]})");
  std::optional<VTSMappingProfile> loaded = store.load("m", kNow);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->format, "other");
  EXPECT_EQ(loaded->formatVersion, 7);
  EXPECT_EQ(loaded->updatedAt, kNow);  // no date in the file
  ASSERT_EQ(loaded->channels.size(), 1u);
  const MappingChannel& c = loaded->channels[0];
  EXPECT_EQ(c.outMapMin, -2);
  EXPECT_EQ(c.outClampMin, -2);
  EXPECT_EQ(c.outClampMax, 4);
  EXPECT_TRUE(c.outMapEnabled);
  EXPECT_EQ(c.smoothingStrength, 0.5f);

  // Reading keeps the foreign format and version, but saving the same profile writes the current
  // ones.
  ASSERT_EQ(store.save(*loaded), std::nullopt);
  json resaved = json::parse(readText(store.filePath("m")));
  EXPECT_EQ(resaved["format"], "kanvel-vts-mapping");
  EXPECT_EQ(resaved["formatVersion"], 1);
}

TEST_F(VTSMappingProfileStoreTest, UnusableFilesGiveNoProfile) {
  struct Case {
    const char* what;
    std::string text;
    VTSMappingProfileStore::LoadStatus status;
  };
  using Status = VTSMappingProfileStore::LoadStatus;
  // The last case is readable JSON with a model id, but it lies at the path of "m" and names
  // "m/other", so it gets a status of its own.
  const std::vector<Case> cases = {
      {"not JSON", "{\"modelID\": ", Status::undecodable},
      {"no model id", R"({"channels": []})", Status::undecodable},
      {"a date that is no ISO date", R"({"modelID": "m", "updatedAt": "yesterday"})", Status::undecodable},
      {"an unknown confidence", R"({"modelID": "m", "channels": [{"id": "A", "confidence": "sure"}]})",
       Status::undecodable},
      {"another model's file", R"({"modelID": "m/other"})", Status::otherModel},
  };
  for (const Case& c : cases) {
    writeText(store.filePath("m"), c.text);
    // read tells the reasons apart, while load turns them all into an empty optional.
    EXPECT_EQ(store.read("m", kNow).status, c.status) << c.what;
    EXPECT_EQ(store.load("m", kNow), std::nullopt) << c.what;
  }
  std::filesystem::remove(store.filePath("m"));
  EXPECT_EQ(store.read("m", kNow).status, Status::missing);
}

TEST_F(VTSMappingProfileStoreTest, AFileNestedTooDeepIsRefusedAndMovedAsideOnTheNextSave) {
  // The brackets balance, so the text is well-formed JSON and its depth of 100,000 is the only
  // reason to refuse it.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  writeText(store.filePath("m"), R"({"modelID": "m", "channels": [], "note": )" + deep + "}");
  VTSMappingProfileStore::LoadResult result = store.read("m", kNow);
  EXPECT_EQ(result.status, VTSMappingProfileStore::LoadStatus::undecodable);
  EXPECT_NE(result.message.find("nested"), std::string::npos) << result.message;

  ASSERT_EQ(store.save(profile("m")), std::nullopt);
  EXPECT_EQ(filesIn(store.directory()).size(), 2u);  // the new file and the one moved aside
  EXPECT_EQ(store.read("m", kNow).status, VTSMappingProfileStore::LoadStatus::loaded);

  // The same text read as a user's file is refused too, here as an invalid file.
  const std::filesystem::path chosen = dir / "chosen.json";
  writeText(chosen, R"({"modelID": "m", "channels": [], "note": )" + deep + "}");
  MappingFileReading reading = readMappingFile(chosen, kNow);
  EXPECT_FALSE(reading.profile.has_value());
  ASSERT_TRUE(reading.error.has_value());
  EXPECT_EQ(reading.error->kind, MappingFileError::Kind::invalid);
}

TEST_F(VTSMappingProfileStoreTest, AFileOfAnotherModelIsNotAppliedAndIsKeptWhenReplaced) {
  ASSERT_EQ(store.save(profile("a/b:c")), std::nullopt);
  // Both ids lead to a_b_c.json, which now names "a/b:c", so asking for "a_b_c" finds another
  // model's file and gives nothing.
  EXPECT_EQ(store.load("a_b_c", kNow), std::nullopt);
  EXPECT_TRUE(store.load("a/b:c", kNow).has_value());

  ASSERT_EQ(store.save(profile("a_b_c")), std::nullopt);
  EXPECT_EQ(store.load("a_b_c", kNow)->modelID, "a_b_c");
  std::vector<std::filesystem::path> files = filesIn(store.directory());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], "a_b_c.json");
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // rest of the name open.
  EXPECT_EQ(files[1].string().rfind("a_b_c.json.corrupt-", 0), 0u) << files[1];
  EXPECT_EQ(json::parse(readText(store.directory() / files[1]))["modelID"], "a/b:c");
}

TEST_F(VTSMappingProfileStoreTest, ABrokenFileIsMovedAsideBeforeASaveNeverOverwritten) {
  writeText(store.filePath("m"), "{broken");
  ASSERT_EQ(store.save(profile("m")), std::nullopt);
  std::vector<std::filesystem::path> files = filesIn(store.directory());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(readText(store.directory() / files[1]), "{broken");
  EXPECT_TRUE(store.load("m", kNow).has_value());

  // A good file of the same model is simply replaced.
  ASSERT_EQ(store.save(profile("m", {channel("B")})), std::nullopt);
  // Still the live file and the one moved aside earlier: replacing a readable file of the same
  // model leaves no extra copy.
  EXPECT_EQ(filesIn(store.directory()).size(), 2u);
  EXPECT_EQ(store.load("m", kNow)->channels[0].id, "B");
}

TEST_F(VTSMappingProfileStoreTest, AFolderThatCannotBeWrittenIsAnError) {
  // A regular file in the folder's place makes the save fail whatever rights the user running the
  // tests has, which removing write permission would not do for root.
  writeText(dir / "blocked", "a file where the folder should be");
  VTSMappingProfileStore blocked(dir / "blocked");
  std::optional<MappingFileError> error = blocked.save(profile("m"));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, MappingFileError::Kind::write);
  EXPECT_FALSE(error->localizedDescription().empty());
}

TEST_F(VTSMappingProfileStoreTest, UserChosenFilesAreReadAndWrittenWithTheSameForm) {
  const std::filesystem::path exported = dir / "exported.json";
  ASSERT_EQ(writeMappingFile(exported, profile("m", {channel("A"), channel("A", 5)})), std::nullopt);
  // Byte for byte the encoding of a profile that holds only the later A, so an export drops
  // duplicates and uses the store's encoder form.
  EXPECT_EQ(readText(exported), *VTSMappingProfileStore::encode(profile("m", {channel("A", 5)})));
  MappingFileReading reading = readMappingFile(exported, kNow);
  ASSERT_TRUE(reading.profile.has_value());
  EXPECT_EQ(reading.profile->channels.size(), 1u);

  EXPECT_EQ(readMappingFile(dir / "missing.json", kNow).error->kind, MappingFileError::Kind::read);
  // Well-formed JSON but an array, so it can be read yet holds no profile: invalid, where the
  // absent file above gives read.
  writeText(dir / "bad.json", "[]");
  EXPECT_EQ(readMappingFile(dir / "bad.json", kNow).error->kind, MappingFileError::Kind::invalid);
}

// The store keeps the user's mappings for them alone; a file the user saves elsewhere is a document
// to hand on and stays readable.
TEST_F(VTSMappingProfileStoreTest, TheStoresFilesAreTheUsersAloneAndAnExportIsADocument) {
  // The mask 07777 drops the file type bits of st_mode and keeps the permissions. A failed stat
  // gives 0, which matches none of the modes expected below.
  auto modeOf = [](const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
  };
  ASSERT_EQ(store.save(profile("m")), std::nullopt);
  EXPECT_EQ(modeOf(dir / "vts-mappings"), 0700u);
  EXPECT_EQ(modeOf(store.filePath("m")), 0600u);
  ASSERT_EQ(writeMappingFile(dir / "exported.json", profile("m")), std::nullopt);
  EXPECT_EQ(modeOf(dir / "exported.json"), 0644u);
}

}  // namespace
}  // namespace kanvel::vts
