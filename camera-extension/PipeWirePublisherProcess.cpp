#include "PipeWirePublisherProcess.h"

#include "platform/files/SpawnFileActions.h"

#include <csignal>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kanvel::extension {
namespace {

// The child's end of the status pipe.
constexpr int kChildStatusFd = 3;

}  // namespace

PipeWirePublisherProcess::PipeWirePublisherProcess(time::Clock& clock, std::string program, std::string socketPath,
                                                   std::function<void()> changed)
    : program_(std::move(program)),
      socketPath_(std::move(socketPath)),
      supervisor_(clock, [this] { return launch(); }, std::move(changed)) {}

PipeWirePublisherProcess::~PipeWirePublisherProcess() {
  closeStatus();
  // Before the child is reaped here, so that GLib does not wait for it as well.
  childWatch_.reset();
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool PipeWirePublisherProcess::launch() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  // The child keeps its standard streams and exactly this one end, nothing else of this process.
  files::SpawnFileActions actions;
  actions.hand(ends[1], kChildStatusFd);
  std::vector<std::string> args{program_, "--publish-pipewire", "--socket", socketPath_};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program_.c_str(), actions.get(), nullptr, argv.data(), environ);
  ::close(ends[1]);
  if (spawned != 0) {
    ::close(ends[0]);
    return false;
  }
  pid_ = pid;
  statusFd_ = ends[0];
  line_.clear();
  statusWatch_ = gobject::MainLoopSource(g_unix_fd_add(
      statusFd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](int, GIOCondition, void* self) -> gboolean {
        static_cast<PipeWirePublisherProcess*>(self)->statusReadable();
        return G_SOURCE_CONTINUE;
      },
      this));
  childWatch_ = gobject::MainLoopSource(g_child_watch_add(
      pid_, [](GPid, int, void* self) { static_cast<PipeWirePublisherProcess*>(self)->exited(); }, this));
  return true;
}

void PipeWirePublisherProcess::statusReadable() {
  char chunk[256];
  const ssize_t n = ::read(statusFd_, chunk, sizeof(chunk));
  if (n <= 0) {
    // The child closed its end: it is ending, and the child watch reports when it is gone.
    closeStatus();
    return;
  }
  line_.append(chunk, static_cast<size_t>(n));
  const auto end = line_.find('\n');
  if (end == std::string::npos) return;
  const std::string line = line_.substr(0, end);
  line_.erase(0, end + 1);
  if (line == "ready") {
    supervisor_.childReady();
  } else if (line.rfind("failed ", 0) == 0) {
    supervisor_.childFailed(line.substr(7));
  }
}

void PipeWirePublisherProcess::closeStatus() {
  statusWatch_.reset();
  if (statusFd_ >= 0) ::close(statusFd_);
  statusFd_ = -1;
}

void PipeWirePublisherProcess::exited() {
  // GLib has reaped the child and removes the watch after this call.
  childWatch_.reset();
  pid_ = -1;
  // A last line may still wait in the pipe when the child wrote it just before it ended.
  while (statusFd_ >= 0) statusReadable();
  supervisor_.childEnded();
}

}  // namespace kanvel::extension
