// End to end: liblo-tools' oscdump, a separate process, decodes what the sender sends.
#include "outputs/vmc/VMCProtocolSender.h"

#include "outputs/LoopbackReceiver.h"
#include "outputs/vmc/OSCEncoder.h"
#include "outputs/vmc/VMCBlendFrame.h"
#include "outputs/vmc/VMCHeadBone.h"
#include "outputs/vmc/VMCTestSupport.h"
#include "settings/L10n.h"

#include <arpa/inet.h>
#include <charconv>
#include <fcntl.h>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kanvel {
namespace {

// oscdump on a loopback port, its standard output read line by line.
class Oscdump {
 public:
  explicit Oscdump(uint16_t port) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // A host in the URL would make liblo join it as a multicast group; the port alone binds for unicast.
    const std::string portText = std::to_string(port);
    char* argv[] = {const_cast<char*>("oscdump"), const_cast<char*>("-L"), const_cast<char*>(portText.c_str()),
                    nullptr};
    if (posix_spawnp(&pid_, "oscdump", &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    out_ = pipeFds[0];
  }
  ~Oscdump() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  bool started() const { return pid_ > 0; }

  // The next printed line, or none when nothing comes within the wait.
  std::optional<std::string> line(int waitMs = 2000) {
    while (true) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string text = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return text;
      }
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, waitMs) <= 0) return std::nullopt;
      char chunk[4096];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

void sendProbe(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto bytes = OSCEncoder::message("/kanvel/probe", {});
  ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  ::close(fd);
}

TEST(VMCOscdump, OscdumpSeesTheFullBlendshapeSetThenTheHeadThenApply) {
  L10n::setOverrideLocale("en");
  uint16_t port = 0;
  {
    testing::LoopbackReceiver probe;
    port = probe.port();
  }
  Oscdump dump(port);
  ASSERT_TRUE(dump.started()) << "oscdump (liblo-tools) is not installed";
  // oscdump prints nothing until it can receive; probe until it echoes one.
  bool ready = false;
  for (int attempt = 0; attempt < 50 && !ready; ++attempt) {
    sendProbe(port);
    while (auto text = dump.line(100)) ready = ready || text->find("/kanvel/probe") != std::string::npos;
  }
  ASSERT_TRUE(ready) << "oscdump never received on port " << port;

  const auto directory = std::filesystem::path(::testing::TempDir()) / ("vmc-oscdump-" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
  platform::DefaultsDomain defaults("com.tessaforge.kanvel", directory);
  VMCProtocolSender sender(defaults);
  sender.setPort(port);
  sender.start();
  ASSERT_TRUE(sender.isSending()) << sender.statusHint();
  const auto snapshot = testing::fullTrackerFrame();
  sender.send(snapshot);

  std::vector<std::string> lines;
  while (auto text = dump.line()) {
    // Each line starts with the bundle time tag ("xxxxxxxx.xxxxxxxx") before the path.
    const auto path = text->find('/');
    if (path == std::string::npos || text->find("/kanvel/probe") != std::string::npos) continue;
    lines.push_back(text->substr(path));
    if (lines.back().rfind("/VMC/Ext/Blend/Apply", 0) == 0) break;
  }
  std::filesystem::remove_all(directory);

  // oscdump writes: path, type tags, the quoted string, each float with six decimals.
  const auto number = [](float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return std::string(text);
  };
  const auto units = blendshapeUnits(snapshot);
  ASSERT_EQ(lines.size(), units.size() + 2);
  size_t i = 0;
  for (const auto& [name, value] : units) {
    EXPECT_EQ(lines[i++], "/VMC/Ext/Blend/Val sf \"" + name + "\" " + number(value));
  }
  const Quatf q = vmcHeadRotation(snapshot.angleYaw, snapshot.anglePitch, snapshot.angleRoll);
  std::string head = "/VMC/Ext/Bone/Pos sfffffff \"Head\"";
  for (const float value : {0.0f, 0.0f, 0.0f, q.x, q.y, q.z, q.w}) head += " " + number(value);
  EXPECT_EQ(lines[i], head);
  EXPECT_EQ(lines.back(), "/VMC/Ext/Blend/Apply ");
}

}  // namespace
}  // namespace kanvel
