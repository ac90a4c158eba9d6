// The renderer's own capture in the real web engine: the avatar page with the sample avatar, its
// capture switched on as the video routing switches it (30 per second at 1920×1080), and every
// 8,294,400-byte frame that reaches the routing counted. Reports the frames per second that arrive,
// the page's render rate meanwhile, the CPU share of the host and the engine's processes, and the
// page's own mean milliseconds per capture stage. The goal is 30 frames per second.
#include "BenchProcessTimes.h"

#include "platform/dispatch/MainThread.h"
#include "platform/time/GLibClock.h"
#include "stage/web/VRMWebView.h"

#include <benchmark/benchmark.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

using namespace kanvel;

namespace {

void runUntil(const std::function<bool()>& done) { platform::MainThread::runUntil(done); }

void rendererCapture(benchmark::State& state) {
  static bool initialised = [] {
    gtk_init();
    Gtk::init_gtkmm_internals();
    return true;
  }();
  (void)initialised;
  int64_t reached = 0;
  double renderFps = 0;
  bool modelReady = false;
  VRMWebView::Options options;
  // Another build of the renderer folder may be measured against this one.
  const char* page = std::getenv("KANVEL_BENCH_RENDERER_PAGE");
  options.webVRMFolder = page != nullptr ? page : KANVEL_RENDERER_PAGE;
  options.routing.ingestRGBA = [&](kanvel::FrameBytes bytes, int64_t, int64_t, bool) {
    if (bytes->size() == 1920u * 1080u * 4u) ++reached;
  };
  options.routing.ingestJPEG = [](std::vector<uint8_t>) {};
  options.routing.bindCaptureControl = [](const void*, std::function<void(bool, int64_t, int64_t, int64_t)> on) {
    on(true, 30, 1920, 1080);
  };
  options.routing.unbindCaptureControl = [](const void*) {};
  VRMWebCallbacks callbacks;
  callbacks.onRenderFps = [&](double fps) { renderFps = fps; };
  callbacks.onVRMExpressionsReady = [&](bool ready, const std::vector<std::string>&, bool) { modelReady = ready; };
  auto* window = new Gtk::Window();
  window->set_default_size(960, 540);
  auto* view = Gtk::make_managed<VRMWebView>(std::move(options), VRMWebSettings{}, callbacks, time::GLibClock::shared());
  window->set_child(*view);
  window->present();
  runUntil([&] { return view->coordinator().bridgeReady(); });
  view->update({VRMWebSettings{}, {}, {}});
  runUntil([&] { return modelReady && reached > 2; });

  const bench::ProcessTimes start = bench::ProcessTimes::ofSelfAndChildren();
  const int64_t startFrames = reached;
  for (auto _ : state) {
    const int64_t target = reached + 1;
    runUntil([&] { return reached >= target; });
  }
  const bench::ProcessTimes end = bench::ProcessTimes::ofSelfAndChildren();
  const double wall = end.wallSeconds - start.wallSeconds;
  state.counters["frames_per_second"] = static_cast<double>(reached - startFrames) / wall;
  state.counters["render_fps"] = renderFps;
  // One core's worth is 100 %.
  state.counters["cpu_percent"] = 100.0 * (end.cpuSeconds - start.cpuSeconds) / wall;
  // Less sensitive than the rate to other work on the machine.
  state.counters["cpu_ms_per_frame"] = 1000.0 * (end.cpuSeconds - start.cpuSeconds) / static_cast<double>(reached - startFrames);

  std::optional<PageValue> stages;
  view->evaluateForValue("JSON.stringify(window.OculetVRM.captureDebugDump().capture.stageMilliseconds)",
                         [&](PageValue value) { stages = std::move(value); });
  runUntil([&] { return stages.has_value(); });
  if (stages->value && stages->value->is_string()) std::cout << "capture stage milliseconds: " << stages->value->dump() << std::endl;
  window->destroy();
  delete window;
}

}  // namespace

// KANVEL_BENCH_CAPTURE_FRAMES: how many frames to wait for (150), more to profile the processes meanwhile.
int64_t captureFrames() {
  const char* text = std::getenv("KANVEL_BENCH_CAPTURE_FRAMES");
  const int64_t frames = text != nullptr ? std::atoll(text) : 0;
  return frames > 0 ? frames : 150;
}

BENCHMARK(rendererCapture)->Name("BM_RendererCaptureToRouting")->Iterations(captureFrames())->Unit(benchmark::kMillisecond);
