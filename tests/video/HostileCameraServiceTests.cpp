#include "video/VirtualCameraManager.h"
#include "video/VirtualCameraSink.h"

#include "FakeCameraExtensionInstaller.h"
#include "platform/cmio/CameraMessage.h"
#include "platform/cmio/UniqueFd.h"
#include "platform/time/GLibClock.h"
#include "support/MainLoopWait.h"
#include "support/TempDir.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <chrono>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kanvel {
namespace {

using namespace std::chrono_literals;

// A program that holds the camera service's socket without working as the service: it accepts
// every connection, reads what comes and answers in its own manner.
class HostileService {
 public:
  enum class Manner {
    silent,     // never says a word
    otherType,  // answers each message with a message of the protocol that is not the one asked for
    framesOnly, // sends frames, several a second, and never answers
    foreign,    // answers with bytes of another protocol
  };

  HostileService(const std::filesystem::path& path, Manner manner) : manner_(manner) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
    listener_ = cmio::UniqueFd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    listening_ = ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                 ::listen(listener_.get(), 16) == 0;
    thread_ = std::thread([this] { serve(); });
  }
  ~HostileService() {
    const uint64_t one = 1;
    (void)::write(wake_.get(), &one, sizeof(one));
    thread_.join();
  }
  bool listening() const { return listening_; }
  int questions() const { return questions_.load(); }

 private:
  void serve() {
    std::vector<cmio::UniqueFd> clients;
    for (;;) {
      std::vector<pollfd> watched{{wake_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
      for (const auto& client : clients) watched.push_back({client.get(), POLLIN, 0});
      ::poll(watched.data(), watched.size(), 50);
      if (watched[0].revents) return;
      if (watched[1].revents & POLLIN) clients.emplace_back(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      for (size_t i = 2; i < watched.size(); ++i) {
        if (!(watched[i].revents & (POLLIN | POLLHUP))) continue;
        cmio::CameraMessage message;
        if (::recv(watched[i].fd, &message, sizeof(message), MSG_DONTWAIT) <= 0) continue;
        ++questions_;
        answer(watched[i].fd);
      }
      if (manner_ == Manner::framesOnly) {
        for (const auto& client : clients) send(client.get(), cmio::CameraMessage::of(cmio::MessageType::frame));
      }
    }
  }
  void answer(int fd) {
    switch (manner_) {
      case Manner::silent:
      case Manner::framesOnly: return;
      case Manner::otherType: send(fd, cmio::CameraMessage::of(cmio::MessageType::streamRefused)); return;
      case Manner::foreign: {
        const char reply[] = "HTTP/1.1 400 Bad Request\r\n\r\n";
        ::send(fd, reply, sizeof(reply), MSG_DONTWAIT | MSG_NOSIGNAL);
        return;
      }
    }
  }
  static void send(int fd, const cmio::CameraMessage& message) {
    ::send(fd, &message, sizeof(message), MSG_DONTWAIT | MSG_NOSIGNAL);
  }

  Manner manner_;
  cmio::UniqueFd listener_;
  cmio::UniqueFd wake_{::eventfd(0, EFD_CLOEXEC)};
  bool listening_ = false;
  std::atomic<int> questions_{0};
  std::thread thread_;
};

// The longest gap between two ticks of a 10 ms main-loop timeout: how long the window froze.
class StallMeter {
 public:
  StallMeter() : last_(g_get_monotonic_time()), source_(g_timeout_add(10, &StallMeter::tick, this)) {}
  ~StallMeter() { g_source_remove(source_); }
  std::chrono::milliseconds longest() const { return std::chrono::milliseconds(longest_ / 1000); }

 private:
  static gboolean tick(gpointer self) {
    auto* meter = static_cast<StallMeter*>(self);
    const gint64 now = g_get_monotonic_time();
    meter->longest_ = std::max(meter->longest_, now - meter->last_);
    meter->last_ = now;
    return G_SOURCE_CONTINUE;
  }
  gint64 last_;
  gint64 longest_ = 0;
  guint source_;
};

class IdleSender final : public FrameSenderPort {
 public:
  std::string preferredName() const override { return "test"; }
  void start(const std::string&) override {}
  void stop() override {}
  std::optional<std::string> lastError() const override { return std::nullopt; }
  bool sendRGBA(const FrameBytes&, int64_t, int64_t, bool, bool) override { return false; }
};

// The reach probe (asked again and again while the wizard's page is open) and the sink's start both
// put the device protocol's question to whatever holds the socket, which may take the whole answer
// time (3 s) to say nothing. The window must go on drawing meanwhile, and what the program did is
// what the windows are told, not "installed".
TEST(HostileCameraService, TheWindowNeverWaitsForItAndLearnsWhatItDid) {
  struct Case {
    const char* name;
    HostileService::Manner manner;
    ServiceReply reply;
  };
  const Case cases[] = {
      {"silent", HostileService::Manner::silent, ServiceReply::silent},
      {"another message type", HostileService::Manner::otherType, ServiceReply::otherMessages},
      {"frames only", HostileService::Manner::framesOnly, ServiceReply::framesOnly},
      {"another protocol", HostileService::Manner::foreign, ServiceReply::foreign},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir runtime{testing::TempDir::runtimeBase()};
    const std::filesystem::path socketPath = runtime.path() / "camera.sock";
    HostileService service(socketPath, c.manner);
    ASSERT_TRUE(service.listening());
    auto& clock = time::GLibClock::shared();
    auto sink = std::make_unique<VirtualCameraSink>(socketPath.string(), clock);
    IdleSender ndi, syphon;
    testing::FakeCameraExtensionInstaller installer;
    installer.current = {true, false, false};
    auto manager = std::make_unique<VirtualCameraManager>(VirtualCameraManager::Outputs{*sink, ndi, syphon},
                                                          VirtualCameraManager::Extension{installer, "/nonexistent"}, clock);
    const int page = 0;
    {
      StallMeter meter;
      manager->refreshStatus();  // installed: asked who sees the camera
      manager->watchService(&page);  // as the wizard's last page does while it is open
      manager->applyOutputRoute(VirtualCameraManager::OutputRoute::virtualCamera);
      // Two full answer times at least: the probe's and the start's questions, one after the other.
      const bool told = testing::iterateUntil([&] {
        return manager->unreachedService.get() && manager->serviceAnswer.get().reply == c.reply && service.questions() >= 2;
      });
      testing::iterateUntil([] { return false; }, 2s);
      ASSERT_TRUE(told) << "the windows were never told what the service did";
      EXPECT_EQ(manager->unreachedService.get()->reply, c.reply);
      EXPECT_FALSE(manager->isSinkRunning.get());
      EXPECT_EQ(manager->cameraVisibility.get(), CameraVisibility::unknown);
      std::cout << c.name << ": longest main-loop gap " << meter.longest().count() << " ms over "
                << service.questions() << " questions" << std::endl;
      // A frozen main loop shows as a gap of the whole answer time (3 s) between two ticks.
      EXPECT_LT(meter.longest(), cmio::DeviceConnection::kAnswerTimeout / 2) << "the main loop stalled";
    }
    // Quitting with a question under way does not wait for the service's answer time either.
    manager->unwatchService(&page);
    const auto before = std::chrono::steady_clock::now();
    manager->refreshStatus();  // one more question, under way as the sink goes
    manager.reset();
    sink.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, cmio::DeviceConnection::kAnswerTimeout / 2);
  }
}

}  // namespace
}  // namespace kanvel
