#include "app/KanvelApp.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
  // The ONNX Runtime build we ship keeps usage telemetry and uploads it over HTTPS unless told not
  // to. Camera-derived work stays on this computer, so it is switched off before any thread starts.
  ::setenv("ORT_DISABLE_TELEMETRY", "1", 1);
  kanvel::KanvelApp app;
  const int status = app.run(argc, argv);
  if (app.leavesWorkRunning()) {
    // A landmarker still being made (its bundle on a slow disk) runs inside ONNX Runtime on a thread
    // nothing joins; the exit handlers would destroy the runtime under it. Everything of ours was
    // closed and written at quit, so the process ends without them.
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return status;
}
