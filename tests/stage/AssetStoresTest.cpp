/*
 * Exercises the model store and the background store against real files in a temporary folder,
 * comparing what an install reports with the bytes, file names and settings keys it leaves behind.
 * The stores share one settings domain and one user folder, so the tests check that a name in the
 * keys and the file on disk agree at any moment. Failures are injected through two hooks given to
 * a store's constructor: a writer that copies the bytes and a gate asked before the steps of an
 * install. The recovery tests repeat an install with the stop or failure moved one step later
 * until it runs through, then build fresh stores on the same folder as the next start would.
 */
#include "stage/AvatarAssetSelection.h"
#include "support/TestFiles.h"
#include "stage/AvatarFilesRecovery.h"
#include "stage/BackgroundAssetStore.h"
#include "stage/VRMAssetStore.h"

#include "settings/L10n.h"
#include "support/TempDir.h"
#include "support/VRMFixtures.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>

using namespace kanvel;
using kanvel::testing::TempDir;
namespace fixture = kanvel::testing::vrm_fixture;

namespace {

using kanvel::testing::writeFile;

// Reads raw bytes through stream buffer iterators, which skip no white space. A file that cannot
// be opened gives an empty string rather than an error, so comparing with known non-empty bytes
// also proves that the file exists.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sorted because a directory iterator promises no order, so a test can compare the whole listing
// with a literal and notice an unexpected leftover too. The folder must exist: the iterator throws
// otherwise.
std::vector<std::string> folderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A disk that fills up after `budget` bytes.
asset_copy::ChunkWriter fullDiskAfter(std::size_t budget) {
  // The count is shared so that copies of the returned function draw on one budget; held by value,
  // a copy would start with a full disk again.
  auto left = std::make_shared<std::size_t>(budget);
  auto real = asset_copy::systemWriter();
  return [left, real](int fd, const char* bytes, std::size_t size) {
    // A chunk that does not fit is written as far as it goes, so a real partial file is on disk
    // when the failure is reported. With a budget of 100000 and chunks of 65536, the first leaves
    // 34464; the second writes those 34464 bytes and fails.
    if (size > *left) {
      real(fd, bytes, *left);
      *left = 0;
      // Set after the real write, which may change errno itself.
      errno = ENOSPC;
      return false;
    }
    *left -= size;
    // The budget is charged before the write, whatever the write then returns.
    return real(fd, bytes, size);
  };
}

// The order of the members matters: the settings and the paths are built from the temporary
// folder, which must be constructed first and is destroyed last. None of the three paths is
// created here, so a test can see whether the code under test creates the user folder, and its
// parent, by itself.
struct StoreFixture : ::testing::Test {
  TempDir dir;
  platform::DefaultsDomain defaults{"prefs", dir.path()};
  std::filesystem::path user = dir / "data" / "WebVRMUser";
  std::filesystem::path webVRM = dir / "WebVRM";
  std::filesystem::path sources = dir / "sources";
};

}  // namespace

// The flag without the file, or the file without the flag, means the sample, even though a stored
// name is still there. With both but no stored name, the model is shown as "custom.vrm".
TEST_F(StoreFixture, UserModelNeedsBothTheFlagAndTheFile) {
  struct Case { bool flag; bool file; bool storedName; bool expectedHas; const char* expectedName; };
  const Case cases[] = {
      {true, true, true, true, "Mine.vrm"},     {true, true, false, true, "custom.vrm"},
      {true, false, true, false, "sample.vrm"}, {false, true, true, false, "sample.vrm"},
  };
  for (const Case& c : cases) {
    defaults.setBool(VRMAssetStore::kHasUserModelKey, c.flag);
    if (c.storedName) defaults.setString(VRMAssetStore::kDisplayNameKey, "Mine.vrm");
    else defaults.remove(VRMAssetStore::kDisplayNameKey);
    // The cases share the folder, so a model written by an earlier row would make the row without
    // a file pass for the wrong reason.
    std::filesystem::remove_all(user);
    if (c.file) writeFile(user / "current.vrm", "glTF");
    const AvatarAssetSelection selection(defaults, user, webVRM);
    EXPECT_EQ(selection.hasUserModel(), c.expectedHas);
    EXPECT_EQ(selection.modelDisplayName(), c.expectedName);
    // A second store built on the same keys and folder must reach the same verdict as the
    // selection, here seen as the path the page is given.
    EXPECT_EQ(VRMAssetStore(defaults, user, webVRM).activeRelativePath(), c.expectedHas ? "user/current.vrm" : "models/sample.vrm");
  }
}

TEST_F(StoreFixture, InstallingAModelCopiesItAndRecordsItsName) {
  VRMAssetStore store(defaults, user, webVRM);
  // The upper-case extension must be accepted and the name kept as it was typed, while the copy is
  // stored as "current.vrm". The second model is made with the fixture's vrm1 switched off, so
  // both forms go through the same install.
  writeFile(sources / "First.VRM", fixture::model("first"));
  writeFile(sources / "second.vrm", fixture::model("second", /*vrm1=*/false));
  ASSERT_FALSE(std::filesystem::exists(user)) << "reading the location creates nothing";

  auto first = store.installUserVRM(sources / "First.VRM");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value(), "First.VRM");
  auto second = store.installUserVRM(sources / "second.vrm");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value(), "second.vrm");
  EXPECT_EQ(readFile(user / "current.vrm"), fixture::model("second", false));
  // The replaced model is kept until the page has shown the new one; no temporary file is left.
  EXPECT_EQ(folderNames(user), (std::vector<std::string>{"current.vrm", "previous.vrm"}));
  // The second install moved the first model's bytes aside instead of dropping them; the fallback
  // depends on this copy.
  EXPECT_EQ(readFile(user / "previous.vrm"), fixture::model("first"));
  const auto bookmark = defaults.data(VRMAssetStore::kBookmarkKey).value_or(std::vector<uint8_t>{});
  // The bookmark is the source path stored as plain bytes, and it follows the latest install.
  EXPECT_EQ(std::string(bookmark.begin(), bookmark.end()), (sources / "second.vrm").string());

  // The installed file itself: the keys are renewed and the file stays.
  auto again = store.installUserVRM(user / "current.vrm");
  // Source and destination are the same file here, so an install that emptied or removed the
  // destination before reading would destroy the model.
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(readFile(user / "current.vrm"), fixture::model("second", false));
  // The name is taken from the source's file name, which this time is the stored name itself.
  EXPECT_EQ(store.displayName(), "current.vrm");
}

TEST_F(StoreFixture, AModelThatIsNotAVRMFileTouchesNothing) {
  VRMAssetStore store(defaults, user, webVRM);
  // Only the last extension counts, so "model.vrm.zip" is a zip, and a name without an extension
  // is refused as well.
  for (const char* name : {"model.vrm.zip", "model", "model.glb"}) {
    writeFile(sources / name, "x");
    auto result = store.installUserVRM(sources / name);
    ASSERT_FALSE(result.ok()) << name;
    EXPECT_EQ(result.error(), VRMAssetStoreError::notAVRMfile);
  }
  // The refusal comes before the user folder is made and before a key is written. The fixture
  // starts with no keys, so an empty list shows that nothing was recorded.
  EXPECT_FALSE(std::filesystem::exists(user));
  EXPECT_TRUE(defaults.keys().empty());
  // The language override outlives the test object, so it has to be taken back below or later
  // tests would run in English.
  L10n::setOverrideLocale("en");
  // The text must be a translated message and not the bare key it is looked up by.
  EXPECT_NE(errorDescription(VRMAssetStoreError::notAVRMfile), "vrm.drop.invalid");
  L10n::setOverrideLocale(std::nullopt);
}

