#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "packages/landmarka/MediaPipeHandLandmarker.h"
#include "packages/landmarka/MediaPipeLibrary.h"
#include "packages/landmarka/MediaPipePoseLandmarker.h"
#include "packages/landmarka/MediaPipeDoubleControl.h"

using kanvel::landmarka::LandmarkaError;
using kanvel::landmarka::MediaPipeLibrary;

namespace {

std::filesystem::path scratchFolder(const std::string& name) {
  auto folder = std::filesystem::temp_directory_path() / ("landmarka-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace

TEST(MediaPipeLibrary, FolderWithoutTheLibraryIsUnavailable) {
  const auto empty = scratchFolder("empty");
  const auto opened = MediaPipeLibrary::open({empty, empty / "MediaPipe"});
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().code, LandmarkaError::Code::libraryUnavailable);
  EXPECT_NE(opened.error().description().find(empty.string()), std::string::npos);
}

TEST(MediaPipeLibrary, TakesTheFirstFolderThatHoldsTheLibrary) {
  MediaPipeDoubleControl control;
  const auto empty = scratchFolder("first");
  const auto opened = MediaPipeLibrary::open({empty, MediaPipeDoubleControl::libraryFolder()});
  ASSERT_TRUE(opened.ok()) << opened.error().description();
  EXPECT_EQ((*opened)->path(), MediaPipeDoubleControl::libraryFolder() / MediaPipeLibrary::kFileName);
}

TEST(MediaPipeLibrary, RefusesALibraryOtherUsersCanReplace) {
  const auto folder = scratchFolder("writable");
  const auto copy = folder / MediaPipeLibrary::kFileName;
  std::filesystem::copy_file(MediaPipeDoubleControl::libraryPath(), copy);
  ::chmod(copy.c_str(), 0666);
  const auto opened = MediaPipeLibrary::open({folder});
  ASSERT_FALSE(opened.ok());
  EXPECT_NE(opened.error().text.find("writable by other users"), std::string::npos);
}

// Not only the file: every folder above it and every link on the way to it, so that a library in a
// folder others may write, or reached through one, is never loaded.
TEST(MediaPipeLibrary, RefusesALibraryReachedThroughAPlaceOthersCanChange) {
  const auto root = std::filesystem::canonical(scratchFolder("places"));
  auto install = [](const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const auto copy = folder / MediaPipeLibrary::kFileName;
    std::filesystem::copy_file(MediaPipeDoubleControl::libraryPath(), copy);
    ::chmod(copy.c_str(), 0755);
    return copy;
  };
  std::filesystem::create_directories(root / "open");
  ::chmod((root / "open").c_str(), 0777);
  const auto underOpen = install(root / "open" / "lib");
  const auto good = install(root / "good");
  std::filesystem::create_directories(root / "linked");
  std::filesystem::create_symlink(underOpen, root / "linked" / MediaPipeLibrary::kFileName);
  std::filesystem::create_directories(root / "open" / "to-good");
  std::filesystem::create_symlink(good, root / "open" / "to-good" / MediaPipeLibrary::kFileName);
  const auto theirs = install(root / "theirs");
  const bool asRoot = ::lchown(theirs.c_str(), 65534, 65534) == 0;

  struct Case { std::string label; std::filesystem::path folder; std::string reason; };
  std::vector<Case> cases = {
      {"a folder above is world-writable", underOpen.parent_path(), "writable by other users: " + (root / "open").string()},
      {"a link into a writable folder", root / "linked", "writable by other users: " + (root / "open").string()},
      {"a link in a writable folder", root / "open" / "to-good", "writable by other users: " + (root / "open").string()},
  };
  if (asRoot) cases.push_back({"another user's file", theirs.parent_path(), "owned by another user: " + theirs.string()});
  for (const auto& c : cases) {
    const auto opened = MediaPipeLibrary::open({c.folder});
    ASSERT_FALSE(opened.ok()) << c.label;
    EXPECT_NE(opened.error().text.find(c.reason), std::string::npos) << c.label << ": " << opened.error().text;
  }
  const auto trusted = MediaPipeLibrary::open({good.parent_path()});
  EXPECT_TRUE(trusted.ok()) << trusted.error().text;
  std::filesystem::remove_all(root);
}

TEST(MediaPipeLibrary, SearchesOnlyTheInstallationFolders) {
  const auto folders = MediaPipeLibrary::applicationSearchFolders();
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0].filename(), "kanvel");
  EXPECT_EQ(folders[0].parent_path().filename(), "lib");
  EXPECT_EQ(folders[1].filename(), "kanvel");
  EXPECT_EQ(folders[1].parent_path().filename(), "share");
  EXPECT_EQ(folders[2], folders[1] / "MediaPipe");
  for (const auto& folder : folders) {
    EXPECT_TRUE(folder.is_absolute()) << folder;
    EXPECT_NE(folder, std::filesystem::current_path());
  }
}

TEST(Patchwell, LandmarkersCarryTheBuildIdentifiers) {
  EXPECT_EQ(kanvel::landmarka::MediaPipeHandLandmarker::mediapipeTag, "v0.10.35");
  EXPECT_EQ(kanvel::landmarka::MediaPipePoseLandmarker::patchId, "metal-leak-macos-v0.10.35");
}
