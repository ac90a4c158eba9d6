// The frame server against real GStreamer clients: the in-process shmsrc client that other programs
// would build, and the gst-launch-1.0 command the README gives.
#include "platform/framesharing/FrameServer.h"

#include "platform/framesharing/ShmFrameClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn takes the environment explicitly; handing on this one lets the shell find
// gst-launch-1.0 through the same PATH as the test process.
extern char** environ;

namespace kanvel::platform {
namespace {

// Pixel (x, y) names itself, so a client can tell size, orientation and channel order apart.
void fillPattern(uint8_t* bgra, int width, int height) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows are packed without padding, four bytes to a pixel: in a frame 64 wide, pixel (5, 3)
      // starts at (3 * 64 + 5) * 4 = 788 and holds 5, 3, 7, 200. The coordinates are cut to eight
      // bits, so they would repeat from 256 on; the frames that use this pattern are at most 64 by
      // 32.
      uint8_t* pixel = bgra + (static_cast<size_t>(y) * width + x) * 4;
      pixel[0] = static_cast<uint8_t>(x);
      pixel[1] = static_cast<uint8_t>(y);
      pixel[2] = 7;
      pixel[3] = 200;
    }
  }
}

// A failed ASSERT leaves this helper but not the test that called it. The size is checked before
// the bytes, so a wrong geometry is reported as such and not as a long byte difference.
void expectPattern(const testing::ShmFrameClient::Frame& frame, int width, int height) {
  ASSERT_EQ(frame.width, width);
  ASSERT_EQ(frame.height, height);
  EXPECT_EQ(frame.format, "BGRA");
  ASSERT_EQ(frame.bytes.size(), static_cast<size_t>(width) * height * 4);
  std::vector<uint8_t> expected(frame.bytes.size());
  fillPattern(expected.data(), width, height);
  EXPECT_EQ(frame.bytes, expected);
}

class FrameServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test needs its own check for
    // the transport.
    if (!FrameServer::isTransportAvailable()) GTEST_SKIP() << "gstreamer1.0-plugins-bad is not installed";
  }
  // A refused creation is recorded as a failure and answered with null, so callers assert on the
  // pointer before they use it. Tests that expect a refusal call FrameServer::create themselves to
  // look at the error.
  std::unique_ptr<FrameServer> makeServer(const std::string& name, int width = 64, int height = 32) {
    auto created = FrameServer::create({.name = name, .folder = folder(), .width = width, .height = height});
    EXPECT_TRUE(created.ok());
    return created.ok() ? std::move(created).value() : nullptr;
  }
  // Lies one level below the scratch directory and is not created here: either the test makes it
  // with chosen permissions, or the server has to make it.
  std::filesystem::path folder() const { return scratch_.path() / "kanvel"; }
  // The returned function holds the server by reference, so it must not be called once the server
  // is gone. It ignores what publish answers, because offers made before a client is registered
  // are expected to be lost.
  std::function<void()> offer(FrameServer& server, int width, int height) {
    return [&server, width, height] {
      server.publish(width, height, [width, height](uint8_t* bgra) { fillPattern(bgra, width, height); });
    };
  }

  // Being a fixture member, it outlives the servers and clients, which are locals of the test
  // bodies.
  testing::TempDir scratch_{std::filesystem::temp_directory_path()};
};

TEST_F(FrameServerTest, AClientGivenTheWrittenCapsReceivesTheFrameAsSent) {
  auto server = makeServer("Test Server");
  ASSERT_TRUE(server);
  EXPECT_EQ(server->socketPath(), folder() / "Test_Server.sock");
  const std::string caps = testing::ShmFrameClient::readCaps(server->capsPath());
  EXPECT_EQ(caps, "video/x-raw,format=BGRA,width=64,height=32,framerate=30/1");

  testing::ShmFrameClient client(server->socketPath(), caps);
  ASSERT_TRUE(client.started());
  const auto frame = client.receive(offer(*server, 64, 32));
  ASSERT_TRUE(frame);
  expectPattern(*frame, 64, 32);
}

