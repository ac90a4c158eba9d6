#include "platform/files/AppPaths.h"
#include "platform/files/EarlierUserData.h"
#include "support/Resources.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using kanvel::files::EarlierDataMove;
using kanvel::testing::TempDir;

namespace {

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

}  // namespace

// Installed with the prefix ~/.local, share/kanvel holds the installation's resources and what an
// earlier version wrote for the user. Only the latter moves, each entry to its place, whole.
TEST(EarlierUserData, WhatAnEarlierVersionWroteMovesAndTheInstalledResourcesStay) {
  TempDir home;
  const fs::path earlier = home / "share/kanvel";
  const fs::path data = home / "share/com.tessaforge.kanvel";
  for (const char* installed : {"WebVRM/index.html", "strings/en/shell.json", "Licenses/notice.txt", "models/face.onnx"}) {
    write(earlier / installed, "installed");
  }
  write(earlier / "expression-mappings/default.json", "mapping");
  write(earlier / "kanvel-emotion-pattern.json", "pattern");
  write(earlier / "kanvel-emotion-pattern.json.corrupt-20250101-120000", "an unreadable one kept aside");
  write(earlier / "vts-mappings/model.json", "vts");
  write(earlier / "WebVRMUser/current.vrm", "avatar");
  write(earlier / "crash-reports/report.txt", "crash");
  write(earlier / "storage/salt", "web storage");
  write(earlier / "mediakeys/v1/keys", "media keys");

  const EarlierDataMove moved = kanvel::files::moveEarlierUserData(earlier, data);
  EXPECT_TRUE(moved.failed.empty());
  EXPECT_TRUE(moved.keptBoth.empty());
  EXPECT_EQ(moved.moved.size(), 8u);
  EXPECT_EQ(namesIn(earlier), (std::set<std::string>{"Licenses", "WebVRM", "models", "strings"}));
  EXPECT_EQ(read(earlier / "WebVRM/index.html"), "installed");
  EXPECT_EQ(read(data / "expression-mappings/default.json"), "mapping");
  EXPECT_EQ(read(data / "kanvel-emotion-pattern.json"), "pattern");
  EXPECT_EQ(read(data / "kanvel-emotion-pattern.json.corrupt-20250101-120000"), "an unreadable one kept aside");
  EXPECT_EQ(read(data / "vts-mappings/model.json"), "vts");
  EXPECT_EQ(read(data / "WebVRMUser/current.vrm"), "avatar");
  EXPECT_EQ(read(data / "crash-reports/report.txt"), "crash");
  EXPECT_EQ(read(data / "web-view/storage/salt"), "web storage");
  EXPECT_EQ(read(data / "web-view/mediakeys/v1/keys"), "media keys");

  // Once: the next start finds nothing to move.
  EXPECT_EQ(kanvel::files::moveEarlierUserData(earlier, data), EarlierDataMove{});
}

// Outside an installation the earlier folder held nothing else, and goes once it is empty.
TEST(EarlierUserData, AnEmptiedEarlierFolderIsRemoved) {
  TempDir home;
  write(home / "kanvel/expression-mappings/default.json", "mapping");
  kanvel::files::moveEarlierUserData(home / "kanvel", home / "data");
  EXPECT_FALSE(fs::exists(home / "kanvel"));
  EXPECT_EQ(read(home / "data/expression-mappings/default.json"), "mapping");
}

// An earlier version run again after the move writes the old folder anew: neither copy is lost, the
// earlier one moves in beside the current one.
TEST(EarlierUserData, DataInBothPlacesKeepsBoth) {
  TempDir home;
  write(home / "kanvel/kanvel-emotion-pattern.json", "earlier");
  write(home / "data/kanvel-emotion-pattern.json", "current");
  const EarlierDataMove moved = kanvel::files::moveEarlierUserData(home / "kanvel", home / "data");
  ASSERT_EQ(moved.keptBoth.size(), 1u);
  EXPECT_EQ(read(home / "data/kanvel-emotion-pattern.json"), "current");
  EXPECT_EQ(read(moved.keptBoth.front()), "earlier");
  EXPECT_EQ(fs::path(moved.keptBoth.front()).parent_path(), home / "data");
}

// A move that cannot be made (here the data folder's place is taken by a file) is reported with its
// reason and leaves everything where it was.
TEST(EarlierUserData, AFailedMoveIsReportedAndLosesNothing) {
  TempDir home;
  write(home / "kanvel/expression-mappings/default.json", "mapping");
  write(home / "data", "a file where the data folder should be");
  const EarlierDataMove moved = kanvel::files::moveEarlierUserData(home / "kanvel", home / "data");
  ASSERT_EQ(moved.failed.size(), 1u);
  EXPECT_EQ(moved.failed.front().from, home / "kanvel/expression-mappings");
  EXPECT_NE(moved.failed.front().reason.find("Not a directory"), std::string::npos) << moved.failed.front().reason;
  EXPECT_EQ(read(home / "kanvel/expression-mappings/default.json"), "mapping");
  EXPECT_EQ(read(home / "data"), "a file where the data folder should be");
}

// No name the move takes is one the installation ships: an installed file is never taken for data.
TEST(EarlierUserData, NoEntryIsAnInstalledResource) {
  const std::set<std::string> installed = namesIn(kanvel::testing::resourcePath(""));
  for (const auto& entry : kanvel::files::earlierDataEntries()) {
    EXPECT_EQ(installed.count(entry.name), 0u) << entry.name << " is shipped in the resources";
    for (const std::string& resource : installed) EXPECT_FALSE(resource.starts_with(entry.name + ".")) << resource;
  }
}

// With the prefix ~/.local, the resources folder is $XDG_DATA_HOME/kanvel: the user data folder and the
// web view's storage lie elsewhere, and neither holds the other.
TEST(EarlierUserData, TheDataFolderIsApartFromTheResourcesOfAHomeInstallation) {
  const fs::path share = fs::path(std::getenv("XDG_DATA_HOME"));
  const fs::path installedResources = share / "kanvel";
  EXPECT_EQ(kanvel::files::earlierDataDirectory(), installedResources);
  for (const fs::path& folder : {kanvel::files::dataDirectory(), kanvel::files::webViewDataDirectory()}) {
    const std::string text = folder.lexically_normal().string();
    EXPECT_FALSE(text.starts_with(installedResources.string() + "/")) << folder;
    EXPECT_FALSE((installedResources.string() + "/").starts_with(text + "/")) << folder;
    EXPECT_NE(folder, installedResources);
  }
  EXPECT_EQ(kanvel::files::dataDirectory(), share / "com.tessaforge.kanvel");
}