TEST_F(StoreFixture, AFailedModelCopyKeepsTheOldModelAndKeys) {
  const std::string old = fixture::model("old");
  writeFile(sources / "old.vrm", old);
  // Installed through a temporary store with the normal writer, so the failures below start from a
  // complete install.
  ASSERT_TRUE(VRMAssetStore(defaults, user, webVRM).installUserVRM(sources / "old.vrm").ok());

  // A folder named like a model fails on its first read; a full disk fails half-way through.
  std::filesystem::create_directories(sources / "folder.vrm");
  // The image has a valid header followed by 300000 bytes, so the model passes the check on its
  // source and is long enough for the copy to exceed the budget of 100000.
  writeFile(sources / "big.vrm",
            fixture::withImages(fixture::document("big"), {{fixture::pngHeader(64, 64) + std::string(300000, 'b'), "image/png"}}));
  struct Case { std::filesystem::path source; asset_copy::ChunkWriter writer; VRMAssetStoreError::Kind error; };
  // The error kind tells how far the install came: a source that cannot be read is refused as a
  // model, while running out of space is a failed install.
  const Case cases[] = {{sources / "folder.vrm", asset_copy::systemWriter(), VRMAssetStoreError::refusedModel},
                        {sources / "missing.vrm", asset_copy::systemWriter(), VRMAssetStoreError::refusedModel},
                        {sources / "big.vrm", fullDiskAfter(100000), VRMAssetStoreError::installFailed}};
  for (const Case& c : cases) {
    // The writer is fixed when a store is built, hence a new store for each case. The budget is
    // used up by its one install, so a case with a limited writer cannot be run twice.
    VRMAssetStore store(defaults, user, webVRM, c.writer);
    auto result = store.installUserVRM(c.source);
    ASSERT_FALSE(result.ok()) << c.source;
    EXPECT_EQ(result.error(), c.error) << c.source;
    EXPECT_EQ(readFile(user / "current.vrm"), old) << c.source;
    // Also shows that the partial copy was removed and that no "previous.vrm" was made for an
    // install that did not happen.
    EXPECT_EQ(folderNames(user), std::vector<std::string>{"current.vrm"}) << c.source;
    EXPECT_EQ(store.displayName(), "old.vrm");
    EXPECT_TRUE(store.hasUserModel());
  }
}

// Each of these "installed" over a good model before it was checked; the stage was then left empty.
TEST_F(StoreFixture, AFileThatIsNotADrawableVRMIsRefusedBeforeAnythingIsReplaced) {
  const std::string good = fixture::model("good");
  writeFile(sources / "good.vrm", good);
  VRMAssetStore store(defaults, user, webVRM);
  ASSERT_TRUE(store.installUserVRM(sources / "good.vrm").ok());
  // The whole text of the settings file is kept, so a change to any key shows up, not just to the
  // ones that a test thinks of.
  const std::string settingsBefore = readFile(defaults.filePath());

  const std::string withTexture = fixture::withImages(fixture::document("t"), {{fixture::pngHeader(64, 64) + std::string(4000, 'p'), "image/png"}});
  // The 4000 bytes of image data make the binary chunk the larger part of the file, so cutting at
  // two thirds leaves the JSON whole and ends inside the binary chunk.
  std::string cutInTheBinaryChunk = withTexture;
  cutInTheBinaryChunk.resize(withTexture.size() * 2 / 3);
  std::string cutInTheJSON = good;
  // The file header takes 12 bytes and the chunk header 8, so 40 bytes leave 20 bytes of a JSON
  // chunk that promises more.
  cutInTheJSON.resize(40);
  std::string jsonClaims2GB = good;
  // Offset 12 is the length field of the first chunk, right after the file header. The value is 2
  // to the power of 31, which a signed 32-bit number would hold as negative; the length has to be
  // measured against the real file size and not allocated.
  fixture::putU32(jsonClaims2GB, 12, 0x80000000u);
  std::string binaryClaims2GB = withTexture;
  // The second chunk's header moves with the length of the JSON, so its offset is asked for
  // instead of being written as a number.
  fixture::putU32(binaryClaims2GB, fixture::binChunkHeaderOffset(withTexture), 0x80000000u);
  // The refusal carries the sizes as well as the problem. The 16384 × 16384 texture is nothing but
  // a header, so its refusal has to come from the declared size, without pixels to decode.
  struct Case { const char* name; std::string bytes; VRMModelRefusal refusal; };
  const Case cases[] = {
      {"picture.vrm", fixture::pngHeader(512, 512) + std::string(2000, 'i'), {VRMModelProblem::notGLB}},
      {"cut-binary.vrm", cutInTheBinaryChunk, {VRMModelProblem::truncated}},
      {"cut-json.vrm", cutInTheJSON, {VRMModelProblem::truncated}},
      {"json-2gb.vrm", jsonClaims2GB, {VRMModelProblem::truncated}},
      {"binary-2gb.vrm", binaryClaims2GB, {VRMModelProblem::truncated}},
      {"deep.vrm", fixture::deeplyNested(100000), {VRMModelProblem::jsonTooDeep}},
      {"plain-gltf.vrm", fixture::glb(R"({"asset":{"version":"2.0"}})"), {VRMModelProblem::noVRMExtension}},
      {"huge-texture.vrm", fixture::withImages(fixture::document("huge"), {{fixture::pngHeader(16384, 16384), "image/png"}}),
       {VRMModelProblem::textureTooLarge, 16384, 16384, 0}},
  };
  // One store is used for the whole table, so each refusal must also leave it fit for the next
  // row.
  for (const Case& c : cases) {
    writeFile(sources / c.name, c.bytes);
    const auto result = store.installUserVRM(sources / c.name);
    ASSERT_FALSE(result.ok()) << c.name;
    // Compares the complete refusal, including the measured width and height where there are any.
    EXPECT_EQ(result.error(), VRMAssetStoreError::refused(c.refusal)) << c.name;
    EXPECT_FALSE(errorDescription(result.error()).empty()) << c.name;
    EXPECT_EQ(readFile(user / "current.vrm"), good) << c.name;
    EXPECT_EQ(folderNames(user), std::vector<std::string>{"current.vrm"}) << c.name;
    EXPECT_EQ(readFile(defaults.filePath()), settingsBefore) << c.name;
    EXPECT_EQ(store.displayName(), "good.vrm") << c.name;
  }
}

// The settings folder full: the model file was replaced while the keys still named the old model,
// and the install reported success.
TEST_F(StoreFixture, AnInstallWhoseKeysCannotBeSavedChangesNeitherTheFileNorTheKeys) {
  const std::string old = fixture::model("old");
  writeFile(sources / "old.vrm", old);
  writeFile(sources / "new.vrm", fixture::model("new"));
  VRMAssetStore store(defaults, user, webVRM);
  ASSERT_TRUE(store.installUserVRM(sources / "old.vrm").ok());
  // Two records are taken because there are two places to roll back: the keys held in memory and
  // the text in the file.
  const auto keysBefore = defaults.keys();
  const std::string settingsBefore = readFile(defaults.filePath());
  // A folder in place of the settings file makes every write of it fail, as a full disk does.
  std::filesystem::remove(defaults.filePath());
  // The child folder keeps the obstacle from being empty, so it cannot be removed as an empty
  // directory could.
  std::filesystem::create_directories(defaults.filePath() / "in-the-way");

  const auto result = store.installUserVRM(sources / "new.vrm");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, VRMAssetStoreError::settingsNotSaved);
  // The reason names the settings file, so the user can learn which location could not be written.
  EXPECT_NE(result.error().reason.find(defaults.filePath().string()), std::string::npos) << result.error().reason;
  EXPECT_EQ(readFile(user / "current.vrm"), old);
  EXPECT_EQ(folderNames(user), std::vector<std::string>{"current.vrm"}) << "no copy, no temporary file left";
  EXPECT_EQ(store.displayName(), "old.vrm");
  // The keys in memory must be rolled back as well. Otherwise this session would show the new name
  // over the old model, although nothing had been saved.
  EXPECT_EQ(defaults.keys(), keysBefore);

  // The obstacle has to go with its child before the saved text can be put back under the same
  // name.
  std::filesystem::remove_all(defaults.filePath());
  writeFile(defaults.filePath(), settingsBefore);
  // Drops what is in memory and reads the restored file, so the next check speaks for what a new
  // start would find.
  defaults.reload();
  EXPECT_EQ(store.displayName(), "old.vrm") << "the file on disk names the model that is there";
}