// Frames are written straight into the transport's shared memory, whose blocks are used again once a
// client has let go of them: each frame a client gets is whole and is the one that was sent, never
// one half-overwritten by the next.
TEST_F(FrameServerTest, EveryFrameOfAStreamArrivesWholeWhileTheSharedMemoryIsUsedAgain) {
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 180;
  auto server = makeServer("Stream", kWidth, kHeight);
  ASSERT_TRUE(server);
  testing::ShmFrameClient client(server->socketPath(), testing::ShmFrameClient::readCaps(server->capsPath()));
  ASSERT_TRUE(client.started());
  int previous = -1;
  // Counts offers, not arrivals: one receive may publish several frames before one gets through,
  // so fewer than 40 frames may be checked. A receive makes at most 100 offers and the last one
  // starts at 39 or below, so the count cannot pass 139 and fits the byte that fills the frame.
  for (int sent = 0; sent < 40;) {
    const auto frame = client.receive([&] {
      const auto value = static_cast<uint8_t>(++sent);
      // The whole frame is one repeated byte, 320 * 180 * 4 = 230400 of them, so a block
      // overwritten halfway would show two different values.
      server->publish(kWidth, kHeight, [value](uint8_t* bgra) { std::memset(bgra, value, kWidth * kHeight * 4); });
    });
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->bytes.size(), static_cast<size_t>(kWidth) * kHeight * 4);
    const uint8_t first = frame->bytes.front();
    EXPECT_EQ(std::count(frame->bytes.begin(), frame->bytes.end(), first), static_cast<std::ptrdiff_t>(frame->bytes.size()))
        << "frame " << int{first} << " arrived mixed with another";
    // Gaps are allowed, repeats and steps back are not: if offers 1 and 2 are dropped and 3
    // arrives, the next frame must be 4 or higher.
    EXPECT_GT(int{first}, previous) << "frames arrived out of order";
    previous = first;
  }
}

TEST_F(FrameServerTest, FolderAndSocketAreClosedToOtherUsers) {
  auto server = makeServer("private");
  ASSERT_TRUE(server);
  struct stat info {};
  ASSERT_EQ(::stat(folder().c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries, leaving only the permissions. The
  // folder did not exist before, so this is the mode the server gave it.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(FrameServerTest, AFrameOfANewSizeAnnouncesItsCaps) {
  auto server = makeServer("resize");
  ASSERT_TRUE(server);
  // The server was made for 64 by 32 and no client is connected yet; publishing still succeeds.
  // The caps file is read straight afterwards, so it has to be rewritten by the time publish
  // returns.
  ASSERT_TRUE(server->publish(48, 16, [](uint8_t* bgra) { fillPattern(bgra, 48, 16); }));
  const std::string caps = testing::ShmFrameClient::readCaps(server->capsPath());
  EXPECT_EQ(caps, "video/x-raw,format=BGRA,width=48,height=16,framerate=30/1");

  testing::ShmFrameClient client(server->socketPath(), caps);
  const auto frame = client.receive(offer(*server, 48, 16));
  ASSERT_TRUE(frame);
  expectPattern(*frame, 48, 16);
}

TEST_F(FrameServerTest, ALiveServerKeepsItsName) {
  auto first = makeServer("taken");
  ASSERT_TRUE(first);
  // The first server is still alive here, which is what separates this case from the stale socket
  // below.
  auto second = FrameServer::create({.name = "taken", .folder = folder()});
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), FrameServerError::nameInUse);
}

TEST_F(FrameServerTest, AStaleSocketOfACrashedRunIsTakenOver) {
  std::filesystem::create_directories(folder());
  // create_directories leaves the mode to the umask, often 0755, and the server refuses a folder
  // open to others. Setting 0700 makes sure the test reaches the socket check.
  std::filesystem::permissions(folder(), std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  const auto path = folder() / "stale.sock";
  const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  // bind creates the file at the path. listen is never called, so a connection attempt is refused
  // although the file exists.
  ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(socket);  // the file stays, nobody listens: what a killed process leaves

  EXPECT_TRUE(makeServer("stale"));
}

TEST_F(FrameServerTest, AFileThatIsNotOurSocketIsLeftAlone) {
  std::filesystem::create_directories(folder());
  std::filesystem::permissions(folder(), std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  std::ofstream(folder() / "notes.sock") << "keep me";
  auto created = FrameServer::create({.name = "notes", .folder = folder()});
  ASSERT_FALSE(created.ok());
  // The same error as for a live server: the name is taken either way, and the file must survive
  // the attempt.
  EXPECT_EQ(created.error(), FrameServerError::nameInUse);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder() / "notes.sock"));
}

TEST_F(FrameServerTest, AFolderOpenToOthersIsRefused) {
  std::filesystem::create_directories(folder());
  // Owner access is complete; the read and search bits for group and others are the only reason
  // left to refuse.
  std::filesystem::permissions(folder(), std::filesystem::perms(0755), std::filesystem::perm_options::replace);
  auto created = FrameServer::create({.name = "open", .folder = folder()});
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error(), FrameServerError::folderUnsafe);
}

TEST_F(FrameServerTest, WithoutARuntimeFolderNothingIsServed) {
  auto created = FrameServer::create({.name = "nowhere", .folder = {}});
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error(), FrameServerError::noRuntimeFolder);
}

