#include "stage/AvatarAssetSelection.h"
#include "stage/BackgroundAssetStore.h"
#include "stage/VRMAssetStore.h"

#include "settings/L10n.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>

using namespace kanvel;
using kanvel::testing::TempDir;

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
  writeFile(sources / "First.VRM", "first");
  writeFile(sources / "second.vrm", "second");
  ASSERT_FALSE(std::filesystem::exists(user)) << "reading the location creates nothing";

  auto first = store.installUserVRM(sources / "First.VRM");
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value(), "First.VRM");
  auto second = store.installUserVRM(sources / "second.vrm");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value(), "second.vrm");
  EXPECT_EQ(readFile(user / "current.vrm"), "second");
  EXPECT_EQ(folderNames(user), std::vector<std::string>{"current.vrm"}) << "no temporary file left";
  const auto bookmark = defaults.data(VRMAssetStore::kBookmarkKey).value_or(std::vector<uint8_t>{});
  EXPECT_EQ(std::string(bookmark.begin(), bookmark.end()), (sources / "second.vrm").string());

  // The installed file itself: the keys are renewed and the file stays.
  auto again = store.installUserVRM(user / "current.vrm");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(readFile(user / "current.vrm"), "second");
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
  writeFile(sources / "old.vrm", "old model");
  ASSERT_TRUE(VRMAssetStore(defaults, user, webVRM).installUserVRM(sources / "old.vrm").ok());

  // A folder named like a model fails on its first read; a full disk fails half-way through.
  std::filesystem::create_directories(sources / "folder.vrm");
  writeFile(sources / "big.vrm", std::string(300000, 'b'));
  struct Case { std::filesystem::path source; asset_copy::ChunkWriter writer; };
  const Case cases[] = {{sources / "folder.vrm", asset_copy::systemWriter()},
                        {sources / "missing.vrm", asset_copy::systemWriter()},
                        {sources / "big.vrm", fullDiskAfter(100000)}};
  for (const Case& c : cases) {
    VRMAssetStore store(defaults, user, webVRM, c.writer);
    auto result = store.installUserVRM(c.source);
    ASSERT_FALSE(result.ok()) << c.source;
    EXPECT_EQ(result.error(), VRMAssetStoreError::installFailed);
    EXPECT_EQ(readFile(user / "current.vrm"), "old model") << c.source;
    EXPECT_EQ(folderNames(user), std::vector<std::string>{"current.vrm"}) << c.source;
    EXPECT_EQ(store.displayName(), "old.vrm");
    EXPECT_TRUE(store.hasUserModel());
  }
}

TEST_F(StoreFixture, ClearingTheModelResetsTheKeysEvenWithNothingInstalled) {
  VRMAssetStore store(defaults, user, webVRM);
  store.clearUserVRM();
  EXPECT_EQ(defaults.boolean(VRMAssetStore::kHasUserModelKey), false);
  writeFile(sources / "m.vrm", "m");
  ASSERT_TRUE(store.installUserVRM(sources / "m.vrm").ok());
  store.clearUserVRM();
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
  writeFile(sources / "m.vrm", "glTF");
  writeFile(sources / "b.png", "png");
  ASSERT_TRUE(VRMAssetStore(defaults, user, webVRM).installUserVRM(sources / "m.vrm").ok());
  ASSERT_TRUE(BackgroundAssetStore(defaults, user).installUserBackground(sources / "b.png").ok());
  EXPECT_EQ(modeOf(user), 0700u);
  EXPECT_EQ(modeOf(user.parent_path()), 0700u);
  EXPECT_EQ(modeOf(user / "current.vrm"), 0600u);
  EXPECT_EQ(modeOf(user / "background.png"), 0600u);
}
