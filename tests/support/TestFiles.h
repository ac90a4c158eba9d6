#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace kanvel::testing {

// Writes `bytes` to `path` as they are, making the folders above it first.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace kanvel::testing