TEST_F(StoreFixture, AModelThePageCouldNotLoadGivesWayToTheOneItReplacedOrToTheSample) {
  const std::string first = fixture::model("first");
  writeFile(sources / "first.vrm", first);
  writeFile(sources / "second.vrm", fixture::model("second"));
  writeFile(sources / "third.vrm", fixture::model("third"));
  VRMAssetStore store(defaults, user, webVRM);
  // The store is told nothing about the page between these two installs, so the second keeps the
  // first as the model to return to.
  ASSERT_TRUE(store.installUserVRM(sources / "first.vrm").ok());
  ASSERT_FALSE(defaults.contains(VRMAssetStore::kPreviousModelKey)) << "the sample is not kept as a file";
  ASSERT_TRUE(store.installUserVRM(sources / "second.vrm").ok());

  // The second model is the one that failed, so the fallback restores the first: its file, its
  // name and its bookmark return together.
  EXPECT_EQ(store.fallBackFromUserVRM(), (VRMAssetStore::Fallback{true, "first.vrm"}));
  EXPECT_EQ(readFile(user / "current.vrm"), first);
  EXPECT_TRUE(store.hasUserModel());
  const auto bookmark = defaults.data(VRMAssetStore::kBookmarkKey).value_or(std::vector<uint8_t>{});
  EXPECT_EQ(std::string(bookmark.begin(), bookmark.end()), (sources / "first.vrm").string());
  // The kept file was moved back and not copied, and the failed second model is gone. The record
  // of a kept model must go too, or a second fallback would look for a file that is not there.
  EXPECT_EQ(folderNames(user), std::vector<std::string>{"current.vrm"});
  EXPECT_FALSE(defaults.contains(VRMAssetStore::kPreviousModelKey));

  // Once the page has shown a model, nothing older is kept: a later failure shows the sample.
  ASSERT_TRUE(store.installUserVRM(sources / "third.vrm").ok());
  // This call ends the time in which a fallback is possible. Before it, "first.vrm" is still held
  // as the predecessor of "third.vrm".
  store.userVRMShown();
  EXPECT_EQ(folderNames(user), std::vector<std::string>{"current.vrm"});
  EXPECT_FALSE(defaults.contains(VRMAssetStore::kPreviousModelKey));
  // With no predecessor left, the result says that nothing was restored and names the sample.
  EXPECT_EQ(store.fallBackFromUserVRM(), (VRMAssetStore::Fallback{false, "sample.vrm"}));
  EXPECT_FALSE(store.hasUserModel());
  EXPECT_EQ(store.activeRelativePath(), "models/sample.vrm");
  // Clearing the flag is what takes the model off the stage here; the file alone does not make it
  // the user's model.
  EXPECT_TRUE(std::filesystem::exists(user / "current.vrm")) << "the unloadable copy is kept, as a declined one is";
}

// A background as much as a model: one put there by hand or by an older version was decoded unbounded.
TEST_F(StoreFixture, ThePageIsGivenOnlyUserModelsAndBackgroundsTheCheckAccepts) {
  VRMAssetStore store(defaults, user, webVRM);
  // Files are written straight into the user folder, past the install and its check, so the check
  // made when the page asks is the one under test.
  writeFile(user / "current.vrm", fixture::deeplyNested(100000));
  writeFile(user / "background.png", fixture::pngHeader(20000, 20000));
  writeFile(user / "background.jpg", "not a picture");
  EXPECT_EQ(store.resolvePagePath("user/current.vrm"), std::nullopt);
  // The two lookups differ on purpose: one finds where a file is, the other also checks what it
  // holds. Code that has to find a file that was refused needs the first.
  EXPECT_NE(store.resolveSchemePath("user/current.vrm"), std::nullopt) << "the consent hash still finds it";
  EXPECT_EQ(store.resolvePagePath("user/background.png"), std::nullopt);
  EXPECT_EQ(store.resolvePagePath("user/background.jpg"), std::nullopt);
  // The small files whose geometry took the page to gigabytes, found in place at a start.
  for (const std::string& hostile : {fixture::accessorsOverOneView(), fixture::meshesWithMorphTargets(), fixture::emptyNodes()}) {
    // The same path is overwritten in turn, so an answer remembered for the path alone would not
    // do.
    writeFile(user / "current.vrm", hostile);
    EXPECT_EQ(store.resolvePagePath("user/current.vrm"), std::nullopt);
  }
  writeFile(user / "current.vrm", fixture::model());
  writeFile(user / "background.png", fixture::png(1920, 1080));
  // The same names are now accepted, which shows that the refusals above were about the contents.
  // Results are compared in canonical form because the temporary folder may itself be reached
  // through a symbolic link.
  EXPECT_EQ(store.resolvePagePath("user/current.vrm"), std::filesystem::canonical(user / "current.vrm"));
  EXPECT_EQ(store.resolvePagePath("user/background.png"), std::filesystem::canonical(user / "background.png"));
}

TEST_F(StoreFixture, ClearingTheModelResetsTheKeysEvenWithNothingInstalled) {
  VRMAssetStore store(defaults, user, webVRM);
  // Clearing is allowed on an untouched folder: no file exists, the folder itself does not either,
  // and the call must still write the keys.
  store.clearUserVRM();
  EXPECT_EQ(defaults.boolean(VRMAssetStore::kHasUserModelKey), false);
  writeFile(sources / "m.vrm", fixture::model("m"));
  writeFile(sources / "n.vrm", fixture::model("n"));
  ASSERT_TRUE(store.installUserVRM(sources / "m.vrm").ok());
  // The second install is there to leave a kept predecessor behind, so that clearing has both
  // files and both records to remove.
  ASSERT_TRUE(store.installUserVRM(sources / "n.vrm").ok());
  store.clearUserVRM();
  EXPECT_FALSE(std::filesystem::exists(user / "previous.vrm"));
  EXPECT_FALSE(defaults.contains(VRMAssetStore::kPreviousModelKey));
  EXPECT_FALSE(std::filesystem::exists(user / "current.vrm"));
  EXPECT_FALSE(defaults.contains(VRMAssetStore::kDisplayNameKey));
  EXPECT_FALSE(defaults.contains(VRMAssetStore::kBookmarkKey));
  EXPECT_EQ(store.displayName(), "sample.vrm");
}

TEST_F(StoreFixture, SchemePathsResolveInsideTheirFolderOnly) {
  VRMAssetStore store(defaults, user, webVRM);
  writeFile(webVRM / "models" / "sample.vrm", "sample");
  // A sibling whose name begins with that of the web folder. A comparison of path text alone would
  // take "WebVRMx" for a place inside "WebVRM".
  writeFile(dir / "WebVRMx" / "x.vrm", "x");
  // A path of the right form with no file behind it gives nothing.
  EXPECT_EQ(store.resolveSchemePath("user/current.vrm"), std::nullopt);
  writeFile(user / "current.vrm", "user");
  EXPECT_EQ(store.resolveSchemePath("user/current.vrm"), std::filesystem::canonical(user / "current.vrm"));
  EXPECT_EQ(store.resolveSchemePath("models/sample.vrm"), std::filesystem::canonical(webVRM / "models" / "sample.vrm"));
  // Several of these lead to real files, so it is the boundary that is tested and not the absence
  // of a file: "user/../../WebVRM/models/sample.vrm" ends at the sample, but through the user
  // prefix. In "user//etc/passwd" the rest after the prefix is an absolute path, which would
  // replace the folder it is joined to.
  for (const char* path : {"user/../prefs.json", "user/../../WebVRM/models/sample.vrm", "../WebVRMx/x.vrm",
                           "models/../../WebVRMx/x.vrm", "user//etc/passwd", "/etc/passwd"}) {
    EXPECT_EQ(store.resolveSchemePath(path), std::nullopt) << path;
  }
}

