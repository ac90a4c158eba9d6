// Writes one line of each level in two subsystems, for LogTest to read from its standard error.
#include "platform/log/Log.h"

int main() {
  using namespace kanvel;
  log::debug("capture", "capture debug line");
  log::info("capture", "capture info line");
  log::info("FaceCVA", "tracking info line");
  log::warning("FaceCVA", "tracking warning line");
  log::error("VRMWebView", "stage error line");
  return 0;
}
