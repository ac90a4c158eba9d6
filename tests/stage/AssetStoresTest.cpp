#include "stage/AvatarAssetSelection.h"
#include "stage/BackgroundAssetStore.h"
#include "stage/VRMAssetStore.h"

#include "settings/L10n.h"
#include "support/TempDir.h"
#include "support/VRMFixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>

using namespace kanvel;
using kanvel::testing::TempDir;
namespace fixture = kanvel::testing::vrm_fixture;

namespace {

void writeFile(const std::filesystem::path& path, const std::string& contents) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> folderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A disk that fills up after `budget` bytes.
asset_copy::ChunkWriter fullDiskAfter(std::size_t budget) {
  auto left = std::make_shared<std::size_t>(budget);
  auto real = asset_copy::systemWriter();
  return [left, real](int fd, const char* bytes, std::size_t size) {
    if (size > *left) {
      real(fd, bytes, *left);
      *left = 0;
      errno = ENOSPC;
      return false;
    }
    *left -= size;
    return real(fd, bytes, size);
  };
}

struct StoreFixture : ::testing::Test {
  TempDir dir;
  platform::DefaultsDomain defaults{"prefs", dir.path()};
  std::filesystem::path user = dir / "data" / "WebVRMUser";
  std::filesystem::path webVRM = dir / "WebVRM";
  std::filesystem::path sources = dir / "sources";
};

}  // namespace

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
    std::filesystem::remove_all(user);
    if (c.file) writeFile(user / "current.vrm", "glTF");
    const AvatarAssetSelection selection(defaults, user, webVRM);
    EXPECT_EQ(selection.hasUserModel(), c.expectedHas);
    EXPECT_EQ(selection.modelDisplayName(), c.expectedName);
    EXPECT_EQ(VRMAssetStore(defaults, user, webVRM).activeRelativePath(), c.expectedHas ? "user/current.vrm" : "models/sample.vrm");
  }
}

TEST_F(StoreFixture, InstallingAModelCopiesItAndRecordsItsName) {
  VRMAssetStore store(defaults, user, webVRM);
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
  EXPECT_EQ(readFile(user / "previous.vrm"), fixture::model("first"));
  const auto bookmark = defaults.data(VRMAssetStore::kBookmarkKey).value_or(std::vector<uint8_t>{});
  EXPECT_EQ(std::string(bookmark.begin(), bookmark.end()), (sources / "second.vrm").string());

  // The installed file itself: the keys are renewed and the file stays.
  auto again = store.installUserVRM(user / "current.vrm");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(readFile(user / "current.vrm"), fixture::model("second", false));
  EXPECT_EQ(store.displayName(), "current.vrm");
}

TEST_F(StoreFixture, AModelThatIsNotAVRMFileTouchesNothing) {
  VRMAssetStore store(defaults, user, webVRM);
  for (const char* name : {"model.vrm.zip", "model", "model.glb"}) {
    writeFile(sources / name, "x");
    auto result = store.installUserVRM(sources / name);
    ASSERT_FALSE(result.ok()) << name;
    EXPECT_EQ(result.error(), VRMAssetStoreError::notAVRMfile);
  }
  EXPECT_FALSE(std::filesystem::exists(user));
  EXPECT_TRUE(defaults.keys().empty());
  L10n::setOverrideLocale("en");
  EXPECT_NE(errorDescription(VRMAssetStoreError::notAVRMfile), "vrm.drop.invalid");
  L10n::setOverrideLocale(std::nullopt);
}

