#pragma once

#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/WeakFactory.h"
#include "platform/sysext/CommandRunner.h"
#include "platform/sysext/ExtensionRequests.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kanvel::sysext {

// The extension as a process of the user's session: a systemd user unit where `systemctl --user`
// reaches a user manager, otherwise a child of the application that lives as long as it does and
// is started again by the next start of the application. The unit file is the install either way.
// Activation never asks for a restart of the computer, and nothing here ever restarts it.
//
// Requests run one after another on a queue of their own, because systemctl waits for the user
// manager and a slow one must not freeze the interface; answers come back on the main thread.
class ProcessExtensionManager final : public ExtensionManager {
 public:
  static constexpr const char* kUnitName = "kanvel-camera-extension.service";
  // The limit of one systemctl run. A request runs at most four (the systemd probe, daemon-reload,
  // enable, restart), so even a hung user manager answers it with the command that hung before the
  // installer's own 45 s limit gives up with a reason-less timeout; and the queue moves on.
  static constexpr std::chrono::milliseconds kCommandLimit{10'000};

  enum class Mode { automatic, childProcess };

  // `executable` is the extension beside the application; `unitFolder` the user unit folder
  // ($XDG_CONFIG_HOME/systemd/user when empty). `childProcess` never asks systemd.
  explicit ProcessExtensionManager(std::filesystem::path executable, std::filesystem::path unitFolder = {},
                                   Mode mode = Mode::automatic, std::chrono::milliseconds commandLimit = kCommandLimit);
  // Kills a systemctl still running, drops the requests not begun and answers none of them; stops
  // the child-process extension.
  ~ProcessExtensionManager() override;

  void submit(RequestID request, RequestKind kind, RequestDelegate& delegate) override;

  // The unit file the activation writes.
  std::string unitText() const;
  // `path` as one ExecStart word.
  static std::string execStartWord(const std::string& path);

 private:
  struct Outcome;
  // All below run on queue_ only: it alone reads and writes systemd_ and child_.
  Outcome perform(RequestKind kind);
  Outcome activate(bool systemd);
  Outcome deactivate(bool systemd);
  Outcome properties(bool systemd);
  // Whether a user service manager answers; decided once, at the first request.
  bool usesSystemd();
  Result<int, CommandRunner::Error> systemctl(const std::vector<std::string>& arguments);
  bool childAlive();
  Outcome startChild();
  void stopChild();

  std::filesystem::path executable_;
  std::filesystem::path unitFolder_;
  std::optional<bool> systemd_;
  int child_ = -1;
  CommandRunner runner_;
  // Answers posted to the main loop check this before touching the delegate.
  WeakFactory<ProcessExtensionManager> weakFactory_{this};
  // Last, so that it is drained and joined before any member its tasks use goes away.
  platform::SerialQueue queue_{"kanvel.sysext"};
};

}  // namespace kanvel::sysext
