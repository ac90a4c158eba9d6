#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kanvel::testing {

// A fresh folder under the test's own HOME, removed when the test ends.
class TempDir {
 public:
  TempDir() : TempDir(homeFolder()) {}
  // Under another folder, for paths that must stay short (a socket address holds 107 bytes, and a
  // checkout deep in the file system leaves too little of that under HOME).
  explicit TempDir(const std::filesystem::path& base) {
    std::string pattern = (base / "tmp-XXXXXX").string();
    std::filesystem::create_directories(std::filesystem::path(pattern).parent_path());
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The test's own runtime folder: short and private, the place for anything that holds a socket.
  static std::filesystem::path runtimeBase() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime != nullptr && runtime[0] == '/' ? runtime : "/tmp";
  }

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  static std::filesystem::path homeFolder() {
    const char* home = std::getenv("HOME");
    return home ? home : "/tmp";
  }

  std::filesystem::path path_;
};

}  // namespace kanvel::testing