TEST_F(StoreFixture, BackgroundStateTable) {
  // The keys and the file must agree for an image to count. With no extension stored, "png" is
  // assumed, and with no name stored, the file's own name is shown. When the keys say "jpg" and
  // only a PNG is there, there is no background, no name and no path.
  struct Case { bool flag; const char* extension; const char* file; const char* name; bool has; const char* display; const char* page; };
  const Case cases[] = {
      {true, nullptr, "background.png", nullptr, true, "background.png", "user/background.png"},
      {true, "jpg", "background.jpg", "Sky.JPEG", true, "Sky.JPEG", "user/background.jpg"},
      {true, "jpg", "background.png", "Sky.JPEG", false, "", nullptr},  // stale
      {false, nullptr, "background.png", "x.png", false, "", nullptr},
  };
  for (const Case& c : cases) {
    // Empties the folder so that the image of the row before cannot satisfy this one.
    std::filesystem::remove_all(user);
    writeFile(user / c.file, "img");
    defaults.setBool(BackgroundAssetStore::kHasImageKey, c.flag);
    if (c.extension) defaults.setString(BackgroundAssetStore::kExtensionKey, c.extension);
    else defaults.remove(BackgroundAssetStore::kExtensionKey);
    if (c.name) defaults.setString(BackgroundAssetStore::kDisplayNameKey, c.name);
    else defaults.remove(BackgroundAssetStore::kDisplayNameKey);
    const BackgroundAssetStore store(defaults, user);
    EXPECT_EQ(store.hasUserImage(), c.has) << c.file;
    EXPECT_EQ(store.displayName(), c.display) << c.file;
    // A null in the table stands for no path at all, which is different from an empty path.
    EXPECT_EQ(store.activeRelativePath(), c.page ? std::optional<std::string>(c.page) : std::nullopt) << c.file;
  }
}

TEST_F(StoreFixture, InstallingABackgroundReplacesTheOtherKind) {
  BackgroundAssetStore store(defaults, user);
  // Bytes after the end of a picture are accepted and are copied along, so they can mark a file
  // for the comparisons here and below.
  const std::string png = fixture::png(640, 480) + "png bytes";
  writeFile(sources / "Sky.JPEG", fixture::jpeg(800, 600) + "jpeg bytes");
  writeFile(sources / "grid.png", png);
  auto jpeg = store.installUserBackground(sources / "Sky.JPEG");
  ASSERT_TRUE(jpeg.ok());
  EXPECT_EQ(jpeg.value(), "Sky.JPEG");
  // "Sky.JPEG" is stored under the short lower-case extension, while its display name stays as it
  // was.
  EXPECT_EQ(folderNames(user), std::vector<std::string>{"background.jpg"});
  EXPECT_EQ(defaults.string(BackgroundAssetStore::kExtensionKey), "jpg");

  ASSERT_TRUE(store.installUserBackground(sources / "grid.png").ok());
  // The two kinds have different file names, so the new one does not overwrite the old: the store
  // has to remove it.
  EXPECT_EQ(folderNames(user), std::vector<std::string>{"background.png"});
  EXPECT_EQ(store.activeRelativePath(), "user/background.png");

  ASSERT_TRUE(store.installUserBackground(user / "background.png").ok()) << "the stored image itself";
  // Installing the stored image over itself must not lose it, although an install normally removes
  // or replaces what was there.
  EXPECT_EQ(readFile(user / "background.png"), png);

  // The extension decides first. One that is not supported and none at all are refused with the
  // same error, and the picture in place stays.
  for (const char* name : {"anim.gif", "noextension"}) {
    writeFile(sources / name, "x");
    auto refused = store.installUserBackground(sources / name);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), BackgroundAssetStoreError::unsupportedType);
  }
  EXPECT_EQ(folderNames(user), std::vector<std::string>{"background.png"});

  store.clearUserBackground();
  EXPECT_TRUE(folderNames(user).empty());
  EXPECT_FALSE(store.hasUserImage());
  store.clearUserBackground();  // nothing installed: silent
}

TEST_F(StoreFixture, AFailedBackgroundCopyKeepsTheOldImage) {
  const std::string old = fixture::png(64, 64) + "old image";
  writeFile(sources / "old.png", old);
  ASSERT_TRUE(BackgroundAssetStore(defaults, user).installUserBackground(sources / "old.png").ok());
  // The trailing bytes lie after a complete small picture, so the check accepts the file, and the
  // limit of 70000 bytes is then met while copying.
  writeFile(sources / "new.jpg", fixture::jpeg(64, 64) + std::string(200000, 'j'));
  BackgroundAssetStore store(defaults, user, fullDiskAfter(70000));
  auto result = store.installUserBackground(sources / "new.jpg");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), BackgroundAssetStoreError::installFailed);
  // The new picture would have had another file name, so this shows both that no "background.jpg"
  // appeared and that the PNG was not removed ahead of time.
  EXPECT_EQ(folderNames(user), std::vector<std::string>{"background.png"});
  EXPECT_EQ(readFile(user / "background.png"), old);
  EXPECT_EQ(store.activeRelativePath(), "user/background.png");
  EXPECT_EQ(store.displayName(), "old.png");
}

// The installed avatar and background are the user's alone, like every file kept for them, and so
// are the folders their installation created.
TEST_F(StoreFixture, InstalledFilesAndTheirFoldersAreTheUsersAlone) {
  // Keeps the permission bits and drops the file type. A path that cannot be examined gives 0,
  // which matches none of the expected modes.
  auto modeOf = [](const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
  };
  writeFile(sources / "m.vrm", fixture::model("m"));
  writeFile(sources / "b.png", fixture::png(16, 16));
  ASSERT_TRUE(VRMAssetStore(defaults, user, webVRM).installUserVRM(sources / "m.vrm").ok());
  ASSERT_TRUE(BackgroundAssetStore(defaults, user).installUserBackground(sources / "b.png").ok());
  EXPECT_EQ(modeOf(user), 0700u);
  // The parent did not exist before the install either, so its mode is also the work of the store.
  EXPECT_EQ(modeOf(user.parent_path()), 0700u);
  EXPECT_EQ(modeOf(user / "current.vrm"), 0600u);
  EXPECT_EQ(modeOf(user / "background.png"), 0600u);
}

namespace {

// What a kill does to an install: it stops between two steps and nothing after runs.
struct Killed {};

// Lets `allowed` steps through and stops the install at the next one; `taken` counts the steps.
asset_copy::StepGate killAfter(int allowed, std::shared_ptr<int> taken) {
  return [allowed, taken](asset_copy::InstallStep, const std::filesystem::path&) {
    // The step that is stopped is not counted. With 2 allowed, two steps pass, the third throws
    // and the count stays at 2; when the install needs no more than the allowance, nothing is
    // thrown.
    if (*taken == allowed) throw Killed{};
    ++*taken;
    return true;
  };
}

// Fails step number `failing` (from 0) as a full or broken disk would, and lets the others through.
asset_copy::StepGate failAt(int failing, std::shared_ptr<int> taken) {
  // The failing step is counted too, so after an install that reached it the count is greater than
  // its number. A count no greater than the number means that no step was failed, which is how the
  // loops below know when to end.
  return [failing, taken](asset_copy::InstallStep, const std::filesystem::path&) { return (*taken)++ != failing; };
}

// Picks names by the ".tmp-" mark anywhere in them, with whatever suffix follows.
std::vector<std::string> temporaries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const std::string& name : folderNames(folder)) {
    if (name.find(".tmp-") != std::string::npos) names.push_back(name);
  }
  return names;
}

