#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kanvel::testing {

// A fresh folder under the test's own HOME, removed when the test ends.
class TempDir {
 public:
  TempDir() {
    const char* home = std::getenv("HOME");
    std::string pattern = std::string(home ? home : "/tmp") + "/tmp-XXXXXX";
    std::filesystem::create_directories(std::filesystem::path(pattern).parent_path());
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace kanvel::testing