TEST_F(StoreFixture, AFailedModelCopyKeepsTheOldModelAndKeys) {
  const std::string old = fixture::model("old");
  writeFile(sources / "old.vrm", old);
  ASSERT_TRUE(VRMAssetStore(defaults, user, webVRM).installUserVRM(sources / "old.vrm").ok());

  // A folder named like a model fails on its first read; a full disk fails half-way through.
  std::filesystem::create_directories(sources / "folder.vrm");
  writeFile(sources / "big.vrm",
            fixture::withImages(fixture::document("big"), {{fixture::pngHeader(64, 64) + std::string(300000, 'b'), "image/png"}}));
  struct Case { std::filesystem::path source; asset_copy::ChunkWriter writer; VRMAssetStoreError::Kind error; };
  const Case cases[] = {{sources / "folder.vrm", asset_copy::systemWriter(), VRMAssetStoreError::refusedModel},
                        {sources / "missing.vrm", asset_copy::systemWriter(), VRMAssetStoreError::refusedModel},
                        {sources / "big.vrm", fullDiskAfter(100000), VRMAssetStoreError::installFailed}};
  for (const Case& c : cases) {
    VRMAssetStore store(defaults, user, webVRM, c.writer);
    auto result = store.installUserVRM(c.source);
    ASSERT_FALSE(result.ok()) << c.source;
    EXPECT_EQ(result.error(), c.error) << c.source;
    EXPECT_EQ(readFile(user / "current.vrm"), old) << c.source;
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
  const std::string settingsBefore = readFile(defaults.filePath());

  const std::string withTexture = fixture::withImages(fixture::document("t"), {{fixture::pngHeader(64, 64) + std::string(4000, 'p'), "image/png"}});
  std::string cutInTheBinaryChunk = withTexture;
  cutInTheBinaryChunk.resize(withTexture.size() * 2 / 3);
  std::string cutInTheJSON = good;
  cutInTheJSON.resize(40);
  std::string jsonClaims2GB = good;
  fixture::putU32(jsonClaims2GB, 12, 0x80000000u);
  std::string binaryClaims2GB = withTexture;
  fixture::putU32(binaryClaims2GB, fixture::binChunkHeaderOffset(withTexture), 0x80000000u);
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
  for (const Case& c : cases) {
    writeFile(sources / c.name, c.bytes);
    const auto result = store.installUserVRM(sources / c.name);
    ASSERT_FALSE(result.ok()) << c.name;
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
  const auto keysBefore = defaults.keys();
  const std::string settingsBefore = readFile(defaults.filePath());
  // A folder in place of the settings file makes every write of it fail, as a full disk does.
  std::filesystem::remove(defaults.filePath());
  std::filesystem::create_directories(defaults.filePath() / "in-the-way");

  const auto result = store.installUserVRM(sources / "new.vrm");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, VRMAssetStoreError::settingsNotSaved);
  EXPECT_NE(result.error().reason.find(defaults.filePath().string()), std::string::npos) << result.error().reason;
  EXPECT_EQ(readFile(user / "current.vrm"), old);
  EXPECT_EQ(folderNames(user), std::vector<std::string>{"current.vrm"}) << "no copy, no temporary file left";
  EXPECT_EQ(store.displayName(), "old.vrm");
  EXPECT_EQ(defaults.keys(), keysBefore);

  std::filesystem::remove_all(defaults.filePath());
  writeFile(defaults.filePath(), settingsBefore);
  defaults.reload();
  EXPECT_EQ(store.displayName(), "old.vrm") << "the file on disk names the model that is there";
}

TEST_F(StoreFixture, AModelThePageCouldNotLoadGivesWayToTheOneItReplacedOrToTheSample) {
  const std::string first = fixture::model("first");
  writeFile(sources / "first.vrm", first);
  writeFile(sources / "second.vrm", fixture::model("second"));
  writeFile(sources / "third.vrm", fixture::model("third"));
  VRMAssetStore store(defaults, user, webVRM);
  ASSERT_TRUE(store.installUserVRM(sources / "first.vrm").ok());
  ASSERT_FALSE(defaults.contains(VRMAssetStore::kPreviousModelKey)) << "the sample is not kept as a file";
  ASSERT_TRUE(store.installUserVRM(sources / "second.vrm").ok());

  EXPECT_EQ(store.fallBackFromUserVRM(), (VRMAssetStore::Fallback{true, "first.vrm"}));
  EXPECT_EQ(readFile(user / "current.vrm"), first);
  EXPECT_TRUE(store.hasUserModel());
  const auto bookmark = defaults.data(VRMAssetStore::kBookmarkKey).value_or(std::vector<uint8_t>{});
  EXPECT_EQ(std::string(bookmark.begin(), bookmark.end()), (sources / "first.vrm").string());
  EXPECT_EQ(folderNames(user), std::vector<std::string>{"current.vrm"});
  EXPECT_FALSE(defaults.contains(VRMAssetStore::kPreviousModelKey));

  // Once the page has shown a model, nothing older is kept: a later failure shows the sample.
  ASSERT_TRUE(store.installUserVRM(sources / "third.vrm").ok());
  store.userVRMShown();
  EXPECT_EQ(folderNames(user), std::vector<std::string>{"current.vrm"});
  EXPECT_FALSE(defaults.contains(VRMAssetStore::kPreviousModelKey));
  EXPECT_EQ(store.fallBackFromUserVRM(), (VRMAssetStore::Fallback{false, "sample.vrm"}));
  EXPECT_FALSE(store.hasUserModel());
  EXPECT_EQ(store.activeRelativePath(), "models/sample.vrm");
  EXPECT_TRUE(std::filesystem::exists(user / "current.vrm")) << "the unloadable copy is kept, as a declined one is";
}

TEST_F(StoreFixture, ThePageIsGivenOnlyUserModelsTheCheckAccepts) {
  VRMAssetStore store(defaults, user, webVRM);
  writeFile(user / "current.vrm", fixture::deeplyNested(100000));
  writeFile(user / "background.png", "not checked: the page decodes pictures itself");
  EXPECT_EQ(store.resolvePagePath("user/current.vrm"), std::nullopt);
  EXPECT_NE(store.resolveSchemePath("user/current.vrm"), std::nullopt) << "the consent hash still finds it";
  EXPECT_NE(store.resolvePagePath("user/background.png"), std::nullopt);
  writeFile(user / "current.vrm", fixture::model());
  EXPECT_EQ(store.resolvePagePath("user/current.vrm"), std::filesystem::canonical(user / "current.vrm"));
}

TEST_F(StoreFixture, ClearingTheModelResetsTheKeysEvenWithNothingInstalled) {
  VRMAssetStore store(defaults, user, webVRM);
  store.clearUserVRM();
  EXPECT_EQ(defaults.boolean(VRMAssetStore::kHasUserModelKey), false);
  writeFile(sources / "m.vrm", fixture::model("m"));
  writeFile(sources / "n.vrm", fixture::model("n"));
  ASSERT_TRUE(store.installUserVRM(sources / "m.vrm").ok());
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
  writeFile(dir / "WebVRMx" / "x.vrm", "x");
  EXPECT_EQ(store.resolveSchemePath("user/current.vrm"), std::nullopt);
  writeFile(user / "current.vrm", "user");
  EXPECT_EQ(store.resolveSchemePath("user/current.vrm"), std::filesystem::canonical(user / "current.vrm"));
  EXPECT_EQ(store.resolveSchemePath("models/sample.vrm"), std::filesystem::canonical(webVRM / "models" / "sample.vrm"));
  for (const char* path : {"user/../prefs.json", "user/../../WebVRM/models/sample.vrm", "../WebVRMx/x.vrm",
                           "models/../../WebVRMx/x.vrm", "user//etc/passwd", "/etc/passwd"}) {
    EXPECT_EQ(store.resolveSchemePath(path), std::nullopt) << path;
  }
}

TEST_F(StoreFixture, BackgroundStateTable) {
  struct Case { bool flag; const char* extension; const char* file; const char* name; bool has; const char* display; const char* page; };
  const Case cases[] = {
      {true, nullptr, "background.png", nullptr, true, "background.png", "user/background.png"},
      {true, "jpg", "background.jpg", "Sky.JPEG", true, "Sky.JPEG", "user/background.jpg"},
      {true, "jpg", "background.png", "Sky.JPEG", false, "", nullptr},  // stale
      {false, nullptr, "background.png", "x.png", false, "", nullptr},
  };
  for (const Case& c : cases) {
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
    EXPECT_EQ(store.activeRelativePath(), c.page ? std::optional<std::string>(c.page) : std::nullopt) << c.file;
  }
}

TEST_F(StoreFixture, InstallingABackgroundReplacesTheOtherKind) {
  BackgroundAssetStore store(defaults, user);
  writeFile(sources / "Sky.JPEG", "jpeg bytes");
  writeFile(sources / "grid.png", "png bytes");
  auto jpeg = store.installUserBackground(sources / "Sky.JPEG");
  ASSERT_TRUE(jpeg.ok());
  EXPECT_EQ(jpeg.value(), "Sky.JPEG");
  EXPECT_EQ(folderNames(user), std::vector<std::string>{"background.jpg"});
  EXPECT_EQ(defaults.string(BackgroundAssetStore::kExtensionKey), "jpg");

  ASSERT_TRUE(store.installUserBackground(sources / "grid.png").ok());
  EXPECT_EQ(folderNames(user), std::vector<std::string>{"background.png"});
  EXPECT_EQ(store.activeRelativePath(), "user/background.png");

  ASSERT_TRUE(store.installUserBackground(user / "background.png").ok()) << "the stored image itself";
  EXPECT_EQ(readFile(user / "background.png"), "png bytes");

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
  writeFile(sources / "old.png", "old image");
  ASSERT_TRUE(BackgroundAssetStore(defaults, user).installUserBackground(sources / "old.png").ok());
  writeFile(sources / "new.jpg", std::string(200000, 'j'));
  BackgroundAssetStore store(defaults, user, fullDiskAfter(70000));
  auto result = store.installUserBackground(sources / "new.jpg");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), BackgroundAssetStoreError::installFailed);
  EXPECT_EQ(folderNames(user), std::vector<std::string>{"background.png"});
  EXPECT_EQ(readFile(user / "background.png"), "old image");
  EXPECT_EQ(store.activeRelativePath(), "user/background.png");
  EXPECT_EQ(store.displayName(), "old.png");
}

// The installed avatar and background are the user's alone, like every file kept for them, and so
// are the folders their installation created.
TEST_F(StoreFixture, InstalledFilesAndTheirFoldersAreTheUsersAlone) {
  auto modeOf = [](const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
  };
  writeFile(sources / "m.vrm", fixture::model("m"));
  writeFile(sources / "b.png", "png");
  ASSERT_TRUE(VRMAssetStore(defaults, user, webVRM).installUserVRM(sources / "m.vrm").ok());
  ASSERT_TRUE(BackgroundAssetStore(defaults, user).installUserBackground(sources / "b.png").ok());
  EXPECT_EQ(modeOf(user), 0700u);
  EXPECT_EQ(modeOf(user.parent_path()), 0700u);
  EXPECT_EQ(modeOf(user / "current.vrm"), 0600u);
  EXPECT_EQ(modeOf(user / "background.png"), 0600u);
}
