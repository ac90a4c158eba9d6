#include "app/KanvelApp.h"

#include <cstdlib>

int main(int argc, char* argv[]) {
  // The ONNX Runtime build we ship keeps usage telemetry and uploads it over HTTPS unless told not
  // to. Camera-derived work stays on this computer, so it is switched off before any thread starts.
  ::setenv("ORT_DISABLE_TELEMETRY", "1", 1);
  kanvel::KanvelApp app;
  return app.run(argc, argv);
}
