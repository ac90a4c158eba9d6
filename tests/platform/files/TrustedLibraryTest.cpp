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

bool giveToNobody(const fs::path& path) { return ::lchown(path.c_str(), kNobody, kNobody) == 0; }

// Another user's files, links and folders, on any machine. Root gives them to nobody and asks on its
// own behalf; anyone else cannot, so they stay this user's and the check is asked on behalf of
// nobody, to whom they are another user's. Either way they lie directly in /tmp, root's sticky
// folder that every system has and that both views trust.
struct OtherUser {
  uid_t checkedFor = ::geteuid() == 0 ? 0 : kNobody;
  void makeTheirs(const fs::path& path) const {
    if (::geteuid() == 0) {
      EXPECT_TRUE(giveToNobody(path)) << path;
    }
  }
};

// A closed file of root's to link to, the same for both views.
std::optional<fs::path> rootsFile() {
  for (const char* candidate : {"/bin/sh", "/usr/bin/env"}) {
    std::error_code ec;
    const fs::path real = fs::canonical(candidate, ec);
    if (!ec && checkLibraryFile(real, kNobody).ok() && checkLibraryFile(real, 0).ok()) return real;
  }
  return std::nullopt;
}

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

TEST(TrustedLibrary, AnotherUsersFileFolderOrLinkIsRefused) {
  const OtherUser other;
  struct stat tmp {};
  ASSERT_EQ(::stat("/tmp", &tmp), 0);
  ASSERT_TRUE(tmp.st_uid == 0 && (tmp.st_mode & S_ISVTX)) << "/tmp is root's sticky folder on every system this runs on";
  char filePattern[] = "/tmp/kanvel-theirs-XXXXXX";
  const int fd = ::mkstemp(filePattern);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const fs::path theirFile = filePattern;
  ::chmod(theirFile.c_str(), 0755);
  char folderPattern[] = "/tmp/kanvel-theirs-XXXXXX";
  ASSERT_NE(::mkdtemp(folderPattern), nullptr);
  const fs::path theirFolder = folderPattern;
  ::chmod(theirFolder.c_str(), 0755);
  library(theirFolder / "libx.so");
  other.makeTheirs(theirFile);
  other.makeTheirs(theirFolder);

  struct Case {
    std::string label;
    fs::path path;
    fs::path offender;
  };
  std::vector<Case> cases = {
      {"another user's file", theirFile, theirFile},
      {"in another user's folder", theirFolder / "libx.so", theirFolder},
  };
  const fs::path theirLink = fs::path(folderPattern).string() + "-link";
  if (const auto target = rootsFile()) {
    fs::create_symlink(*target, theirLink);
    other.makeTheirs(theirLink);
    cases.push_back({"another user's link in a sticky folder to a file of root's", theirLink, theirLink});
  }
  for (const auto& c : cases) {
    const LibraryCheck check = checkLibraryFile(c.path, other.checkedFor);
    EXPECT_EQ(check.refusal, LibraryRefusal::untrustedOwner) << c.label << ": " << describe(check);
    EXPECT_EQ(check.offender, c.offender) << c.label;
  }
  if (const auto target = rootsFile()) {
    EXPECT_TRUE(checkLibraryFile(*target, other.checkedFor).ok()) << "root's own files are trusted in either view";
  }
  std::error_code ec;
  fs::remove(theirLink, ec);
  fs::remove_all(theirFolder, ec);
  fs::remove(theirFile, ec);
}

// A program the application starts passes the library rule and must be executable.
TEST(TrustedLibrary, AProgramMustAlsoBeExecutable) {
  TempDir scratch;
  const fs::path root = fs::canonical(scratch.path());
  const fs::path open = folder(root / "open", 0775);
  struct Case {
    const char* label;
    fs::path path;
    std::optional<LibraryRefusal> expected;
  };
  const Case cases[] = {
      {"an executable program", library(root / "bin/program", 0755), std::nullopt},
      {"a file that cannot be run", library(root / "bin/data", 0644), LibraryRefusal::notExecutable},
      {"a program in a group-writable folder", library(open / "program", 0755), LibraryRefusal::writableByOthers},
      {"no program", root / "bin/missing", LibraryRefusal::missing},
  };
  for (const Case& c : cases) {
    // Root may run a file with any execute bit set; one with none it may not either.
    const LibraryCheck check = checkProgramFile(c.path);
    EXPECT_EQ(check.refusal, c.expected) << c.label << ": " << describe(check);
  }
  ::chmod(open.c_str(), 0755);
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