// Adds a simulated restart and two checks of agreement between keys and files. The checks return
// nothing because the ASSERT macros leave the function they are in; the calling test then goes on.
struct RecoveryFixture : StoreFixture {
  // The settings and the folder as the next start finds them, after its recovery.
  std::unique_ptr<platform::DefaultsDomain> restart() {
    // A new domain on the same folder knows what reached the disk and nothing that was only in
    // memory, as a new process would. It is on the heap so the caller can keep it after the stores
    // used for the recovery are gone.
    auto next = std::make_unique<platform::DefaultsDomain>("prefs", dir.path());
    VRMAssetStore models(*next, user, webVRM);
    BackgroundAssetStore backgrounds(*next, user);
    // Both stores take part, since models and backgrounds share the one folder.
    recoverAvatarFiles(models, backgrounds);
    return next;
  }

  // The model's name and its file agree, and so do the kept model's; nothing half-done is left.
  void expectModelKeysNameTheirFiles(platform::DefaultsDomain& keys, const std::map<std::string, std::string>& contents,
                                     const std::string& when) {
    VRMAssetStore store(keys, user, webVRM);
    // Having no user model is accepted here, as an install over the sample may be stopped early. A
    // caller that expects a model to survive has to check that itself.
    if (store.hasUserModel()) {
      // Stops before the lookup below, which throws for a name that is not in the map.
      ASSERT_TRUE(contents.count(store.displayName())) << when << ": " << store.displayName();
      EXPECT_EQ(readFile(user / "current.vrm"), contents.at(store.displayName())) << when << ": shown as " << store.displayName();
    }
    // The record of a kept model is checked in the same way: the name in it selects the bytes that
    // "previous.vrm" must hold.
    if (const auto previous = keys.dictionary(VRMAssetStore::kPreviousModelKey)) {
      const std::string name = (*previous)["displayName"].get<std::string>();
      EXPECT_EQ(readFile(user / "previous.vrm"), contents.at(name)) << when << ": kept as " << name;
    }
    EXPECT_TRUE(temporaries(user).empty()) << when;
  }

  // The background's name and its file agree; after a start, it is the only image in the folder (an
  // old one whose removal failed may stay until then).
  void expectBackgroundKeysNameTheirFile(platform::DefaultsDomain& keys, const std::map<std::string, std::string>& contents,
                                         const std::string& when, bool afterStart = true) {
    BackgroundAssetStore store(keys, user);
    // Stricter than the check for models: the tests that use it start with an installed
    // background, so having none is a loss.
    ASSERT_TRUE(store.hasUserImage()) << when << ": the background is lost";
    ASSERT_TRUE(contents.count(store.displayName())) << when << ": " << store.displayName();
    EXPECT_EQ(readFile(store.userImageFile()), contents.at(store.displayName())) << when << ": shown as " << store.displayName();
    std::vector<std::string> images;
    for (const std::string& name : folderNames(user)) {
      // A search that may match only at position 0 is a test for the prefix. Temporary copies
      // begin with the same word and are left out.
      if (name.rfind("background.", 0) == 0 && name.find(".tmp-") == std::string::npos) images.push_back(name);
    }
    // After a start the list must hold exactly the image that the keys name. Within a session it
    // is enough that this image is among those present.
    if (afterStart) EXPECT_EQ(images, std::vector<std::string>{store.userImageFile().filename().string()}) << when;
    else EXPECT_NE(std::find(images.begin(), images.end(), store.userImageFile().filename().string()), images.end()) << when;
  }
};

}  // namespace

// A kill after the keys named the new model but before it replaced "current.vrm" left the old model
// shown under the new name for good: the next start then dropped the record that could have told.
TEST_F(RecoveryFixture, AModelInstallStoppedAtAnyStepLeavesKeysThatNameTheFile) {
  // The contents differ, so bytes on disk show which model they came from, and a name in the keys
  // can be checked against them.
  const std::map<std::string, std::string> contents{
      {"a.vrm", fixture::model("a")}, {"b.vrm", fixture::model("b")}, {"c.vrm", fixture::model("c")}};
  for (const auto& [name, bytes] : contents) writeFile(sources / name, bytes);
  // The three starting points differ in what has to be kept: nothing, a shown model without a
  // predecessor, and a model whose predecessor is still there and must give way.
  struct Scenario { const char* what; std::vector<std::string> before; bool shown; };
  const Scenario scenarios[] = {
      {"over the sample", {}, false},
      {"over a model the page showed", {"a.vrm"}, true},
      {"over a model that still keeps the one it replaced", {"a.vrm", "b.vrm"}, false},
  };
  for (const Scenario& scenario : scenarios) {
    // The stop moves one step later in each round until an install runs to its end. No number of
    // steps is written down, so a step added to the install is covered without a change here.
    for (int allowed = 0;; ++allowed) {
      std::filesystem::remove_all(user);
      std::filesystem::remove(defaults.filePath());
      // The settings file is already gone, so reading it again empties the keys in memory. Without
      // this the round before would still be known.
      defaults.reload();
      for (const std::string& name : scenario.before) ASSERT_TRUE(VRMAssetStore(defaults, user, webVRM).installUserVRM(sources / name).ok());
      // Makes the store drop the kept model, which sets this scenario apart from the last one.
      if (scenario.shown) VRMAssetStore(defaults, user, webVRM).userVRMShown();
      const std::string when = std::string(scenario.what) + ", stopped after " + std::to_string(allowed) + " steps";

      auto taken = std::make_shared<int>(0);
      // The gate belongs to this store alone: the installs that prepared the folder ran without it
      // and took nothing from the allowance.
      VRMAssetStore store(defaults, user, webVRM, asset_copy::systemWriter(), killAfter(allowed, taken));
      bool finished = false;
      try {
        finished = store.installUserVRM(sources / "c.vrm").ok();
      } catch (const Killed&) {
      }
      // Runs after finished installs as well as stopped ones, so the recovery must also leave a
      // complete install alone.
      auto next = restart();
      expectModelKeysNameTheirFiles(*next, contents, when);
      VRMAssetStore after(*next, user, webVRM);
      // Over the sample, ending without a model is a fair result of an early stop. Where a model
      // was installed before, one must remain, be it the old or the new.
      EXPECT_TRUE(scenario.before.empty() || after.hasUserModel()) << when << ": the model is lost";
      // The record of an install in progress must be settled by the recovery, or a later start
      // would act on it again.
      EXPECT_FALSE(next->contains(VRMAssetStore::kPendingInstallKey)) << when;
      // What the page would fall back to is what the keys say it is.
      const VRMAssetStore::Fallback fallback = after.fallBackFromUserVRM();
      if (fallback.restoredPrevious) {
        EXPECT_EQ(readFile(user / "current.vrm"), contents.at(fallback.displayName)) << when;
      }
      if (finished) {
        EXPECT_EQ(*taken, allowed) << "the last run took every step";
        break;
      }
    }
  }
}

TEST_F(RecoveryFixture, AFallbackStoppedAtAnyStepLeavesKeysThatNameTheFile) {
  const std::map<std::string, std::string> contents{{"a.vrm", fixture::model("a")}, {"b.vrm", fixture::model("b")}};
  for (const auto& [name, bytes] : contents) writeFile(sources / name, bytes);
  for (int allowed = 0;; ++allowed) {
    std::filesystem::remove_all(user);
    std::filesystem::remove(defaults.filePath());
    defaults.reload();
    // Two installs without a word from the page leave "a.vrm" as the model to fall back to; with
    // one there would be nothing to restore and the loop would not end.
    for (const char* name : {"a.vrm", "b.vrm"}) ASSERT_TRUE(VRMAssetStore(defaults, user, webVRM).installUserVRM(sources / name).ok());
    auto taken = std::make_shared<int>(0);
    VRMAssetStore store(defaults, user, webVRM, asset_copy::systemWriter(), killAfter(allowed, taken));
    bool finished = false;
    try {
      // The result is true only when the fallback got through all its steps, so it also serves as
      // the sign to end the loop.
      finished = store.fallBackFromUserVRM().restoredPrevious;
    } catch (const Killed&) {
    }
    auto next = restart();
    expectModelKeysNameTheirFiles(*next, contents, "stopped after " + std::to_string(allowed) + " steps");
    if (finished) break;
  }
}

