#include "platform/files/AppPaths.h"

// Test programs and benchmarks live in the build tree's own folders, not laid out as an installation,
// and a developer runs them by hand as often as through CTest: they find the build tree's resources,
// library folder and documentation here.
kanvel::files::BuildTreeFolders kanvel::files::buildTreeFolders() {
  return {KANVEL_BUILD_TREE_RESOURCES, KANVEL_BUILD_TREE_LIBRARIES, KANVEL_BUILD_TREE_DOCUMENTATION};
}
