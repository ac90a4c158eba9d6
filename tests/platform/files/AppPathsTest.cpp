/*
 * Checks how the application finds and prepares its folders: a private directory, the Downloads
 * folder and the runtime directory. Each test walks a table of cases, sets up the file system or
 * the environment for a row, calls the function and compares its answer. The directory cases each
 * get a new temporary folder. The other two work on state the whole process shares, a file under
 * XDG_CONFIG_HOME and the variable XDG_RUNTIME_DIR, so they end by removing or restoring it.
 */
#include "platform/files/AppPaths.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using kanvel::files::OpenFolder;
using kanvel::testing::TempDir;

namespace {

enum class Before { missing, mode0755, mode0500, linkToPrivate, file };

// Modes are set with chmod after creation because create_directories is subject to the umask. For
// `missing` not even the parent is made, so the call under test has to create both levels.
void prepare(const fs::path& folder, const fs::path& elsewhere, Before before) {
  switch (before) {
    case Before::missing: return;
    case Before::mode0755: fs::create_directories(folder); ::chmod(folder.c_str(), 0755); return;
    case Before::mode0500: fs::create_directories(folder); ::chmod(folder.c_str(), 0500); return;
    case Before::linkToPrivate:
      fs::create_directories(elsewhere);
      ::chmod(elsewhere.c_str(), 0700);
      fs::create_directories(folder.parent_path());
      fs::create_directory_symlink(elsewhere, folder);
      return;
    case Before::file: fs::create_directories(folder.parent_path()); std::ofstream(folder) << "x"; return;
  }
}

// Uses lstat, so a link is not followed to its target's mode. A path that cannot be examined gives
// 0.
unsigned modeOf(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

TEST(AppPaths, PrivateDirectoriesAreCreatedRefusedOrTightenedAsAsked) {
  struct Case {
    const char* name;
    Before before;
    OpenFolder open;
    bool ok;
    unsigned modeAfter;  // 0: not a folder of its own
  };
  const Case cases[] = {
      {"missing, with a missing parent", Before::missing, OpenFolder::refuse, true, 0700},
      {"open to others, refused", Before::mode0755, OpenFolder::refuse, false, 0755},
      {"open to others, tightened", Before::mode0755, OpenFolder::tighten, true, 0700},
      {"closed but not writable, kept", Before::mode0500, OpenFolder::refuse, true, 0500},
      {"closed but not writable, set to 0700", Before::mode0500, OpenFolder::tighten, true, 0700},
      {"a link to a private folder", Before::linkToPrivate, OpenFolder::tighten, false, 0},
      {"a file", Before::file, OpenFolder::tighten, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path folder = dir.path() / "parent" / "kanvel";
    prepare(folder, dir.path() / "elsewhere", c.before);
    // Under `refuse` a folder of mode 0755 fails and stays 0755, while 0500 passes untouched, as
    // it gives others nothing; `tighten` turns both into 0700.
    EXPECT_EQ(kanvel::files::ensurePrivateDirectory(folder, c.open), c.ok);
    if (c.modeAfter != 0) {
      EXPECT_EQ(modeOf(folder), c.modeAfter);
    }
    ::chmod(folder.c_str(), 0700);  // lets the temporary folder be removed
  }
}

// The Downloads folder as xdg-user-dirs names it, relative to HOME or absolute; without the file
// or the line, ~/Downloads.
TEST(AppPaths, TheDownloadsFolderIsTheOneUserDirsNames) {
  const fs::path home = std::getenv("HOME");
  const fs::path file = fs::path(std::getenv("XDG_CONFIG_HOME")) / "user-dirs.dirs";
  struct Case {
    std::optional<std::string> contents;
    fs::path expected;
  };
  const Case cases[] = {
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/T\u00e9l\u00e9chargements\"\n", home / "T\u00e9l\u00e9chargements"},
      {"# written by hand\nXDG_DOWNLOAD_DIR=\"/srv/incoming\"\n", "/srv/incoming"},
      {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", home / "Downloads"},
      {std::nullopt, home / "Downloads"},
  };
  for (const Case& c : cases) {
    // Without this the row with no contents would still read the file of the row before it.
    fs::remove(file);
    if (c.contents) {
      fs::create_directories(file.parent_path());
      std::ofstream(file) << *c.contents;
    }
    EXPECT_EQ(kanvel::files::downloadsDirectory(), c.expected) << c.contents.value_or("(no file)");
  }
  fs::remove(file);
}

TEST(AppPaths, TheRuntimeDirectoryNeedsAnAbsoluteXDGRuntimeDir) {
  const char* previous = std::getenv("XDG_RUNTIME_DIR");
  // Copied, since the pointer from getenv may no longer hold the old value once setenv has run.
  const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
  struct Case {
    std::optional<std::string> value;
    fs::path expected;
  };
  // Only the absolute value gets `kanvel` appended; a relative, an empty and an unset one all give
  // an empty path.
  const Case cases[] = {{"/run/user/1000", "/run/user/1000/kanvel"}, {"run/user/1000", {}}, {"", {}}, {std::nullopt, {}}};
  for (const Case& c : cases) {
    if (c.value) ::setenv("XDG_RUNTIME_DIR", c.value->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(kanvel::files::runtimeDirectory(), c.expected) << c.value.value_or("(unset)");
  }
  if (saved) ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