// Each step failing, as a full disk fails it: the install says so and the model stays, or it says it
// succeeded and the new model is there under its name, in this session and at the next start.
TEST_F(RecoveryFixture, AModelInstallWhoseStepFailsSaysSoAndKeepsTheModel) {
  const std::map<std::string, std::string> contents{{"a.vrm", fixture::model("a")}, {"b.vrm", fixture::model("b")}};
  for (const auto& [name, bytes] : contents) writeFile(sources / name, bytes);
  for (int failing = 0;; ++failing) {
    std::filesystem::remove_all(user);
    std::filesystem::remove(defaults.filePath());
    defaults.reload();
    // Installed without the gate, so the count and the failing number refer to the second install
    // alone.
    ASSERT_TRUE(VRMAssetStore(defaults, user, webVRM).installUserVRM(sources / "a.vrm").ok());
    auto taken = std::make_shared<int>(0);
    VRMAssetStore store(defaults, user, webVRM, asset_copy::systemWriter(), failAt(failing, taken));
    const auto result = store.installUserVRM(sources / "b.vrm");
    const std::string when = "step " + std::to_string(failing) + " failing";
    EXPECT_TRUE(store.hasUserModel()) << when;
    // The result and the name shown must tell the same story: success with the new name or an
    // error with the old one.
    EXPECT_EQ(store.displayName(), result.ok() ? "b.vrm" : "a.vrm") << when;
    if (!result.ok()) {
      EXPECT_FALSE(errorDescription(result.error()).empty()) << when;
    }
    // Checked before the restart, because the recovery could otherwise repair a disagreement that
    // the running session would have shown.
    expectModelKeysNameTheirFiles(defaults, contents, when + ", in this session");
    auto next = restart();
    expectModelKeysNameTheirFiles(*next, contents, when + ", at the next start");
    // If an install takes 5 steps, the numbers 0 to 4 each fail one of them and the count ends
    // above the number. At 5 nothing fails, the count is 5 and the loop ends with a normal install
    // checked as well.
    if (failing >= *taken) break;
  }
}

// The old image was deleted before any key was written and the keys were written one by one with
// their results ignored: a kill or a full disk left the keys naming a file that was gone.
TEST_F(RecoveryFixture, ABackgroundInstallStoppedAtAnyStepKeepsABackgroundTheKeysName) {
  const std::map<std::string, std::string> contents{{"old.png", fixture::png(64, 64) + "old"},
                                                    {"new.png", fixture::png(96, 96) + "new png"},
                                                    {"new.jpg", fixture::jpeg(96, 96) + "new jpg"}};
  for (const auto& [name, bytes] : contents) writeFile(sources / name, bytes);
  // A PNG takes over the file name of the old image, while a JPEG gets a second name, so for a
  // time both images can be in the folder. The two ways need their own order of steps and are
  // stopped separately.
  for (const char* replacement : {"new.png", "new.jpg"}) {
    for (int allowed = 0;; ++allowed) {
      std::filesystem::remove_all(user);
      std::filesystem::remove(defaults.filePath());
      defaults.reload();
      ASSERT_TRUE(BackgroundAssetStore(defaults, user).installUserBackground(sources / "old.png").ok());
      const std::string when = std::string(replacement) + ", stopped after " + std::to_string(allowed) + " steps";
      auto taken = std::make_shared<int>(0);
      BackgroundAssetStore store(defaults, user, asset_copy::systemWriter(), killAfter(allowed, taken));
      bool finished = false;
      try {
        finished = store.installUserBackground(sources / replacement).ok();
      } catch (const Killed&) {
      }
      auto next = restart();
      // Accepts the old or the new background but not a mixture, and wants the other image gone
      // after the start.
      expectBackgroundKeysNameTheirFile(*next, contents, when);
      EXPECT_TRUE(temporaries(user).empty()) << when;
      EXPECT_FALSE(next->contains(BackgroundAssetStore::kPendingInstallKey)) << when;
      // A run that finished was not stopped, so all the earlier stopping points have been tried.
      if (finished) break;
    }
  }
}

TEST_F(RecoveryFixture, ABackgroundInstallWhoseStepFailsSaysSoAndKeepsTheOldBackground) {
  const std::map<std::string, std::string> contents{{"old.png", fixture::png(64, 64) + "old"},
                                                    {"new.png", fixture::png(96, 96) + "new png"},
                                                    {"new.jpg", fixture::jpeg(96, 96) + "new jpg"}};
  for (const auto& [name, bytes] : contents) writeFile(sources / name, bytes);
  for (const char* replacement : {"new.png", "new.jpg"}) {
    for (int failing = 0;; ++failing) {
      std::filesystem::remove_all(user);
      std::filesystem::remove(defaults.filePath());
      defaults.reload();
      ASSERT_TRUE(BackgroundAssetStore(defaults, user).installUserBackground(sources / "old.png").ok());
      auto taken = std::make_shared<int>(0);
      BackgroundAssetStore store(defaults, user, asset_copy::systemWriter(), failAt(failing, taken));
      const auto result = store.installUserBackground(sources / replacement);
      const std::string when = std::string(replacement) + ", step " + std::to_string(failing) + " failing";
      // An install may report success even though a step failed, provided the new picture is then
      // shown under its own name.
      EXPECT_EQ(store.displayName(), result.ok() ? replacement : "old.png") << when;
      if (!result.ok()) {
      EXPECT_FALSE(errorDescription(result.error()).empty()) << when;
    }
      // The looser form is used because an old JPEG or PNG whose removal failed may still lie
      // beside the new image until the next start.
      expectBackgroundKeysNameTheirFile(defaults, contents, when + ", in this session", /*afterStart=*/false);
      auto next = restart();
      expectBackgroundKeysNameTheirFile(*next, contents, when + ", at the next start");
      if (failing >= *taken) break;
    }
  }
}

TEST_F(StoreFixture, ABackgroundInstallWhoseKeysCannotBeSavedSaysSoAndKeepsTheOldImage) {
  const std::string old = fixture::png(64, 64) + "old";
  writeFile(sources / "old.png", old);
  writeFile(sources / "new.png", fixture::png(96, 96) + "new");
  BackgroundAssetStore store(defaults, user);
  ASSERT_TRUE(store.installUserBackground(sources / "old.png").ok());
  // A folder in place of the settings file makes every write of it fail, as a full disk does.
  std::filesystem::remove(defaults.filePath());
  // Filled with a child so that it stays in the way even if an empty folder would be removed.
  std::filesystem::create_directories(defaults.filePath() / "in-the-way");
  const auto result = store.installUserBackground(sources / "new.png");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, BackgroundAssetStoreError::settingsNotSaved);
  L10n::setOverrideLocale("en");
  // Here the path is looked for in the text shown to the user, not just in the error's own field.
  EXPECT_NE(errorDescription(result.error()).find(defaults.filePath().string()), std::string::npos) << errorDescription(result.error());
  L10n::setOverrideLocale(std::nullopt);
  // Both pictures are PNGs and share one file name, so the old bytes must have been kept or put
  // back.
  EXPECT_EQ(readFile(user / "background.png"), old);
  EXPECT_EQ(folderNames(user), std::vector<std::string>{"background.png"});
  EXPECT_EQ(store.displayName(), "old.png");
}

