// Broadcast leaves the machine's own namespace only here: the test builds two network namespaces
// joined by a veth pair, sends from one and receives in the other, and removes both afterwards.
#include "outputs/ifacialmocap/IFacialMocapUDPSender.h"

#include "outputs/ScriptedSockets.h"
#include "outputs/ifacialmocap/GoldenCases.h"
#include "settings/L10n.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kanvel {
namespace {

// Both ends lie in the same /24, so the two namespaces reach each other without a gateway.
constexpr const char* kSenderAddress = "10.213.7.1";
constexpr const char* kReceiverAddress = "10.213.7.2";

// Returns 0 only when the command succeeded. Its output is discarded, so callers report the
// command text themselves.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Runs `work` on a thread that has joined the named namespace; sockets it creates stay there.
void inNamespace(const std::string& name, const std::function<void()>& work) {
  // Filled on the worker and read after join(), so it needs no lock. The check then fails on the
  // test's own thread, and FAIL() returns from this helper only: callers must test their results
  // themselves.
  std::string failure;
  // setns moves just the calling thread, so the test's own thread stays in the machine's
  // namespace, and the joined one vanishes with the thread.
  std::thread thread([&] {
    const int fd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
      failure = "cannot enter namespace " + name;
      if (fd >= 0) ::close(fd);
      return;
    }
    ::close(fd);
    work();
  });
  thread.join();
  if (!failure.empty()) FAIL() << failure;
}

struct Datagram {
  std::string payload;
  std::string destination;  // the address the datagram was sent to
};

// Bound to every address of its namespace; reports each datagram's destination address.
class NamespaceReceiver {
 public:
  explicit NamespaceReceiver(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    // Asks the kernel to attach the destination address to each datagram. It is set before bind,
    // so that the first datagram has it too.
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_ANY);
    bound.sin_port = htons(port);
    // Kept as a flag instead of thrown: the constructor runs on the thread of inNamespace, where
    // an escaping exception would end the process.
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&bound), sizeof bound) == 0;
  }
  ~NamespaceReceiver() { ::close(fd_); }
  bool ok() const { return ok_; }

  // Returns none on a timeout as well as on an error, so a caller's receive loop ends in either
  // case.
  std::optional<Datagram> receive(int waitMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0) return std::nullopt;
    char buffer[4096];
    char control[256];
    iovec io{buffer, sizeof buffer};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    // The size of the buffer going in; recvmsg replaces it with the length used, which the CMSG
    // macros below rely on.
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd_, &message, 0);
    if (n < 0) return std::nullopt;
    Datagram datagram{std::string(buffer, static_cast<size_t>(n)), "?"};
    for (auto* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        const auto* info = reinterpret_cast<const in_pktinfo*>(CMSG_DATA(c));
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &info->ipi_addr, text, sizeof text);
        datagram.destination = text;
      }
    }
    return datagram;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// Builds the two linked namespaces anew for each test and skips the test where that is not
