#include "platform/files/AppPaths.h"
#include "platform/files/InstallLocation.h"
#include "support/InstallLayouts.h"

#include <gtest/gtest.h>

namespace {

using kanvel::InstallLocation;

TEST(InstallLocation, InstalledIsTheLayoutTheInstallWritesUnderAnyPrefix) {
  kanvel::testing::TempDir root;
  for (const auto& layout : kanvel::testing::makeInstallLayouts(root)) {
    EXPECT_EQ(InstallLocation::contains(layout.executable), layout.installed) << layout.name << ": " << layout.executable;
    const auto prefix = kanvel::files::installPrefixOf(layout.executable);
    EXPECT_EQ(prefix.has_value(), layout.installed) << layout.name;
    if (prefix) {
      EXPECT_EQ(*prefix, layout.executable.lexically_normal().parent_path().parent_path()) << layout.name;
    }
  }
}

// The README runs Kanvel from its build tree: the executable the build makes stands in the same
// layout as an installed one.
TEST(InstallLocation, TheBuildsOwnExecutableCountsAsInstalled) {
  EXPECT_TRUE(InstallLocation::contains(KANVEL_EXECUTABLE)) << KANVEL_EXECUTABLE;
}

// A test program lives in a folder of its own inside the build tree, not laid out as installed.
TEST(InstallLocation, ATestProgramIsNotLaidOutAsInstalled) { EXPECT_FALSE(InstallLocation::containsRunningExecutable()); }

}  // namespace
