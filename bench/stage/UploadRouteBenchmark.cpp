// Raw 1920×1080 RGBA frames posted by the page to the upload route, as the renderer posts them: how
// many reach the video routing per second, and the CPU the host and the engine's processes spend.
// The goal is 30 per second.
#include "platform/dispatch/MainThread.h"
#include "stage/web/VRMWebView.h"

#include <benchmark/benchmark.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

using namespace kanvel;

namespace {

// User plus system CPU seconds of this process and of its children (the engine's web and network
// processes).
double cpuSeconds() {
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  const auto self = std::to_string(getpid());
  double total = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  while (dirent* entry = readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(file, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string state, ppid;
    fields >> state >> ppid;
    if (pid != self && ppid != self) continue;
    std::string skip;
    for (int i = 0; i < 9; ++i) fields >> skip;
    double utime = 0, stime = 0;
    fields >> utime >> stime;
    total += (utime + stime) / tick;
  }
  closedir(proc);
  return total;
}

void runUntil(const std::function<bool()>& done) { platform::MainThread::runUntil(done); }

void uploadRoute(benchmark::State& state, int inFlight) {
  static bool initialised = [] {
    gtk_init();
    Gtk::init_gtkmm_internals();
    return true;
  }();
  (void)initialised;
  int64_t reached = 0;
  VRMWebView::Options options;
  options.webVRMFolder = KANVEL_FIXTURE_PAGE;
  options.routing.ingestRGBA = [&](std::vector<uint8_t> bytes, int64_t, int64_t, bool) {
    if (bytes.size() == 1920u * 1080u * 4u) ++reached;
  };
  options.routing.ingestJPEG = [](std::vector<uint8_t>) {};
  options.routing.bindCaptureControl = [](const void*, std::function<void(bool, int64_t, int64_t, int64_t)>) {};
  options.routing.unbindCaptureControl = [](const void*) {};
  auto* window = new Gtk::Window();
  window->set_default_size(960, 540);
  auto* view = Gtk::make_managed<VRMWebView>(std::move(options), VRMWebSettings{}, VRMWebCallbacks{});
  window->set_child(*view);
  window->present();
  runUntil([&] { return view->coordinator().bridgeReady(); });

  // Each lane posts its next frame when the previous one is answered, as the renderer does.
  view->evaluate("window.__run = true; const frame = new Uint8Array(1920 * 1080 * 4);"
                 "const lane = () => { if (!window.__run) return;"
                 " fetch('oculet-vrm://vcam/frame?w=1920&h=1080', {method: 'POST', body: frame}).then(lane, lane); };"
                 "for (let i = 0; i < " + std::to_string(inFlight) + "; ++i) lane();");
  runUntil([&] { return reached > 0; });

  const int64_t startFrames = reached;
  const double startCPU = cpuSeconds();
  const auto startWall = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const int64_t target = reached + 1;
    runUntil([&] { return reached >= target; });
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - startWall).count();
  const double cpu = cpuSeconds() - startCPU;
  state.counters["frames_per_second"] = static_cast<double>(reached - startFrames) / wall;
  // One core's worth is 100 %.
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
  view->evaluate("window.__run = false;");
  window->destroy();
  delete window;
}

void BM_UploadRouteOneInFlight(benchmark::State& state) { uploadRoute(state, 1); }
void BM_UploadRouteFourInFlight(benchmark::State& state) { uploadRoute(state, 4); }

}  // namespace

BENCHMARK(BM_UploadRouteOneInFlight)->Iterations(120)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadRouteFourInFlight)->Iterations(240)->Unit(benchmark::kMillisecond);
