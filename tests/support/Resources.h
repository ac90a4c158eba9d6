#pragma once

#include "platform/files/AppPaths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kanvel::testing {

// `relative` inside the application's resources, found as the application finds them
// ($KANVEL_RESOURCES_DIR, else the installed ones, else the build tree's), so that a test program
// run by hand finds them too. A resource that is not there fails the running test with its path,
// instead of the test crashing or failing on every key it looks for.
inline std::filesystem::path resourcePath(const std::filesystem::path& relative) {
  const std::filesystem::path path = files::resourcesDirectory() / relative;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) ADD_FAILURE() << "missing resource: " << path.string();
  return path;
}

}  // namespace kanvel::testing
