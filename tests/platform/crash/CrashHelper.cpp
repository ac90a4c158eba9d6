// A process that applies a crash-report choice the way the application or the camera extension
// does, then dies the way it is told to. Usage: kanvel_crash_helper <scenario> <crash>
//   scenario: opt-in | opt-out | opt-in-then-out | extension | none
//   crash:    segv | abort | exception | thread-segv
#include "platform/crash/CrashReportingBootstrap.h"
#include "settings/CrashReporting.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <sys/resource.h>
#include <thread>

namespace {

volatile int* nullTarget = nullptr;

[[noreturn]] void crash(std::string_view how) {
  if (how == "abort") std::abort();
  if (how == "exception") throw std::runtime_error("uncaught");
  if (how == "thread-segv") {
    std::thread([] { *nullTarget = 1; }).join();
  }
  *nullTarget = 1;
  std::abort();
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <scenario> <crash>\n", argv[0]);
    return 2;
  }
  // No core files in the build tree.
  struct rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);

  const std::string_view scenario = argv[1];
  auto& reporting = kanvel::CrashReporting::shared();
  if (scenario == "opt-in") {
    reporting.apply(true, kanvel::AppUseMode::faceLink);
  } else if (scenario == "opt-out") {
    reporting.apply(false, kanvel::AppUseMode::faceLink);
  } else if (scenario == "opt-in-then-out") {
    reporting.apply(true, kanvel::AppUseMode::avatarStudio);
    reporting.apply(false, kanvel::AppUseMode::avatarStudio);
  } else if (scenario == "extension") {
    kanvel::CrashReportingBootstrap::applyExtensionStartup();
  } else if (scenario != "none") {
    return 2;
  }
  crash(argv[2]);
}