// possible. TearDown runs after a skip or a failed step too, so it must cope with a half-finished
// setup.
class IFacialMocapBroadcastNetnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L10n::setOverrideLocale("en");
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root (CAP_NET_ADMIN); broadcast not tested";
    // The process id keeps test processes that run at the same time from sharing namespaces.
    const std::string id = std::to_string(::getpid());
    senderNs = "kanvel-bs-" + id;
    receiverNs = "kanvel-br-" + id;
    // Clears what an earlier process with the same id may have left; otherwise the add below would
    // fail.
    removeNamespaces();
    if (run("ip netns add " + senderNs) != 0) {
      GTEST_SKIP() << "`ip netns add` failed here; broadcast not tested";
    }
    // Set as soon as one namespace exists, so that TearDown cleans up even if a later step fails.
    created = true;
    // Linux allows 15 characters for an interface name; three letters and a process id fit.
    const std::string senderLink = "kvs" + id;
    const std::string receiverLink = "kvr" + id;
    const std::vector<std::string> steps = {
        "ip netns add " + receiverNs,
        "ip -n " + senderNs + " link add " + senderLink + " type veth peer name " + receiverLink + " netns " +
            receiverNs,
        "ip -n " + senderNs + " addr add " + kSenderAddress + "/24 dev " + senderLink,
        "ip -n " + receiverNs + " addr add " + kReceiverAddress + "/24 dev " + receiverLink,
        "ip -n " + senderNs + " link set " + senderLink + " up",
        "ip -n " + receiverNs + " link set " + receiverLink + " up",
        // The limited broadcast address needs a route to leave by.
        "ip -n " + senderNs + " route add default dev " + senderLink,
    };
    // The order matters: the link needs both namespaces, and a route can only be added once its
    // link is up.
    for (const auto& step : steps) ASSERT_EQ(run(step), 0) << step;

    directory = std::filesystem::path(::testing::TempDir()) / ("ifacial-netns-" + id);
    std::filesystem::create_directories(directory);
    defaults = std::make_unique<platform::DefaultsDomain>("com.tessaforge.kanvel", directory);
  }

  void TearDown() override {
    if (created) removeNamespaces();
    // The path is still empty when SetUp skipped before creating it.
    if (!directory.empty()) std::filesystem::remove_all(directory);
  }

  // Failures are ignored, since either namespace may be absent. Deleting a namespace also removes
  // its end of the veth pair, and with it the other end.
  void removeNamespaces() {
    run("ip netns del " + senderNs);
    run("ip netns del " + receiverNs);
  }

  // Sends frames from the sender's namespace until the receiver has `expected` datagrams.
  std::vector<Datagram> sendAndCollect(const std::string& mode, const TrackingSnapshot& snapshot,
                                       size_t expected, int64_t* packetsSent) {
    // A fixed port cannot clash here, because the fresh namespace has no other sockets.
    const uint16_t port = 49983;
    std::unique_ptr<NamespaceReceiver> receiver;
    // The receiver is bound before anything is sent. Its socket stays in this namespace even
    // though it is read below from a thread in the sender's.
    inNamespace(receiverNs, [&] { receiver = std::make_unique<NamespaceReceiver>(port); });
    EXPECT_TRUE(receiver && receiver->ok());
    if (!receiver || !receiver->ok()) return {};

    std::vector<Datagram> received;
    inNamespace(senderNs, [&] {
      testing::ScriptedSockets sockets;
      sockets.allowAnyDestination = true;
      IFacialMocapUDPSender sender(*defaults, sockets);
      sender.setDeliveryModeRaw(mode);
      sender.setHost(kReceiverAddress);
      sender.setPort(port);
      sender.start();
      EXPECT_TRUE(sender.isSending()) << sender.statusHint();
      // A freshly raised link may swallow the first frames; one frame's datagrams are enough.
      for (int attempt = 0; attempt < 20 && received.empty(); ++attempt) {
        sender.send(snapshot);
        // Waits 250 ms for a first datagram before another frame is sent, then 500 ms for the rest
        // of that frame. With no answer at all, the 20 attempts take about 5 seconds.
        while (auto datagram = receiver->receive(received.empty() ? 250 : 500)) {
          received.push_back(*datagram);
          // Leaves the inner loop only; the outer one ends because `received` is no longer empty.
          // The loop after it collects surplus datagrams, so that the tests see those too.
          if (received.size() >= expected) break;
        }
      }
      while (auto extra = receiver->receive(200)) received.push_back(*extra);
      *packetsSent = sender.packetsSent();
    });
    return received;
  }

  std::string senderNs;
  std::string receiverNs;
  bool created = false;
  std::filesystem::path directory;
  std::unique_ptr<platform::DefaultsDomain> defaults;
};

TEST_F(IFacialMocapBroadcastNetnsTest, BroadcastReachesTheOtherEndOfTheLink) {
  const auto cases = testing::loadIFacialGoldenCases();
  int64_t packetsSent = 0;
  const auto received = sendAndCollect("broadcast", cases.at("edges-v2").snapshot, 1, &packetsSent);
  ASSERT_FALSE(received.empty());
  for (const auto& datagram : received) {
    EXPECT_EQ(datagram.destination, "255.255.255.255");
    EXPECT_EQ(datagram.payload, cases.at("edges-v2").expected);
  }
  // Not exactly 1, since frames lost while the link came up were counted as well.
  EXPECT_GE(packetsSent, 1);
}

TEST_F(IFacialMocapBroadcastNetnsTest, BothSendsUnicastFirstThenBroadcastAndCountsOneFrame) {
  const auto cases = testing::loadIFacialGoldenCases();
  int64_t packetsSent = 0;
  const auto received = sendAndCollect("both", cases.at("zeros-v2").snapshot, 2, &packetsSent);
  // Stops the test here if the second datagram is missing, because both are indexed below.
  ASSERT_GE(received.size(), 2u);
  EXPECT_EQ(received[0].destination, kReceiverAddress);
  EXPECT_EQ(received[1].destination, "255.255.255.255");
  for (const auto& datagram : received) EXPECT_EQ(datagram.payload, cases.at("zeros-v2").expected);
  // Two datagrams per frame, one count per frame.
  EXPECT_EQ(static_cast<int64_t>(received.size()), 2 * packetsSent);
}

}  // namespace
}  // namespace kanvel
