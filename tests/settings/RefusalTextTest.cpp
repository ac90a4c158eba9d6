/*
 * Checks how a refused file is explained to the user: a summary naming what was refused, advice on
 * fixing it and, where one helps, a shell command to paste. Most cases pass hand-made refusals to
 * describeRefusal, but the tests for open folders and for sudo also depend on real file modes,
 * owners and the effective user. The last test covers the quoting that keeps a path in one piece
 * within a command.
 */
#include "settings/L10n.h"
#include "settings/RefusalText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace kanvel {
namespace {

using files::LibraryRefusal;

// The refused library is the same each time; only the reason and the offending path vary, and the
// middle field of the check stays empty.
files::RefusedFile refusedAt(LibraryRefusal refusal, std::filesystem::path offender) {
  return {"/opt/kanvel/lib/kanvel/libkanvel-facekit.so", {refusal, {}, std::move(offender)}};
}

TEST(RefusalText, NamesTheFileTheOffenderAndTheCommandThatAllowsIt) {
  L10n::setOverrideLocale("en");
  // This folder belongs to the user running the test, so the expected chmod has no sudo, unlike
  // the one for /tmp below.
  kanvel::testing::TempDir mine;
  const std::string folder = mine.path().string();
  struct Case {
    const char* name;
    files::RefusedFile refused;
    std::string command;  // "" where no command helps
  };
  const Case cases[] = {
      {"a folder of this user that others may write", refusedAt(LibraryRefusal::writableByOthers, folder), "chmod go-w " + folder},
      {"a folder with a space in its name", refusedAt(LibraryRefusal::writableByOthers, "/tmp/My Checkouts"),
       "chmod go-w '/tmp/My Checkouts'"},
      {"a quote in the name", refusedAt(LibraryRefusal::writableByOthers, "/tmp/it's"), "chmod go-w '/tmp/it'\\''s'"},
      {"a program that is not executable", refusedAt(LibraryRefusal::notExecutable, "/opt/kanvel/bin/kanvel-camera-extension"),
       "chmod u+x /opt/kanvel/bin/kanvel-camera-extension"},
      {"another user's folder", refusedAt(LibraryRefusal::untrustedOwner, "/srv/theirs"), ""},
      {"a missing file", refusedAt(LibraryRefusal::missing, "/opt/kanvel/lib"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RefusalText text = describeRefusal(c.refused);
    EXPECT_NE(text.summary.find(c.refused.file.string()), std::string::npos) << text.summary;
    // For notExecutable the summary need not name the offender; the program's path is checked
    // through the command instead.
    if (c.refused.check.refusal != LibraryRefusal::notExecutable) {
      EXPECT_NE(text.summary.find(c.refused.check.offender.string()), std::string::npos) << text.summary;
    }
    EXPECT_EQ(text.command, c.command);
    EXPECT_FALSE(text.fix.empty());
    // Searching for an empty string always succeeds, so the check says something only where there
    // is a command.
    if (!c.command.empty()) {
      EXPECT_NE(text.fix.find(c.command), std::string::npos) << text.fix;
    }
  }
  L10n::setOverrideLocale(std::nullopt);
}

// Under umask 002 every folder of a checkout is open: one command closes all of them on the way.
TEST(RefusalText, OneCommandClosesEveryOpenFolderOnTheWay) {
  kanvel::testing::TempDir root;
  // canonical resolves symbolic links, so the paths in the expected command contain none.
  const std::filesystem::path base = std::filesystem::canonical(root.path());
  std::filesystem::create_directories(base / "src/kanvel/build/lib/kanvel");
  // chmod sets the mode exactly, whereas the mode of a newly created folder depends on the umask.
  for (const char* open : {"src", "src/kanvel/build", "src/kanvel/build/lib/kanvel"}) ::chmod((base / open).c_str(), 0775);
  const std::filesystem::path file = base / "src/kanvel/build/lib/kanvel/libkanvel-facekit.so";
  const RefusalText text = describeRefusal({file, {LibraryRefusal::writableByOthers, {}, base / "src"}});
  // The check names only src as the offender, yet the command also lists the open folders below
  // it, from the outermost inwards.
  EXPECT_EQ(text.command, "chmod go-w " + (base / "src").string() + " " + (base / "src/kanvel/build").string() + " " +
                              (base / "src/kanvel/build/lib/kanvel").string());
  for (const char* open : {"src", "src/kanvel/build", "src/kanvel/build/lib/kanvel"}) ::chmod((base / open).c_str(), 0755);
}

// A folder of root's is closed only by root.
TEST(RefusalText, AFolderOfRootsNeedsSudo) {
  if (::geteuid() == 0) GTEST_SKIP() << "root closes root's folders without sudo";
  EXPECT_EQ(describeRefusal(refusedAt(LibraryRefusal::writableByOthers, "/tmp")).command, "sudo chmod go-w /tmp");
}

TEST(RefusalText, ShellQuotingKeepsEveryPathOneWord) {
  // Inside single quotes the shell expands nothing, so $(reboot) stays plain text. A quote in the
  // path closes the quoting, adds an escaped quote and opens it again: a'b becomes 'a'\''b'. An
  // empty path becomes '' because it would otherwise vanish from the command.
  const std::pair<std::string, std::string> cases[] = {
      {"/home/ada/kanvel", "/home/ada/kanvel"},
      {"/home/ada/my kanvel", "'/home/ada/my kanvel'"},
      {"/home/ada/$(reboot)", "'/home/ada/$(reboot)'"},
      {"/home/ada/a'b", "'/home/ada/a'\\''b'"},
      {"", "''"},
  };
  for (const auto& [path, quoted] : cases) EXPECT_EQ(shellQuoted(path), quoted) << path;
}

}  // namespace
}  // namespace kanvel
