// Help opens the README beside the documentation it links to: installed, both lie in share/doc/kanvel;
// in a build tree, whose share/doc/kanvel links to the checkout's docs, the checkout's README lies
// beside the folder linked to.
#include "app/HelpPage.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>

namespace kanvel {
namespace {

namespace fs = std::filesystem;

TEST(HelpPage, IsTheReadmeBesideOrAboveTheDocumentationElseTheFolder) {
  struct Case {
    const char* name;
    std::vector<const char*> files;  // below the case's root
    const char* documentation;        // below the root; "build/share/doc/kanvel" is a link to "docs"
    const char* expected;             // below the root
  };
  const Case cases[] = {
      {"installed", {"share/doc/kanvel/README.md", "share/doc/kanvel/tracking.md", "share/doc/README.md"}, "share/doc/kanvel",
       "share/doc/kanvel/README.md"},
      {"installed without its README", {"share/doc/kanvel/tracking.md", "share/doc/README.md"}, "share/doc/kanvel", "share/doc/kanvel"},
      {"a build tree", {"docs/tracking.md", "README.md"}, "build/share/doc/kanvel", "README.md"},
      {"neither", {"docs/tracking.md"}, "docs", "docs"},
      {"a folder named README.md is no page", {"docs/README.md/x", "docs/tracking.md"}, "docs", "docs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir root;
    for (const char* file : c.files) {
      fs::create_directories((root.path() / file).parent_path());
      std::ofstream(root.path() / file) << "# page\n";
    }
    fs::create_directories(root.path() / "build/share/doc");
    fs::create_directory_symlink(root.path() / "docs", root.path() / "build/share/doc/kanvel");
    EXPECT_EQ(fs::weakly_canonical(helpPage(root.path() / c.documentation)), fs::weakly_canonical(root.path() / c.expected));
  }
}

}  // namespace
}  // namespace kanvel
