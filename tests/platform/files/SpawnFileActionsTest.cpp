#include "platform/files/SpawnFileActions.h"
#include "support/ChildDescriptors.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>

extern char** environ;

using namespace kanvel;
using kanvel::testing::TempDir;

// This process holds descriptors without close-on-exec, as a library's may be (GStreamer's file
// source, a socket a library made): a program it starts holds its standard streams and what it was
// handed, and none of those.
TEST(SpawnFileActions, AChildHoldsOnlyItsStandardStreamsAndWhatItIsHanded) {
  TempDir dir;
  const std::filesystem::path clip = dir / "clip.avi";
  std::ofstream(clip) << "stands for the sample clip";
  const int file = ::open(clip.c_str(), O_RDONLY);  // without O_CLOEXEC, on purpose
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  int handed[2];
  ASSERT_EQ(::pipe(handed), 0);

  files::SpawnFileActions actions;
  actions.silenceStandardStreams();
  actions.hand(handed[1], 3);
  const std::string listing = "KANVEL_TEST_LIST_DESCRIPTORS=" + (dir / "held").string();
  std::vector<char*> env{const_cast<char*>(listing.c_str()), nullptr};
  char self[] = "/proc/self/exe";
  char* argv[] = {self, nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", actions.get(), nullptr, argv, env.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  const std::map<int, std::string> held = kanvel::testing::readChildDescriptors(dir / "held");
  std::vector<int> numbers;
  for (const auto& [fd, target] : held) numbers.push_back(fd);
  EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(held.count(3) ? held.at(3) : "", kanvel::testing::descriptorTarget(handed[1]));
  for (const auto& [fd, target] : held) {
    EXPECT_NE(target, clip.string()) << fd;
    EXPECT_NE(target, kanvel::testing::descriptorTarget(sockets[0])) << fd;
    EXPECT_NE(target, kanvel::testing::descriptorTarget(sockets[1])) << fd;
  }
  for (int fd : {file, sockets[0], sockets[1], handed[0], handed[1]}) ::close(fd);
}
