/*
 * Checks the life of the temporary files behind atomic writes: which names count as temporary,
 * which leftovers a cleanup removes, and which permissions a finished write leaves. A leftover
 * goes only if its name fits and it was last written before a cutoff, so the tests set file times
 * back by hand. Most of them work in temporary folders; the one for the application's own folders
 * writes under XDG_CONFIG_HOME and XDG_DATA_HOME, where the cleanup looks without being given a
 * path.
 */
#include "platform/files/AtomicFile.h"
#include "support/TestFiles.h"
#include "support/TempDir.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using kanvel::testing::TempDir;

namespace {

using kanvel::testing::writeFile;

}  // namespace

// A name fits when something stands before `.tmp-` and exactly six letters or digits follow to the
// end. `abc-12` has six characters too, but the hyphen rules it out.
TEST(AtomicFile, TemporaryFileNames) {
  struct Case {
    const char* name;
    bool temporary;
  };
  const Case cases[] = {
      {"com.tessaforge.kanvel.json.tmp-a1B2c3", true},
      {"default.json.tmp-XXXXXX", true},
      {"x.tmp-000000", true},
      {".tmp-abcdef", false},             // nothing before the suffix
      {"a.json.tmp-abc12", false},        // five characters
      {"a.json.tmp-abc1234", false},      // seven
      {"a.json.tmp-abc-12", false},
      {"a.json.tmp-abc.12", false},
      {"a.json", false},
      {"notes.tmp", false},
      {"a.json.corrupt-20250101-120000", false},
  };
  for (const Case& c : cases) EXPECT_EQ(kanvel::files::isTemporaryFileName(c.name), c.temporary) << c.name;
}

TEST(AtomicFile, StaleTemporaryFilesOfOurOwnAreRemovedAndNothingElse) {
  TempDir dir;
  TempDir outside;
  const fs::path root = dir / "kanvel";
  const auto now = fs::file_time_type::clock::now();
  // The old files, two hours back, fall before this cutoff of one minute ago; a file written
  // during the test falls after it and counts as still in use.
  const auto staleBefore = now - std::chrono::minutes(1);
  const auto old = now - std::chrono::hours(2);

  // One file directly in the root, one a folder down and one two folders down, so the cleanup has
  // to descend.
  const fs::path stale[] = {root / "com.tessaforge.kanvel.json.tmp-Ab12Cd", root / "expression-mappings" / "default.json.tmp-zz99zz",
                            root / "a" / "b" / "c.json.tmp-000000"};
  // These are made just as old as the stale ones, so only their names can save them;
  // `notes.tmp-abc` has three characters after the dash.
  const fs::path kept[] = {root / "com.tessaforge.kanvel.json", root / "notes.tmp-abc",
                           root / "com.tessaforge.kanvel.json.corrupt-20250101-120000"};
  const fs::path fresh = root / "com.tessaforge.kanvel.json.tmp-Fresh1";  // a write under way elsewhere
  for (const auto& path : stale) writeFile(path, "partial");
  for (const auto& path : kept) writeFile(path, "kept");
  writeFile(fresh, "partial");
  // Set after the writing, which would otherwise move the time back to now.
  for (const auto& path : stale) fs::last_write_time(path, old);
  for (const auto& path : kept) fs::last_write_time(path, old);

  // Never through a link: a linked folder and a linked file elsewhere stay as they are.
  const fs::path foreign = outside / "theirs.json.tmp-AAAAAA";
  writeFile(foreign, "theirs");
  // Old and with a fitting name, so it would be removed if the cleanup followed the linked folder
  // to it.
  fs::last_write_time(foreign, old);
  fs::create_directory_symlink(outside.path(), root / "linked");
  fs::create_symlink(foreign, root / "link.json.tmp-BBBBBB");
  fs::create_directories(root / "folder.tmp-CCCCCC");

  // One for each path in `stale`; following `linked` would add a fourth.
  EXPECT_EQ(kanvel::files::removeStaleTemporaryFiles(root, staleBefore), 3);
  for (const auto& path : stale) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(foreign));
  EXPECT_TRUE(fs::is_symlink(root / "link.json.tmp-BBBBBB"));
  EXPECT_TRUE(fs::is_directory(root / "folder.tmp-CCCCCC"));
}

TEST(AtomicFile, AMissingFolderHasNothingToRemove) {
  TempDir dir;
  EXPECT_EQ(kanvel::files::removeStaleTemporaryFiles(dir / "absent", fs::file_time_type::clock::now()), 0);
}

TEST(AtomicFile, TheOwnFoldersAreTheConfigurationAndDataFolders) {
  // The test's HOME and XDG folders are its own (set by the test runner).
  const fs::path config = fs::path(std::getenv("XDG_CONFIG_HOME")) / "kanvel" / "com.tessaforge.kanvel.json.tmp-Own001";
  const fs::path data = fs::path(std::getenv("XDG_DATA_HOME")) / "com.tessaforge.kanvel" / "avatars" / "user.vrm.tmp-Own002";
  for (const auto& path : {config, data}) {
    writeFile(path, "partial");
    // The call below takes no cutoff, so the files must be older than the one it uses itself; an
    // hour is enough.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  kanvel::files::removeOwnStaleTemporaryFiles();
  EXPECT_FALSE(fs::exists(config));
  EXPECT_FALSE(fs::exists(data));
}

// What the application keeps for the user is theirs alone from the moment it exists: the file and
// every folder the write had to create. A folder that was there already is left as it was.
TEST(AtomicFile, AWriteCreatesItsFileAndMissingFoldersForTheUserAlone) {
  TempDir dir;
  const fs::path existing = dir / "existing";
  fs::create_directories(existing);
  fs::permissions(existing, fs::perms(0755), fs::perm_options::replace);
  const fs::path file = existing / "kanvel" / "expression-mappings" / "default.json";
  ASSERT_TRUE(kanvel::files::writeAtomically(file, "{}").ok());
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask 07777 also covers the setuid, setgid and sticky bits, so none of those may be set
  // either.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  for (const fs::path& created : {existing / "kanvel", existing / "kanvel" / "expression-mappings"}) {
    ASSERT_EQ(::stat(created.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u) << created;
  }
  ASSERT_EQ(::stat(existing.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
}