// A copy killed before its install ended stayed on an immediate restart: the sweep removed only files
// older than a minute.
TEST_F(RecoveryFixture, TemporariesOfAStoppedInstallAreRemovedAtTheNextStartHoweverNew) {
  // The padding makes both copies large enough to be recognised as real files rather than empty
  // placeholders.
  writeFile(sources / "m.vrm", fixture::withImages(fixture::document("m"), {{fixture::png(64, 64) + std::string(100000, 'm'), ""}}));
  writeFile(sources / "b.png", fixture::png(64, 64) + std::string(100000, 'b'));
  // Stopped with the whole copy written, just before it is checked again.
  const auto stopAtTheCheck = [](asset_copy::InstallStep step, const std::filesystem::path&) {
    // Stops at a named step instead of a counted one, so the test keeps its meaning when steps are
    // added before it.
    if (step == asset_copy::InstallStep::checkCopy) throw Killed{};
    return true;
  };
  EXPECT_THROW(VRMAssetStore(defaults, user, webVRM, asset_copy::systemWriter(), stopAtTheCheck).installUserVRM(sources / "m.vrm"), Killed);
  EXPECT_THROW(BackgroundAssetStore(defaults, user, asset_copy::systemWriter(), stopAtTheCheck).installUserBackground(sources / "b.png"), Killed);
  // The exception passes through the stores without their removing the copies, which is what makes
  // it stand for a kill. Without this check the test could pass with nothing to sweep.
  ASSERT_EQ(temporaries(user).size(), 2u);
  writeFile(user / "previous.vrm.tmp-Ab12Cd", "a link being made");
  writeFile(user / "notes.txt", "the user's");
  // The sweep goes by the exact form of a temporary name: a suffix of six characters, as in the
  // file above, is removed, and a longer one is left.
  writeFile(user / "current.vrm.tmp-long-name", "not a name of ours");
  restart();
  // No model or background is listed either, since neither install got as far as putting its copy
  // in place.
  EXPECT_EQ(folderNames(user), (std::vector<std::string>{"current.vrm.tmp-long-name", "notes.txt"}));
}

// The background was checked by its name only: a valid 1.5 MB PNG of 20000² (1.6 GB decoded) was
// installed and the page decoded it unbounded.
TEST_F(StoreFixture, ABackgroundIsMeasuredBeforeItIsInstalled) {
  const std::string old = fixture::png(64, 64) + "old";
  writeFile(sources / "old.png", old);
  BackgroundAssetStore store(defaults, user);
  ASSERT_TRUE(store.installUserBackground(sources / "old.png").ok());
  const std::string settingsBefore = readFile(defaults.filePath());
  // The width and height are filled in for a picture that is too large; the other errors report 0
  // for both.
  struct Case { const char* name; std::string bytes; BackgroundAssetStoreError::Kind kind; int64_t width; int64_t height; };
  // The contents are judged, whatever the extension says: a WebP named ".png" is not accepted as a
  // picture. One side is enough to be too large, as 9000 × 100 shows. The cut PNG keeps 16 bytes,
  // which are the signature of 8, a length of 4 and a chunk type of 4, so it is known as a PNG but
  // ends just before its width.
  const Case cases[] = {
      {"huge.png", fixture::pngHeader(20000, 20000) + std::string(1000, 'p'), BackgroundAssetStoreError::tooLarge, 20000, 20000},
      {"wide.jpg", fixture::jpegHeader(9000, 100), BackgroundAssetStoreError::tooLarge, 9000, 100},
      {"webp.png", fixture::webpHeader(fixture::WebPKind::lossy, 64, 64), BackgroundAssetStoreError::notAPicture, 0, 0},
      {"gif.png", "GIF89a" + std::string(100, '\x01'), BackgroundAssetStoreError::notAPicture, 0, 0},
      {"model.jpeg", fixture::model(), BackgroundAssetStoreError::notAPicture, 0, 0},
      {"cut.png", fixture::pngHeader(64, 64).substr(0, 16), BackgroundAssetStoreError::undecodable, 0, 0},
      {"empty.jpg", "", BackgroundAssetStoreError::notAPicture, 0, 0},
  };
  for (const Case& c : cases) {
    writeFile(sources / c.name, c.bytes);
    const auto result = store.installUserBackground(sources / c.name);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().kind, c.kind) << c.name << ": " << logText(result.error());
    EXPECT_EQ(result.error().width, c.width) << c.name;
    EXPECT_EQ(result.error().height, c.height) << c.name;
    EXPECT_EQ(readFile(user / "background.png"), old) << c.name;
    EXPECT_EQ(folderNames(user), std::vector<std::string>{"background.png"}) << c.name;
    // No key was written even for a moment that lasted, as the file has the same text as before
    // the first refusal.
    EXPECT_EQ(readFile(defaults.filePath()), settingsBefore) << c.name;
  }
  // The message is of the kind a texture's is, in both languages.
  BackgroundAssetStoreError tooLarge(BackgroundAssetStoreError::tooLarge);
  tooLarge.width = 20000;
  tooLarge.height = 20000;
  for (const char* language : {"en", "ja"}) {
    L10n::setOverrideLocale(std::string(language));
    for (const auto kind : {BackgroundAssetStoreError::unreadable, BackgroundAssetStoreError::notAPicture,
                            BackgroundAssetStoreError::undecodable, BackgroundAssetStoreError::settingsNotSaved}) {
      // A message that still contains the beginning of its key has no translation in this
      // language.
      EXPECT_EQ(errorDescription(kind).find("avatar.background."), std::string::npos) << language;
    }
    // The message gives both the size of the picture and the largest size allowed, so the user
    // knows how far to reduce it.
    EXPECT_NE(errorDescription(tooLarge).find("20000 × 20000"), std::string::npos) << errorDescription(tooLarge);
    EXPECT_NE(errorDescription(tooLarge).find("8192 × 8192"), std::string::npos) << errorDescription(tooLarge);
  }
  L10n::setOverrideLocale(std::nullopt);
  // A complete picture and not just a header, since an accepted file must also decode. At exactly
  // 8192 on each side it shows that the limit is inclusive.
  writeFile(sources / "edge.png", fixture::png(8192, 8192));
  EXPECT_TRUE(store.installUserBackground(sources / "edge.png").ok()) << "the bound itself is taken";
}

