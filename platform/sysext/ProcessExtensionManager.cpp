#include "platform/sysext/ProcessExtensionManager.h"

#include "platform/dispatch/MainThread.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/SpawnFileActions.h"
#include "platform/files/TrustedLibrary.h"
#include "platform/log/Log.h"

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace kanvel::sysext {
namespace {

std::filesystem::path defaultUnitFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path base = config && *config ? config : std::filesystem::path(home ? home : "/tmp") / ".config";
  return base / "systemd" / "user";
}

}  // namespace

struct ProcessExtensionManager::Outcome {
  bool ok = true;
  std::string error;
  std::vector<ExtensionProperties> properties;
  static Outcome failure(std::string why) { return Outcome{false, std::move(why), {}}; }
};

ProcessExtensionManager::ProcessExtensionManager(std::filesystem::path executable, std::filesystem::path unitFolder,
                                                 Mode mode, std::chrono::milliseconds commandLimit)
    : executable_(std::move(executable)),
      unitFolder_(unitFolder.empty() ? defaultUnitFolder() : std::move(unitFolder)),
      runner_(commandLimit) {
  if (mode == Mode::childProcess) systemd_ = false;
}

ProcessExtensionManager::~ProcessExtensionManager() {
  weakFactory_.invalidate();
  runner_.cancel();
  queue_.post([this] { stopChild(); });
  // queue_ is destroyed first among the members: it runs what is left (cancelled requests return at
  // once) and joins, so no task outlives the members it uses.
}

std::string ProcessExtensionManager::unitText() const {
  return "[Unit]\nDescription=kanvel Camera (virtual camera of kanvel)\n\n[Service]\nExecStart=" + execStartWord(executable_.string()) +
         "\nRestart=on-failure\n\n[Install]\nWantedBy=default.target\n";
}

// systemd splits ExecStart at white space, reads C escapes inside quotes and expands % specifiers
// everywhere: a path is quoted, its backslashes and quotes escaped and each % doubled.
std::string ProcessExtensionManager::execStartWord(const std::string& path) {
  std::string word = "\"";
  for (char c : path) {
    if (c == '\\' || c == '"') word += '\\';
    if (c == '%') word += '%';
    word += c;
  }
  return word + "\"";
}

void ProcessExtensionManager::submit(RequestID request, RequestKind kind, RequestDelegate& delegate) {
  queue_.post([this, weak = weakFactory_.weak(), request, kind, &delegate] {
    if (runner_.cancelled()) return;
    Outcome outcome = perform(kind);
    // Answered from the main loop, as the system answers: never inside the caller's submit.
    platform::MainThread::post([weak, request, kind, outcome = std::move(outcome), &delegate] {
      if (!weak) return;
      if (!outcome.ok) {
        delegate.requestDidFail(request, outcome.error);
      } else if (kind == RequestKind::properties) {
        delegate.requestFoundProperties(request, outcome.properties);
      } else {
        delegate.requestDidFinish(request);
      }
    });
  });
}

ProcessExtensionManager::Outcome ProcessExtensionManager::perform(RequestKind kind) {
  const bool systemd = usesSystemd();
  // Cancelled during the probe: the manager is going away, and nothing must be started for it.
  if (runner_.cancelled()) return Outcome::failure("the request was cancelled");
  switch (kind) {
    case RequestKind::activation: return activate(systemd);
    case RequestKind::deactivation: return deactivate(systemd);
    case RequestKind::properties: return properties(systemd);
  }
  return Outcome::failure("unknown request");
}

Result<int, CommandRunner::Error> ProcessExtensionManager::systemctl(const std::vector<std::string>& arguments) {
  std::vector<std::string> command{"systemctl", "--user"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return runner_.run(std::move(command));
}

bool ProcessExtensionManager::usesSystemd() {
  if (!systemd_) {
    const auto probe = systemctl({"show-environment"});
    if (!probe.ok() && probe.error() == CommandRunner::Error::cancelled) return false;  // says nothing
    systemd_ = probe.ok() && probe.value() == 0;
  }
  return *systemd_;
}

bool ProcessExtensionManager::childAlive() {
  if (child_ <= 0) return false;
  if (::waitpid(child_, nullptr, WNOHANG) == 0) return true;
  child_ = -1;
  return false;
}

void ProcessExtensionManager::stopChild() {
  if (childAlive()) {
    ::kill(child_, SIGTERM);
    ::waitpid(child_, nullptr, 0);
  }
  child_ = -1;
}

ProcessExtensionManager::Outcome ProcessExtensionManager::activate(bool systemd) {
  // The service runs with this user's rights: a file someone else could have replaced is not started.
  const files::LibraryCheck check = files::checkProgramFile(executable_);
  if (!check.ok()) return Outcome::failure("the camera extension was refused: " + files::describe(check));
  // The unit file is the install in both ways of running: without a user manager it is what tells
  // the next start of the application that the service was installed, and is to be started again.
  if (!files::writeAtomically(unitFolder_ / kUnitName, unitText()).ok()) {
    return Outcome::failure("the user unit could not be written");
  }
  if (systemd) {
    // `restart` starts a stopped unit and replaces a running one, so the extension starts once
    // either way; `enable --now` before it would start it and at once restart it.
    for (const auto& step : std::vector<std::vector<std::string>>{{"daemon-reload"}, {"enable", kUnitName},
                                                                   {"restart", kUnitName}}) {
      const auto ran = systemctl(step);
      if (!ran.ok() || ran.value() != 0) {
        return Outcome::failure("systemctl --user could not start the camera extension: " + step.front() + " " +
                                describe(ran, runner_.limit()));
      }
    }
    return {};
  }
  // Replacing, as an activation over an installed copy does.
  stopChild();
  return startChild();
}

ProcessExtensionManager::Outcome ProcessExtensionManager::startChild() {
  std::string path = executable_.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  // The service's log joins ours on the standard streams; nothing else of this process reaches it
  // (the sample clip GStreamer holds open, the display's and the bus's sockets, the device sockets).
  files::SpawnFileActions actions;
  if (posix_spawn(&pid, argv[0], actions.get(), nullptr, argv, environ) != 0) {
    return Outcome::failure("the camera extension could not be started: " + path);
  }
  child_ = pid;
  return {};
}

ProcessExtensionManager::Outcome ProcessExtensionManager::deactivate(bool systemd) {
  if (systemd) {
    (void)systemctl({"disable", "--now", kUnitName});
    std::error_code ec;
    std::filesystem::remove(unitFolder_ / kUnitName, ec);
    (void)systemctl({"daemon-reload"});
    return {};
  }
  stopChild();
  std::error_code ec;
  std::filesystem::remove(unitFolder_ / kUnitName, ec);
  return {};
}

// Without a user manager nobody starts an installed service at login: the application does, the
// first time it asks after its own start (and again whenever its child has ended), as the manager
// would. A service already serving its socket (started by hand) makes the child end at once.
ProcessExtensionManager::Outcome ProcessExtensionManager::properties(bool systemd) {
  Outcome outcome;
  if (!std::filesystem::exists(unitFolder_ / kUnitName)) return outcome;
  outcome.properties.push_back({});
  if (!systemd && !childAlive() && files::checkProgramFile(executable_).ok()) {
    const Outcome started = startChild();
    if (!started.ok) log::warning("sysext", started.error);
  }
  return outcome;
}

}  // namespace kanvel::sysext
