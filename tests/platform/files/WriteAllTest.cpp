/*
 * Exercises writeAll and readAt on real kernel objects: pipes, /dev/null, an invalid descriptor
 * and a temporary file. The pipe test drains from a second thread, because a blocking writer
 * cannot finish until somebody reads. The refusal cases run with SIGPIPE ignored, since its
 * default action would end the test process before the result could be checked.
 */
#include "platform/files/ReadAt.h"
#include "platform/files/WriteAll.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace {

using kanvel::files::writeAll;

// More than a pipe holds at once, so the writer has to wait for the reader and go on.
TEST(WriteAll, SendsEveryByteInOrderThroughAPipeSmallerThanTheText) {
  std::string text(1 << 20, '\0');
  // The period of 23 does not divide the 4096-byte reads, so a lost or swapped block shows in the
  // comparison: index 4096 holds 'c' (4096 % 23 = 2), not 'a' again.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::string received;
  std::thread reader([&] {
    char chunk[4096];
    ssize_t got;
    while ((got = read(ends[0], chunk, sizeof chunk)) > 0) received.append(chunk, static_cast<size_t>(got));
  });
  EXPECT_TRUE(writeAll(ends[1], text));
  // Gives the reader its end of file; without it read would go on waiting and join would never
  // return.
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_EQ(received, text);
}

TEST(WriteAll, ReportsADescriptorThatRefuses) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int readOnly = open("/dev/null", O_RDONLY);
  ASSERT_GE(readOnly, 0);
  close(ends[0]);  // a pipe without a reader
  struct Case {
    const char* name;
    int fd;
  };
  const Case cases[] = {{"no descriptor", -1}, {"read only", readOnly}, {"pipe without reader", ends[1]}};
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  for (const Case& c : cases) EXPECT_FALSE(writeAll(c.fd, "line\n")) << c.name;
  std::signal(SIGPIPE, previous);
  close(readOnly);
  close(ends[1]);
}

TEST(WriteAll, NothingToWriteIsDoneWithoutTouchingTheDescriptor) { EXPECT_TRUE(writeAll(-1, "")); }

}  // namespace

TEST(ReadAt, ReadsTheRangeAskedForOrNothingPastTheEnd) {
  kanvel::testing::TempDir dir;
  const auto path = dir / "file";
  std::ofstream(path) << "0123456789";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(kanvel::files::readAt(fd, 2, 3), std::optional<std::string>("234"));
  EXPECT_EQ(kanvel::files::readAt(fd, 0, 10), std::optional<std::string>("0123456789"));
  // Bytes 8 and 9 exist but byte 10 does not, and a range met only in part gives no result rather
  // than "89".
  EXPECT_EQ(kanvel::files::readAt(fd, 8, 3), std::nullopt) << "the file ends before the range does";
  EXPECT_EQ(kanvel::files::readAt(fd, 4, 0), std::optional<std::string>(""));
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0) << "the descriptor's position does not move";
  ::close(fd);
  EXPECT_EQ(kanvel::files::readAt(fd, 0, 1), std::nullopt) << "a closed descriptor";
}
