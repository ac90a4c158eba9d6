// Raw 1920×1080 RGBA frames posted by the page to the upload route, as the renderer posts them: how
// many reach the video routing per second, and the CPU the host and the engine's processes spend.
// The goal is 30 per second.
#include "BenchProcessTimes.h"

#include "platform/dispatch/MainThread.h"
#include "platform/time/GLibClock.h"
#include "stage/web/VRMWebView.h"

#include <benchmark/benchmark.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

using namespace kanvel;

namespace {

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
  options.routing.ingestRGBA = [&](kanvel::FrameBytes bytes, int64_t, int64_t, bool) {
    if (bytes->size() == 1920u * 1080u * 4u) ++reached;
  };
  options.routing.ingestJPEG = [](std::vector<uint8_t>) {};
  options.routing.bindCaptureControl = [](const void*, std::function<void(bool, int64_t, int64_t, int64_t)>) {};
  options.routing.unbindCaptureControl = [](const void*) {};
  auto* window = new Gtk::Window();
  window->set_default_size(960, 540);
  auto* view = Gtk::make_managed<VRMWebView>(std::move(options), VRMWebSettings{}, VRMWebCallbacks{}, time::GLibClock::shared());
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
  const bench::ProcessTimes start = bench::ProcessTimes::ofSelfAndChildren();
  for (auto _ : state) {
    const int64_t target = reached + 1;
    runUntil([&] { return reached >= target; });
  }
  const bench::ProcessTimes end = bench::ProcessTimes::ofSelfAndChildren();
  const double wall = end.wallSeconds - start.wallSeconds;
  const double cpu = end.cpuSeconds - start.cpuSeconds;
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
