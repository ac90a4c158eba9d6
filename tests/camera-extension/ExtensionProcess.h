#pragma once

#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kanvel::testing {

// The real kanvel-camera-extension, started with its own runtime folder.
class ExtensionProcess {
 public:
  explicit ExtensionProcess(const std::filesystem::path& runtime, std::vector<std::string> extraEnv = {}) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
      if (std::string(*entry).rfind("XDG_RUNTIME_DIR=", 0) != 0) env.emplace_back(*entry);
    }
    env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    for (auto& e : extraEnv) env.push_back(e);
    std::vector<char*> cenv;
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    char* argv[] = {const_cast<char*>(KANVEL_CAMERA_EXTENSION), nullptr};
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv, cenv.data()) != 0) pid_ = -1;
  }
  ~ExtensionProcess() { stop(); }

  pid_t pid() const { return pid_; }
  void pause() { ::kill(pid_, SIGSTOP); }
  void resume() { ::kill(pid_, SIGCONT); }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Waits for `path` to appear, polling; the extension creates its socket once it serves.
// Generous: on a loaded machine the extension's start can take several seconds.
inline bool waitForSocket(const std::filesystem::path& path) {
  for (int i = 0; i < 3000; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace kanvel::testing
