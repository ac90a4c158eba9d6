#include "platform/desktop/OpenInDefaultApplication.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace kanvel;
namespace fs = std::filesystem;

namespace {

// The user's file manager is registered for folders, but its program has been removed (uninstalled,
// or a desktop entry left behind by another machine's home). Written before GIO first looks.
void registerMissingFileManager() {
  const fs::path applications = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
  fs::create_directories(applications);
  std::ofstream(applications / "kanvel-test-files.desktop") << "[Desktop Entry]\nType=Application\nName=Files\n"
                                                                "Exec=/nonexistent/kanvel-test-files %U\n"
                                                                "MimeType=inode/directory;\n";
  const fs::path config = std::getenv("XDG_CONFIG_HOME");
  fs::create_directories(config);
  std::ofstream(config / "mimeapps.list") << "[Default Applications]\ninode/directory=kanvel-test-files.desktop\n";
}

}  // namespace

// What a debug dump's "show the folder" meets on a machine without a working file manager: an error
// value that says why, never an exception out of the button's handler.
TEST(OpenInDefaultApplication, AFolderWithoutAWorkingFileManagerAnswersWhyNot) {
  registerMissingFileManager();
  kanvel::testing::TempDir folder;
  std::optional<std::string> notShown;
  EXPECT_NO_THROW(notShown = desktop::revealFolder(folder.path()));
  ASSERT_TRUE(notShown.has_value()) << "a file manager that is not there was reported as started";
  EXPECT_FALSE(notShown->empty());
  // GIO passes over an entry whose program is gone: to the user that is no file manager at all, which
  // the answer says apart from its text, so that the line beside the dump button can say it in the
  // interface's language.
  const std::optional<desktop::OpenFailure> failed = desktop::showFolder(folder.path());
  ASSERT_TRUE(failed.has_value());
  EXPECT_TRUE(failed->noApplication) << failed->message;
  EXPECT_EQ(failed->message, *notShown);

  EXPECT_TRUE(desktop::revealFolder("relative/folder").has_value()) << "a path that is no local file URI";
  EXPECT_TRUE(desktop::openURI("kanvel-test-no-such-scheme:thing").has_value());
}
