#include "platform/sysext/ProcessExtensionManager.h"

#include "platform/dispatch/MainThread.h"
#include "platform/files/AtomicFile.h"
#include "platform/log/Log.h"

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace kanvel::sysext {
namespace {

// Runs a command without a shell; its exit status, or -1 when it could not run.
int run(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int systemctl(std::initializer_list<std::string> arguments) {
  std::vector<std::string> command{"systemctl", "--user"};
  command.insert(command.end(), arguments);
  return run(command);
}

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
                                                 Mode mode)
    : executable_(std::move(executable)), unitFolder_(unitFolder.empty() ? defaultUnitFolder() : std::move(unitFolder)) {
  if (mode == Mode::childProcess) systemd_ = false;
}

ProcessExtensionManager::~ProcessExtensionManager() {
  *alive_ = false;
  if (child_ > 0) {
    ::kill(child_, SIGTERM);
    ::waitpid(child_, nullptr, 0);
  }
}

bool ProcessExtensionManager::usesSystemd() {
  if (!systemd_) systemd_ = systemctl({"show-environment"}) == 0;
  return *systemd_;
}

std::string ProcessExtensionManager::unitText() const {
  return "[Unit]\nDescription=kanvel Camera (virtual camera of kanvel)\n\n[Service]\nExecStart=" + executable_.string() +
         "\nRestart=on-failure\n\n[Install]\nWantedBy=default.target\n";
}

bool ProcessExtensionManager::childAlive() {
  if (child_ <= 0) return false;
  if (::waitpid(child_, nullptr, WNOHANG) == 0) return true;
  child_ = -1;
  return false;
}

ProcessExtensionManager::Outcome ProcessExtensionManager::activate() {
  if (usesSystemd()) {
    std::error_code ec;
    std::filesystem::create_directories(unitFolder_, ec);
    if (!files::writeAtomically(unitFolder_ / kUnitName, unitText(), 0644).ok()) {
      return Outcome::failure("the user unit could not be written");
    }
    if (systemctl({"daemon-reload"}) != 0 || systemctl({"enable", "--now", kUnitName}) != 0 ||
        systemctl({"restart", kUnitName}) != 0) {
      return Outcome::failure("systemctl --user could not start the camera extension");
    }
    return {};
  }
  // Replacing, as an activation over an installed copy does.
  if (childAlive()) {
    ::kill(child_, SIGTERM);
    ::waitpid(child_, nullptr, 0);
    child_ = -1;
  }
  std::string path = executable_.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) {
    return Outcome::failure("the camera extension could not be started: " + path);
  }
  child_ = pid;
  return {};
}

ProcessExtensionManager::Outcome ProcessExtensionManager::deactivate() {
  if (usesSystemd()) {
    systemctl({"disable", "--now", kUnitName});
    std::error_code ec;
    std::filesystem::remove(unitFolder_ / kUnitName, ec);
    systemctl({"daemon-reload"});
    return {};
  }
  if (childAlive()) {
    ::kill(child_, SIGTERM);
    ::waitpid(child_, nullptr, 0);
  }
  child_ = -1;
  return {};
}

ProcessExtensionManager::Outcome ProcessExtensionManager::properties() {
  Outcome outcome;
  const bool registered = usesSystemd() ? std::filesystem::exists(unitFolder_ / kUnitName) : childAlive();
  if (registered) outcome.properties.push_back({});
  return outcome;
}

void ProcessExtensionManager::submit(RequestID request, RequestKind kind, RequestDelegate& delegate) {
  Outcome outcome;
  switch (kind) {
    case RequestKind::activation: outcome = activate(); break;
    case RequestKind::deactivation: outcome = deactivate(); break;
    case RequestKind::properties: outcome = properties(); break;
  }
  // Answered from the main loop, as the system answers: never inside the caller's submit.
  platform::MainThread::post([alive = alive_, request, kind, outcome, &delegate] {
    if (!*alive) return;
    if (!outcome.ok) {
      delegate.requestDidFail(request, outcome.error);
    } else if (kind == RequestKind::properties) {
      delegate.requestFoundProperties(request, outcome.properties);
    } else {
      delegate.requestDidFinish(request);
    }
  });
}

}  // namespace kanvel::sysext