// A pipe named like a model or a picture blocked the install in open() until a writer came.
TEST_F(StoreFixture, APipeOrADeviceIsRefusedWithoutWaitingAndChangesNothing) {
  writeFile(sources / "old.vrm", fixture::model("old"));
  writeFile(sources / "old.png", fixture::png(64, 64));
  VRMAssetStore models(defaults, user, webVRM);
  BackgroundAssetStore backgrounds(defaults, user);
  ASSERT_TRUE(models.installUserVRM(sources / "old.vrm").ok());
  ASSERT_TRUE(backgrounds.installUserBackground(sources / "old.png").ok());
  const std::string settingsBefore = readFile(defaults.filePath());
  // No process has the pipes open for writing, so a plain open for reading would wait without end.
  for (const char* name : {"pipe.vrm", "pipe.png"}) ASSERT_EQ(::mkfifo((sources / name).c_str(), 0600), 0);
  // Runs on another thread so that a blocked install shows up as a timeout here instead of hanging
  // the whole test run.
  auto installs = std::async(std::launch::async, [&] {
    return std::make_pair(models.installUserVRM(sources / "pipe.vrm"), backgrounds.installUserBackground(sources / "pipe.png"));
  });
  if (installs.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    for (const char* name : {"pipe.vrm", "pipe.png"}) {
      // Needed before the test can fail at all: the destructor of a future from std::async waits
      // for its task. Opening the pipe for writing releases a reader waiting in open(). The
      // non-blocking flag keeps this thread from waiting in turn, and with no reader the call
      // fails and there is nothing to close.
      const int writer = ::open((sources / name).c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    FAIL() << "an install waited for a writer to a pipe";
  }
  // Reached when the task is done, so taking the results does not wait.
  const auto [model, background] = installs.get();
  ASSERT_FALSE(model.ok());
  EXPECT_EQ(model.error(), VRMAssetStoreError::refused({VRMModelProblem::unreadable}));
  ASSERT_FALSE(background.ok());
  EXPECT_EQ(background.error(), BackgroundAssetStoreError::unreadable);
  // A device that never ends: reading it through to find its size or contents would not return.
  // The check is called without a store and needs no folder.
  EXPECT_EQ(BackgroundAssetStore::checkImage("/dev/zero").error(), BackgroundAssetStoreError::unreadable);
  EXPECT_EQ(folderNames(user), (std::vector<std::string>{"background.png", "current.vrm"}));
  EXPECT_EQ(readFile(defaults.filePath()), settingsBefore);
}

// A PNG cut short was installed, its header being whole: the page then decoded what there was of it
// again and again (its web process grew to 618 MB, the stage fell to 15 frames per second).
TEST_F(StoreFixture, ABackgroundIsRefusedUnlessItDecodesWhole) {
  using Kind = BackgroundAssetStoreError::Kind;
  const std::string whole = fixture::png(640, 480);
  // The closing chunk of a PNG has no data, so it is 12 bytes: 4 for the length, 4 for the type
  // and 4 for the checksum. This is the offset where it begins.
  const std::size_t iend = whole.size() - 12;
  std::string badChecksum = whole;
  badChecksum[iend - 1] ^= 0x01;  // the last byte of the image data's CRC
  std::string unknownFilter = fixture::blackRows(64, 64, false);
  // A row of 64 one-bit pixels is 8 bytes, plus 1 in front for its filter, so rows start at 0, 9,
  // 18 and 27. PNG defines the filters 0 to 4, which makes 5 unknown.
  unknownFilter[9 * 3] = '\x05';  // the fourth row's filter
  const std::string jpeg = fixture::jpeg(800, 600);
  // No refusal means that the picture must be accepted.
  struct Case { const char* name; std::string bytes; std::optional<Kind> refusal; };
  // Data that stops early is incomplete; data that is all there but contradicts itself is
  // undecodable. With 32 or 65 rows for a height of 64 the count is wrong although the checksums
  // hold. A chunk type beginning with a capital is critical in PNG, so a decoder may not skip an
  // unknown one. A JPEG closes with a marker of 2 bytes, so losing those 2 is already a cut. Bytes
  // after the proper end do no harm.
  const Case cases[] = {
      {"whole.png", whole, std::nullopt},
      {"three-chunks.png", fixture::png(640, 480, 3), std::nullopt},
      {"interlaced.png", fixture::png(333, 77, 2, true), std::nullopt},
      {"after-iend.png", whole + "bytes no decoder reads", std::nullopt},
      {"whole.jpg", jpeg, std::nullopt},
      {"odd-size.jpg", fixture::jpeg(1, 13), std::nullopt},
      {"cut-in-its-data.png", whole.substr(0, whole.size() / 2), Kind::incomplete},
      {"cut-before-iend.png", whole.substr(0, iend), Kind::incomplete},
      {"cut-in-iend.png", whole.substr(0, whole.size() - 2), Kind::incomplete},
      {"bad-checksum.png", badChecksum, Kind::undecodable},
      {"rows-missing.png", fixture::png(64, 64, 1, false, fixture::blackRows(64, 32, false)), Kind::undecodable},
      {"rows-too-many.png", fixture::png(64, 64, 1, false, fixture::blackRows(64, 65, false)), Kind::undecodable},
      {"interlaced-as-plain.png", fixture::png(333, 77, 1, true, fixture::blackRows(333, 77, false)), Kind::undecodable},
      {"unknown-filter.png", fixture::png(64, 64, 1, false, unknownFilter), Kind::undecodable},
      {"unknown-critical-chunk.png", whole.substr(0, iend) + fixture::pngChunk("ZZZZ", "x") + whole.substr(iend), Kind::undecodable},
      {"cut-before-eoi.jpg", jpeg.substr(0, jpeg.size() - 2), Kind::incomplete},
      {"cut-in-its-scan.jpg", jpeg.substr(0, jpeg.size() - 1000), Kind::incomplete},
      {"no-scan.jpg", fixture::jpegHeader(800, 600), Kind::undecodable},
  };
  BackgroundAssetStore store(defaults, user);
  for (const Case& c : cases) {
    writeFile(sources / c.name, c.bytes);
    const auto result = store.installUserBackground(sources / c.name);
    // Accepted pictures replace one another in the store, so the table's order decides which of
    // them is there at the end.
    if (!c.refusal) {
      EXPECT_TRUE(result.ok()) << c.name << ": " << (result ? "" : logText(result.error()));
      continue;
    }
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().kind, *c.refusal) << c.name << ": " << logText(result.error());
  }
  // "odd-size.jpg" is the last row to be accepted, and the refused rows after it must not have
  // touched it. An accepted row added below it would change what is expected here.
  EXPECT_EQ(readFile(user / "background.jpg"), fixture::jpeg(1, 13)) << "the last picture taken stays";
  for (const char* language : {"en", "ja"}) {
    L10n::setOverrideLocale(std::string(language));
    EXPECT_EQ(errorDescription(Kind::incomplete).find("avatar.background."), std::string::npos) << language;
  }
  L10n::setOverrideLocale(std::nullopt);
  // One cut short found in place is not given to the page either.
  writeFile(user / "background.png", whole.substr(0, iend));
  // The keys name the JPEG at this point. The page asks by path, so the PNG beside it has to pass
  // the check on its own.
  EXPECT_EQ(VRMAssetStore(defaults, user, webVRM).resolvePagePath("user/background.png"), std::nullopt);
}

// With "preview.avatarBackgroundExtension" set to "webp", a 12000² background.webp put in the user
// folder was handed to the page unchecked (its web process grew to 2.2 GB, the output fell from 28
// to 15 frames per second). Whatever the keys name, the page gets only what the check passed.
TEST_F(StoreFixture, ThePageIsGivenNothingTheCheckDidNotPassWhateverTheKeysName) {
  // A WebP header with padding, written straight into the folder. The store does not install this
  // kind, so only the keys can name it.
  writeFile(user / "background.webp", fixture::webpHeader(fixture::WebPKind::extended, 12000, 12000) + std::string(4096, 'w'));
  writeFile(user / "notes.txt", "not the stage's");
  defaults.setBool(BackgroundAssetStore::kHasImageKey, true);
  defaults.setString(BackgroundAssetStore::kExtensionKey, "webp");
  BackgroundAssetStore backgrounds(defaults, user);
  // The flag is set and the named file exists, yet the extension is not one that the store
  // accepts, so the image does not count, and the path and the name follow suit.
  EXPECT_FALSE(backgrounds.hasUserImage());
  EXPECT_EQ(backgrounds.activeRelativePath(), std::nullopt);
  EXPECT_EQ(backgrounds.displayName(), "");
  // The recovery clears away surplus images and temporary copies, so it has to know which files
  // are not its own to remove.
  backgrounds.recoverAtStart();
  EXPECT_TRUE(std::filesystem::exists(user / "background.webp")) << "the file is left where it is, only not shown";
  const VRMAssetStore store(defaults, user, webVRM);
  for (const char* path : {"user/background.webp", "user/notes.txt", "user/background.PNG.webp"}) {
    // The text file exists as well, so being inside the user folder is not enough for a path to be
    // handed out.
    EXPECT_EQ(store.resolvePagePath(path), std::nullopt) << path;
  }

  // A background that passed is not read through again, until it changes: cut short, it is refused.
  const std::string whole = fixture::png(2000, 2000);
  writeFile(user / "background.png", whole);
  EXPECT_EQ(store.resolvePagePath("user/background.png"), std::filesystem::canonical(user / "background.png"));
  // The repeated call may be answered from what was remembered and must give the same path as the
  // full check did.
  EXPECT_EQ(store.resolvePagePath("user/background.png"), std::filesystem::canonical(user / "background.png"));
  // Takes off the 12 bytes of the closing chunk and 8 more before it. The name stays the same and
  // the size changes, so the remembered answer no longer applies and the file has to be read
  // again.
  writeFile(user / "background.png", whole.substr(0, whole.size() - 20));
  EXPECT_EQ(store.resolvePagePath("user/background.png"), std::nullopt);
}
