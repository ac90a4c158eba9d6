#include "platform/sysext/CommandRunner.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <future>
#include <sys/stat.h>

namespace kanvel::sysext {
namespace {

using namespace std::chrono_literals;
using Outcome = Result<int, CommandRunner::Error>;

TEST(CommandRunnerTest, ReportsHowACommandEnded) {
  struct Case {
    const char* name;
    std::vector<std::string> command;
    std::chrono::milliseconds limit;
    Outcome expected;
  };
  const std::vector<Case> cases = {
      {"exit status", {"sh", "-c", "exit 3"}, 10s, Outcome::success(3)},
      {"program found through PATH", {"true"}, 10s, Outcome::success(0)},
      {"missing program", {"/nonexistent/kanvel-no-such-tool"}, 10s, Outcome::failure(CommandRunner::Error::couldNotStart)},
      {"killed by a signal", {"sh", "-c", "kill -9 $$"}, 10s, Outcome::failure(CommandRunner::Error::killedBySignal)},
      // With no time left the hung command is killed at once instead of holding the caller.
      {"overstays the limit", {"sleep", "600"}, 0ms, Outcome::failure(CommandRunner::Error::timedOut)},
  };
  for (const auto& c : cases) {
    CommandRunner runner(c.limit);
    EXPECT_EQ(runner.run(c.command), c.expected) << c.name;
  }
}

// The command tells its process id through a FIFO, so the cancel comes while it surely runs.
TEST(CommandRunnerTest, CancelKillsTheRunningCommandAndRefusesLaterOnes) {
  testing::TempDir folder;
  const auto fifo = folder / "started";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  CommandRunner runner(60s);
  auto running = std::async(std::launch::async, [&] {
    return runner.run({"sh", "-c", "echo $$ > '" + fifo.string() + "'; exec sleep 600"});
  });
  int pid = 0;
  std::ifstream(fifo) >> pid;
  ASSERT_GT(pid, 0);
  runner.cancel();
  EXPECT_EQ(running.get(), Outcome::failure(CommandRunner::Error::cancelled));
  EXPECT_EQ(::kill(pid, 0), -1) << "killed and reaped";
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(runner.run({"true"}), Outcome::failure(CommandRunner::Error::cancelled));
}

TEST(CommandRunnerTest, DescribesAnOutcomeForAMessage) {
  struct Case {
    Outcome outcome;
    std::chrono::milliseconds limit;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {Outcome::success(3), 10s, "exited with status 3"},
      {Outcome::failure(CommandRunner::Error::timedOut), 10s, "did not answer within 10 s"},
      {Outcome::failure(CommandRunner::Error::timedOut), 2500ms, "did not answer within 2.5 s"},
      {Outcome::failure(CommandRunner::Error::couldNotStart), 10s, "could not be run"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.outcome, c.limit), c.expected);
}

}  // namespace
}  // namespace kanvel::sysext
