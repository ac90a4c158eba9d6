// The rule for every library the application opens, on real folders, links and owners.
#include "platform/files/TrustedLibrary.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kanvel::files {
namespace {

namespace fs = std::filesystem;
using kanvel::testing::TempDir;

constexpr uid_t kNobody = 65534;

fs::path folder(const fs::path& path, unsigned mode) {
  fs::create_directories(path);
  ::chmod(path.c_str(), mode);
  return path;
}

fs::path library(const fs::path& path, unsigned mode = 0755) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "\x7f" "ELF";
  ::chmod(path.c_str(), mode);
  return path;
}

// Another user's file needs root to make; elsewhere those cases are left out.
bool giveToNobody(const fs::path& path) { return ::lchown(path.c_str(), kNobody, kNobody) == 0; }

TEST(TrustedLibrary, TheFileAndEveryFolderAndLinkOnTheWayMustBeClosedToOthers) {
  TempDir scratch;
  const fs::path root = fs::canonical(scratch.path());
  struct Case {
    std::string label;
    fs::path path;
    std::optional<LibraryRefusal> expected;
    fs::path offender;
  };
  std::vector<Case> cases;
  auto add = [&](std::string label, fs::path path, std::optional<LibraryRefusal> expected, fs::path offender = {}) {
    cases.push_back({std::move(label), std::move(path), expected, std::move(offender)});
  };

  add("trusted", library(root / "good/lib/libx.so"), std::nullopt);
  folder(root / "open", 0777);
  add("under a world-writable folder", library(root / "open/lib/libx.so"), LibraryRefusal::writableByOthers, root / "open");
  folder(root / "shared", 0775);
  add("in a group-writable folder", library(root / "shared/libx.so"), LibraryRefusal::writableByOthers, root / "shared");
  add("group-writable itself", library(root / "good/libg.so", 0775), LibraryRefusal::writableByOthers, root / "good/libg.so");
  // Others may add entries to a sticky folder but cannot replace ours.
  folder(root / "sticky", 01777);
  add("under a sticky shared folder", library(root / "sticky/mine/libx.so"), std::nullopt);

  // A link is judged by every place it leads through, and by the folder it sits in.
  fs::create_directories(root / "good/links");
  fs::create_symlink(root / "open/lib/libx.so", root / "good/links/into-open.so");
  add("a link into a writable folder", root / "good/links/into-open.so", LibraryRefusal::writableByOthers, root / "open");
  fs::create_symlink(root / "good/lib/libx.so", root / "open/to-good.so");
  add("a link in a writable folder", root / "open/to-good.so", LibraryRefusal::writableByOthers, root / "open");
  fs::create_symlink("../lib/libx.so", root / "good/links/relative.so");
  add("a relative link between trusted folders", root / "good/links/relative.so", std::nullopt);
  fs::create_directory_symlink(root / "open/lib", root / "good/lib-link");
  add("a folder link into a writable folder", root / "good/lib-link/libx.so", LibraryRefusal::writableByOthers, root / "open");

  if (giveToNobody(library(root / "good/theirs.so"))) {
    add("another user's file", root / "good/theirs.so", LibraryRefusal::untrustedOwner, root / "good/theirs.so");
    const fs::path theirs = folder(root / "theirs", 0755);
    library(theirs / "libx.so");
    giveToNobody(theirs);
    add("in another user's folder", theirs / "libx.so", LibraryRefusal::untrustedOwner, theirs);
    fs::create_symlink(root / "good/lib/libx.so", root / "sticky/their-link.so");
    giveToNobody(root / "sticky/their-link.so");
    add("another user's link in a sticky folder", root / "sticky/their-link.so", LibraryRefusal::untrustedOwner,
        root / "sticky/their-link.so");
  } else {
    std::cout << "not root: the cases of another user's files are left out" << std::endl;
  }
  add("a folder in place of the file", root / "good/lib", LibraryRefusal::notARegularFile, root / "good/lib");
  add("missing", root / "good/nothing.so", LibraryRefusal::missing, root / "good/nothing.so");

  for (const auto& c : cases) {
    const LibraryCheck check = checkLibraryFile(c.path);
    EXPECT_EQ(check.refusal, c.expected) << c.label << ": " << describe(check);
    if (c.expected) {
      EXPECT_EQ(check.offender, c.offender) << c.label;
      EXPECT_TRUE(check.realPath.empty()) << c.label;
    } else {
      EXPECT_EQ(check.realPath, fs::canonical(c.path)) << c.label;
    }
  }
}

TEST(TrustedLibrary, ATrustedOwnerOtherThanThisUserLeavesThisUsersFilesOut) {
  TempDir scratch;
  const fs::path file = library(scratch / "lib/libx.so");
  if (::geteuid() == 0) {
    // Root's files are trusted whoever else is: a file of another user stands in for ours.
    ASSERT_TRUE(giveToNobody(file));
    EXPECT_EQ(checkLibraryFile(file, 0).refusal, LibraryRefusal::untrustedOwner);
    EXPECT_TRUE(checkLibraryFile(file, kNobody).ok()) << describe(checkLibraryFile(file, kNobody));
  } else {
    EXPECT_EQ(checkLibraryFile(file, 0).refusal, LibraryRefusal::untrustedOwner);
  }
}

TEST(TrustedLibrary, AFolderOfModulesIsTrustedOnlyWithEveryModuleInIt) {
  TempDir scratch;
  const fs::path root = fs::canonical(scratch.path());
  struct Case {
    std::string label;
    unsigned folderMode;
    unsigned secondModuleMode;
    std::optional<LibraryRefusal> expected;
  };
  const Case cases[] = {
      {"closed", 0755, 0755, std::nullopt},
      {"a module others may write", 0755, 0666, LibraryRefusal::writableByOthers},
      // Sticky or not, a folder others may add modules to is read whole by the loader.
      {"a sticky shared folder", 01777, 0755, LibraryRefusal::writableByOthers},
  };
  for (const auto& c : cases) {
    const fs::path modules = root / c.label / "web-extensions";
    library(modules / "liba.so");
    library(modules / "libb.so", c.secondModuleMode);
    ::chmod(modules.c_str(), c.folderMode);
    const LibraryCheck check = checkLibraryFolder(modules);
    EXPECT_EQ(check.refusal, c.expected) << c.label << ": " << describe(check);
    if (!c.expected) {
      EXPECT_EQ(check.realPath, modules) << c.label;
    }
  }
  // A folder under an open one, reached through a link.
  const fs::path open = folder(root / "open", 0777);
  library(open / "web-extensions/liba.so");
  fs::create_directory_symlink(open / "web-extensions", root / "linked");
  EXPECT_EQ(checkLibraryFolder(root / "linked").offender, open);
}

TEST(TrustedLibrary, DescribesTheRefusalWithTheOffender) {
  TempDir scratch;
  const fs::path open = folder(scratch / "open", 0777);
  const LibraryCheck check = checkLibraryFile(library(open / "libx.so"));
  EXPECT_EQ(describe(check), "writable by other users: " + fs::canonical(open).string());
}

TEST(TrustedLibrary, ARefusalIsLoggedOnce) {
  ::testing::internal::CaptureStderr();
  logOnce("test", "refused at /a: writable by other users: /a");
  logOnce("test", "refused at /a: writable by other users: /a");
  logOnce("test", "refused at /b: writable by other users: /b");
  const std::string log = ::testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (size_t at = log.find("refused at"); at != std::string::npos; at = log.find("refused at", at + 1)) ++lines;
  EXPECT_EQ(lines, 2u) << log;
}

}  // namespace
}  // namespace kanvel::files
