#include "ExtensionProviderSource.h"

#include "platform/crash/CrashReportingBootstrap.h"
#include "platform/cmio/CameraDevice.h"
#include "platform/log/Log.h"
#include "platform/time/GLibClock.h"

#include <glib-unix.h>
#include <gst/gst.h>

namespace {

int quit(void* loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

// kanvel-camera-extension [--socket PATH]: serves the virtual camera until it is told to stop.
int main(int argc, char** argv) {
  kanvel::CrashReportingBootstrap::applyExtensionStartup();
  gst_init(&argc, &argv);

  std::string socketPath = kanvel::cmio::deviceSocketPath().string();
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--socket") socketPath = argv[i + 1];
  }

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // A stop by the service manager removes the socket instead of leaving a dead one behind; set up
  // before the socket exists, so that a stop right after the start is caught as well.
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGINT, quit, loop);

  kanvel::extension::ExtensionProviderSource provider(kanvel::time::GLibClock::shared());
  if (!provider.serve(socketPath)) return 1;
  provider.publish();
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  kanvel::log::info("camera-extension", "stopped");
  return 0;
}
