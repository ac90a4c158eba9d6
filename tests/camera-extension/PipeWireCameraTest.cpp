#include "ExtensionProcess.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace kanvel {
namespace {

using namespace std::chrono_literals;

bool onPath(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string output(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return text;
  std::array<char, 4096> chunk{};
  size_t n;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) text.append(chunk.data(), n);
  ::pclose(pipe);
  return text;
}

// A daemon of the test's own PipeWire session, ended by its id.
class Daemon {
 public:
  Daemon(const char* program, const std::filesystem::path& runtime, const std::filesystem::path& log) {
    const std::string env = "XDG_RUNTIME_DIR=" + runtime.string();
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
      if (std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0) envs.emplace_back(*e);
    }
    envs.push_back(env);
    std::vector<char*> cenv;
    for (auto& e : envs) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program), nullptr};
    if (posix_spawnp(&pid_, program, &actions, nullptr, argv, cenv.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Daemon() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

// The PipeWire node named "kanvel Camera" from pw-dump: its media class, or empty.
std::string cameraNodeClass(const std::filesystem::path& runtime) {
  const auto dump = nlohmann::json::parse(output("XDG_RUNTIME_DIR=" + runtime.string() + " pw-dump 2>/dev/null"), nullptr, false);
  if (!dump.is_array()) return {};
  for (const auto& object : dump) {
    const auto props = object.value("info", nlohmann::json::object()).value("props", nlohmann::json::object());
    if (props.value("node.name", "") == "kanvel Camera") return props.value("media.class", "");
  }
  return {};
}

class PipeWireCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onPath("pipewire") || !onPath("wireplumber") || !onPath("pw-dump")) {
      GTEST_SKIP() << "pipewire, wireplumber and pw-dump are needed (scripts/setup installs them)";
    }
    ::chmod(runtime.path().c_str(), 0700);
  }
  testing::TempDir runtime;
};

TEST_F(PipeWireCameraTest, TheCameraIsAPipeWireVideoSource) {
  Daemon pipewire("pipewire", runtime.path(), runtime.path() / "pipewire.log");
  ASSERT_TRUE(testing::waitForSocket(runtime.path() / "pipewire-0"));
  Daemon wireplumber("wireplumber", runtime.path(), runtime.path() / "wireplumber.log");
  testing::ExtensionProcess extension(runtime.path());
  const auto socketPath = runtime.path() / "kanvel" / "camera.sock";
  ASSERT_TRUE(testing::waitForSocket(socketPath));

  std::string mediaClass;
  for (int i = 0; i < 100 && mediaClass.empty(); ++i) {
    mediaClass = cameraNodeClass(runtime.path());
    if (mediaClass.empty()) std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(mediaClass, "Video/Source");

  // Frame delivery to a pipewiresrc client is not asserted: with Debian 12's PipeWire the provided
  // node's sink crashes the extension when a consumer links (the README's known limit).
}

}  // namespace
}  // namespace kanvel
