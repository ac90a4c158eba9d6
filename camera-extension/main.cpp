#include "ExtensionProviderSource.h"
#include "PipeWireNode.h"

#include "platform/crash/CrashReportingBootstrap.h"
#include "platform/cmio/CameraDevice.h"
#include "platform/log/Log.h"
#include "platform/time/GLibClock.h"

#include <glib-unix.h>
#include <filesystem>
#include <gst/gst.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

int quit(void* loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

// The executable itself, for starting the PipeWire publisher child.
std::string ownProgram(const char* argv0) {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(argv0) : path.string();
}

}  // namespace

// kanvel-camera-extension [--socket PATH]: serves the virtual camera until it is told to stop.
// kanvel-camera-extension --publish-pipewire --socket PATH: the PipeWire node, started by the former.
int main(int argc, char** argv) {
  kanvel::CrashReportingBootstrap::applyExtensionStartup();

  std::string socketPath = kanvel::cmio::deviceSocketPath().string();
  bool publishPipeWire = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--socket" && i + 1 < argc) socketPath = argv[++i];
    if (arg == "--publish-pipewire") publishPipeWire = true;
  }
  if (publishPipeWire) {
    // Ends with the extension, even when the extension is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() == 1) return 1;
    return kanvel::extension::PipeWireNode::runChild(socketPath, 3);
  }
  gst_init(&argc, &argv);

  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  // A stop by the service manager removes the socket instead of leaving a dead one behind; set up
  // before the socket exists, so that a stop right after the start is caught as well.
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGINT, quit, loop);

  kanvel::extension::ExtensionProviderSource provider(kanvel::time::GLibClock::shared());
  if (!provider.serve(socketPath)) return 1;
  provider.publish(ownProgram(argv[0]));
  g_main_loop_run(loop);
  kanvel::log::info("camera-extension", "stopped");
  return 0;
}
