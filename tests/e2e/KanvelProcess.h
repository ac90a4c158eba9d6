#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kanvel::testing {

// The real kanvel executable, started with a private configuration and its standard error in a file.
class KanvelProcess {
 public:
  KanvelProcess(const std::filesystem::path& home, std::vector<std::string> arguments = {})
      : KanvelProcess(home, Command{withArguments({KANVEL_EXECUTABLE}, arguments), {}}) {}

  // Another way in: `argv` runs whatever starts kanvel (an installed copy, a wrapper that hides the
  // checkout), and the variables named in `unset` are not passed on.
  struct Command {
    std::vector<std::string> argv;
    std::vector<std::string> unset;
  };
  KanvelProcess(const std::filesystem::path& home, Command command)
      : log_(home / ("kanvel-" + std::to_string(counter()++) + ".log")) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) env.emplace_back(*entry);
    for (const std::string& name : command.unset) {
      std::erase_if(env, [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
    }
    auto set = [&env](const std::string& name, const std::string& value) {
      std::erase_if(env, [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
      env.push_back(name + "=" + value);
    };
    set("HOME", home.string());
    set("XDG_CONFIG_HOME", (home / "config").string());
    set("XDG_DATA_HOME", (home / "data").string());
    set("KANVEL_LOG", "info");
    std::vector<std::string>& argv = command.argv;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    if (posix_spawnp(&pid_, cargv[0], &actions, nullptr, cargv.data(), cenv.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~KanvelProcess() { stop(); }

  bool started() const { return pid_ > 0; }
  std::string log() const {
    std::ifstream stream(log_);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
  }
  const std::filesystem::path& logPath() const { return log_; }

  // Polls until `done` holds or the time runs out; the process is a separate program, so there is
  // no event to wait on.
  static bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }
  bool waitForLog(const std::string& text, std::chrono::seconds limit) const {
    return waitFor([&] { return log().find(text) != std::string::npos; }, limit);
  }

  // Waits for the process to end by itself; answers its exit status, or -1 when it did not end.
  int waitForExit(std::chrono::seconds limit) {
    int status = 0;
    const bool ended = waitFor([&] { return pid_ <= 0 || waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
    if (!ended) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Sends `number` to the process, which keeps running until it ends by itself.
  void signal(int number) const {
    if (pid_ > 0) kill(pid_, number);
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (waitForExit(std::chrono::seconds(5)) < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  static std::vector<std::string> withArguments(std::vector<std::string> argv, const std::vector<std::string>& arguments) {
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }
  static int& counter() {
    static int value = 0;
    return value;
  }
  std::filesystem::path log_;
  pid_t pid_ = -1;
};

inline size_t countOf(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

// Whether one of the hand tracker's lines of every 30th frame ("UpperBodyTracker pose=… hands=N roi=…")
// counts a hand.
inline bool handsReachedTheTracker(const std::string& log) {
  for (size_t at = log.find("UpperBodyTracker pose="); at != std::string::npos; at = log.find("UpperBodyTracker pose=", at + 1)) {
    const size_t hands = log.find(" hands=", at);
    if (hands != std::string::npos && log.compare(hands, 9, " hands=0 ") != 0) return true;
  }
  return false;
}

// The update checks of the application under test go to a closed loopback port, so no test reaches
// the network.
inline void writeConfiguration(const std::filesystem::path& home, const std::string& json) {
  auto settings = nlohmann::json::parse(json);
  for (const char* key : {"updates.policyURL", "updates.feedURL"}) {
    if (!settings.contains(key)) settings[key] = "https://127.0.0.1:9/updates.json";
  }
  std::filesystem::create_directories(home / "config" / "kanvel");
  std::ofstream(home / "config" / "kanvel" / "com.tessaforge.kanvel.json") << settings.dump(2);
}

}  // namespace kanvel::testing