TEST_F(FrameServerTest, StoppingRemovesTheCapsFile) {
  auto server = makeServer("gone");
  ASSERT_TRUE(server);
  // Copied before the reset, because the server cannot be asked for its path afterwards.
  const auto caps = server->capsPath();
  EXPECT_TRUE(std::filesystem::exists(caps));
  server.reset();
  EXPECT_FALSE(std::filesystem::exists(caps));
}

// Runs `command` under /bin/sh while the server offers frames; answers whether it ended well.
bool runWhileOffering(const std::string& command, const std::function<void()>& offerFrame) {
  // The list must end in a null pointer. The cast below is needed because posix_spawn takes
  // pointers to non-const char.
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t child = 0;
  if (::posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
  int status = 0;
  bool exited = false;
  // At most 200 rounds of about 50 ms, so a command that never gets its frame is given up after
  // roughly ten seconds.
  for (int attempt = 0; attempt < 200 && !exited; ++attempt) {
    offerFrame();
    ::usleep(50 * 1000);  // paces the offered frames; nothing is asserted about time
    // With WNOHANG, waitpid answers 0 while the child runs and its pid once it has been reaped;
    // status means something only in the second case.
    exited = ::waitpid(child, &status, WNOHANG) == child;
  }
  // The killed shell is still waited for, so no zombie is left. exited stays false, which makes
  // the answer false whatever status now holds.
  if (!exited) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  return exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A raw file has no header, so size and format are simply what the caller states. What
// expectPattern then really tests is the byte count, 64 * 32 * 4 = 8192 for these frames, and the
// contents.
testing::ShmFrameClient::Frame readRaw(const std::filesystem::path& file, int width, int height) {
  std::ifstream stream(file, std::ios::binary);
  return {width, height, "BGRA", {std::istreambuf_iterator<char>(stream), {}}};
}

// The command the README gives: gst-launch-1.0 with the caps file's text.
TEST_F(FrameServerTest, GstLaunchReadsAFrameWithTheDocumentedCommand) {
  auto server = makeServer("launch");
  ASSERT_TRUE(server);
  const auto output = scratch_.path() / "frame.raw";
  // num-buffers=1 ends the stream after one frame, so the command exits by itself. The double
  // quotes keep the caps text one argument when the shell puts it in.
  const std::string command = "gst-launch-1.0 -q shmsrc socket-path=" + server->socketPath().string() +
                              " is-live=true num-buffers=1 ! \"$(cat " + server->capsPath().string() +
                              ")\" ! filesink location=" + output.string();
  ASSERT_TRUE(runWhileOffering(command, offer(*server, 64, 32)));
  expectPattern(readRaw(output, 64, 32), 64, 32);
}

// The command the settings show and copy is that one with the server's own paths, quoted so that
// it still works from a folder whose name has a space or a quote in it. Here its display sink is
// swapped for a file and it stops after one frame.
TEST_F(FrameServerTest, TheReaderCommandReadsAFrameFromAnyFolder) {
  const std::filesystem::path folders[] = {folder(), scratch_.path() / "Anna's frames" / "kanvel"};
  for (const auto& where : folders) {
    // Only the parent is made here, so the server creates the last folder itself with the
    // permissions it needs.
    std::filesystem::create_directories(where.parent_path());
    auto created = FrameServer::create({.name = "reader", .folder = where, .width = 64, .height = 32});
    ASSERT_TRUE(created.ok()) << where;
    std::unique_ptr<FrameServer> server = std::move(created).value();
    std::string command = server->readerCommand();
    // The exact text is compared only for the first folder, whose plain path is expected without
    // quoting; the second is judged by whether the shell can run the command.
    if (where == folder()) {
      EXPECT_EQ(command, "gst-launch-1.0 shmsrc socket-path=" + server->socketPath().string() + " is-live=true ! \"$(cat " +
                             server->capsPath().string() + ")\" ! videoconvert ! autovideosink");
    }
    const auto output = scratch_.path() / "reader.raw";
    // Otherwise the file from the first folder's round could satisfy the check in the second.
    std::filesystem::remove(output);
    const std::string sink = " ! videoconvert ! autovideosink";
    // Asserted before cutting, since the subtraction below would wrap on a command shorter than
    // the suffix.
    ASSERT_TRUE(command.ends_with(sink)) << command;
    command = command.substr(0, command.size() - sink.size()) + " ! filesink location=" + output.string();
    const size_t live = command.find(" is-live=true");
    ASSERT_NE(live, std::string::npos) << command;
    // This goes in before the insertion of " -q" nearer the front, which would move everything
    // behind it by three characters and make the position in live wrong.
    command.insert(live, " num-buffers=1");
    command.insert(std::string("gst-launch-1.0").size(), " -q");
    ASSERT_TRUE(runWhileOffering(command, offer(*server, 64, 32))) << command;
    expectPattern(readRaw(output, 64, 32), 64, 32);
  }
}

}  // namespace
}  // namespace kanvel::platform
