#pragma once

#include "platform/result/Result.h"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace kanvel::sysext {

// Runs short commands without a shell and waits for each one within a time limit. A command that
// overstays the limit, or is still running when `cancel` is called, is killed, so that a hung
// peer never holds the caller's thread for longer than the limit.
class CommandRunner {
 public:
  enum class Error { couldNotStart, timedOut, cancelled, killedBySignal };

  explicit CommandRunner(std::chrono::milliseconds limit);
  ~CommandRunner();
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  // The command's exit status, or why it has none. Output goes to /dev/null.
  Result<int, Error> run(std::vector<std::string> arguments);

  // From any thread: kills the command running now and refuses every later one.
  void cancel();
  bool cancelled() const { return cancelled_.load(); }

  std::chrono::milliseconds limit() const { return limit_; }

 private:
  Result<int, Error> await(int pid);

  std::chrono::milliseconds limit_;
  int cancelFD_ = -1;
  std::atomic<bool> cancelled_{false};
};

// "exited with status 3", "did not answer within 10 s", … for messages about a command.
std::string describe(const Result<int, CommandRunner::Error>& result, std::chrono::milliseconds limit);

}  // namespace kanvel::sysext
