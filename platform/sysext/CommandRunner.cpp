#include "platform/sysext/CommandRunner.h"

#include "platform/files/SpawnFileActions.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kanvel::sysext {
namespace {

using Clock = std::chrono::steady_clock;

std::string number(long long value) {
  std::array<char, 24> text{};
  auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  return std::string(text.data(), end);
}

int spawn(std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  files::SpawnFileActions actions;
  actions.silenceStandardStreams();
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), environ);
  return spawned == 0 ? pid : -1;
}

Result<int, CommandRunner::Error> reap(int pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Result<int, CommandRunner::Error>::failure(CommandRunner::Error::couldNotStart);
  }
  if (WIFEXITED(status)) return Result<int, CommandRunner::Error>::success(WEXITSTATUS(status));
  return Result<int, CommandRunner::Error>::failure(CommandRunner::Error::killedBySignal);
}

Result<int, CommandRunner::Error> killAndReap(int pid, CommandRunner::Error why) {
  ::kill(pid, SIGKILL);
  (void)reap(pid);
  return Result<int, CommandRunner::Error>::failure(why);
}

}  // namespace

CommandRunner::CommandRunner(std::chrono::milliseconds limit)
    : limit_(limit), cancelFD_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CommandRunner::~CommandRunner() {
  if (cancelFD_ >= 0) ::close(cancelFD_);
}

void CommandRunner::cancel() {
  cancelled_ = true;
  // The counter stays set, so every later wait sees the cancellation at once.
  if (cancelFD_ >= 0) (void)!::eventfd_write(cancelFD_, 1);
}

Result<int, CommandRunner::Error> CommandRunner::run(std::vector<std::string> arguments) {
  if (cancelled()) return Result<int, Error>::failure(Error::cancelled);
  const int pid = spawn(arguments);
  if (pid < 0) return Result<int, Error>::failure(Error::couldNotStart);
  return await(pid);
}

// A pidfd lets one poll wait for the child, the limit and a cancellation together, and it names
// this child only, so a reused process id is never signalled.
Result<int, CommandRunner::Error> CommandRunner::await(int pid) {
  const int pidFD = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidFD < 0) return reap(pid);  // an old kernel: the caller's own time limit has to do
  const auto deadline = Clock::now() + limit_;
  std::array<pollfd, 2> watched{pollfd{pidFD, POLLIN, 0}, pollfd{cancelFD_, POLLIN, 0}};
  Result<int, Error> outcome = Result<int, Error>::failure(Error::timedOut);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const int ready = ::poll(watched.data(), watched.size(), static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0 && watched[0].revents != 0) {
      outcome = reap(pid);
    } else if (ready > 0 && watched[1].revents != 0) {
      outcome = killAndReap(pid, Error::cancelled);
    } else {
      outcome = killAndReap(pid, Error::timedOut);
    }
    break;
  }
  ::close(pidFD);
  return outcome;
}

std::string describe(const Result<int, CommandRunner::Error>& result, std::chrono::milliseconds limit) {
  if (result.ok()) return "exited with status " + number(result.value());
  switch (result.error()) {
    case CommandRunner::Error::couldNotStart: return "could not be run";
    case CommandRunner::Error::timedOut: {
      const auto tenths = limit.count() / 100;
      return "did not answer within " + number(tenths / 10) + (tenths % 10 ? "." + number(tenths % 10) : "") + " s";
    }
    case CommandRunner::Error::cancelled: return "was cancelled";
    case CommandRunner::Error::killedBySignal: return "was killed by a signal";
  }
  return "failed";
}

}  // namespace kanvel::sysext
