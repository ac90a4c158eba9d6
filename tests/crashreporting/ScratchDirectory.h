#pragma once

#include <cstdlib>
#include <filesystem>

namespace kanvel::testing {

// A folder inside the test's own HOME (each test executable gets one under the build tree), so
// parallel runs never share files in /tmp.
inline std::filesystem::path scratchDirectory() {
  const char* home = std::getenv("HOME");
  auto path = std::filesystem::path(home != nullptr ? home : ".") / "scratch";
  std::filesystem::create_directories(path);
  return path;
}

}  // namespace kanvel::testing
