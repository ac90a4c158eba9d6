// What one avatar model costs the page in the real web engine: how long the page takes from the
// load to showing it, and the web process's resident memory (now and at its peak) once it has drawn
// the model for a few seconds with capture on, as the routing runs it. One benchmark for each file
// in KANVEL_BENCH_MODELS (paths separated by ':'), served to the page as the user's model without
// the model check, so that a file the check refuses can be measured too; the bundled sample first.
// bench/stage/measure-model-memory.sh makes the usual files and runs it.
#include "platform/dispatch/MainThread.h"
#include "platform/time/GLibClock.h"
#include "stage/VRMModelCheck.h"
#include "stage/web/VRMWebView.h"

#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace kanvel;

namespace {

struct Memory {
  double residentMiB = 0;
  double peakMiB = 0;
};

// The engine's web processes below this one (the sandbox launcher stands between them), summed.
struct WebProcesses {
  int count = 0;
  Memory memory;
};

WebProcesses webProcesses() {
  std::map<long, long> parents;
  std::vector<long> web;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    long parent = 0;
    rest >> state >> parent;
    parents[std::stol(id)] = parent;
    if (line.compare(open + 1, 15, "WebKitWebProces") == 0) web.push_back(std::stol(id));
  }
  WebProcesses found;
  Memory& memory = found.memory;
  for (long pid : web) {
    bool ours = false;
    for (long at = pid; at > 1 && !ours; at = parents.count(at) ? parents[at] : 0) ours = at == ::getpid();
    if (!ours) continue;
    ++found.count;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      std::istringstream fields(line);
      std::string key;
      double kilobytes = 0;
      fields >> key >> kilobytes;
      if (key == "VmRSS:") memory.residentMiB += kilobytes / 1024.0;
      if (key == "VmHWM:") memory.peakMiB += kilobytes / 1024.0;
    }
  }
  return found;
}

// KANVEL_BENCH_SETTLE_SECONDS: how long the page draws the model before its memory is read (10).
double settleSeconds() {
  const char* text = std::getenv("KANVEL_BENCH_SETTLE_SECONDS");
  const double seconds = text != nullptr ? std::atof(text) : 0;
  return seconds > 0 ? seconds : 10;
}

// Runs the main loop until `done` or for `seconds`, whichever comes first.
bool runUntil(const std::function<bool()>& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // Wakes the loop to look at the time while nothing else happens.
  const guint tick = g_timeout_add(100, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  platform::MainThread::runUntil([&] { return done() || std::chrono::steady_clock::now() >= end; });
  g_source_remove(tick);
  return done();
}

void modelInPage(benchmark::State& state, const std::filesystem::path& model) {
  static bool initialised = [] {
    gtk_init();
    Gtk::init_gtkmm_internals();
    return true;
  }();
  (void)initialised;
  const bool sample = model.empty();
  const auto checked = VRMModelCheck::checkFile(sample ? std::filesystem::path(KANVEL_RENDERER_PAGE) / "models" / "sample.vrm" : model);
  std::cout << (sample ? std::string("sample") : model.string()) << ": the check "
            << (checked ? "passes it" : "refuses it: " + logText(checked.error())) << std::endl;
  if (checked) {
    const VRMGeometry& g = checked->geometry;
    std::cout << "  nodes " << g.nodes << ", depth " << g.nodeDepth << ", meshes " << g.meshes << ", primitives " << g.primitives
              << ", vertices " << g.vertices << ", vertex MiB " << (g.vertexBytes >> 20) << ", morph targets " << g.morphTargets
              << ", morph MiB " << (g.morphTargetBytes >> 20) << ", joints " << g.joints << ", copied MiB " << (g.copiedBytes >> 20)
              << ", estimate MiB " << (VRMModelCheck::estimatedPageBytes(g) >> 20) << std::endl;
    state.counters["estimate_mib"] = static_cast<double>(VRMModelCheck::estimatedPageBytes(g) >> 20);
  }
  std::optional<std::string> outcome;
  double renderFps = 0;
  int64_t frames = 0;
  VRMWebView::Options options;
  options.webVRMFolder = KANVEL_RENDERER_PAGE;
  const auto serve = [model](std::string_view path) -> std::optional<std::filesystem::path> {
    if (path == "user/current.vrm") return model;
    return std::nullopt;
  };
  options.resolveUserPath = serve;
  options.resolveModelPath = serve;
  options.routing.ingestRGBA = [&](kanvel::FrameBytes, int64_t, int64_t, bool) { ++frames; };
  options.routing.ingestJPEG = [](std::vector<uint8_t>) {};
  options.routing.bindCaptureControl = [](const void*, std::function<void(bool, int64_t, int64_t, int64_t)> on) {
    on(true, 30, 1920, 1080);
  };
  options.routing.unbindCaptureControl = [](const void*) {};
  VRMWebCallbacks callbacks;
  callbacks.hasAcceptedVRMLicense = [](const std::string&) { return true; };
  callbacks.onRenderFps = [&](double fps) { renderFps = fps; };
  callbacks.onVRMShown = [&](const std::string&) { outcome = "shown"; };
  callbacks.onVRMLoadFailed = [&](const std::string&, const std::string& error) { outcome = "failed: " + error; };
  VRMWebSettings settings;
  settings.modelPath = sample ? "models/sample.vrm" : "user/current.vrm";
  auto* window = new Gtk::Window();
  window->set_default_size(960, 540);
  auto* view = Gtk::make_managed<VRMWebView>(std::move(options), settings, callbacks, time::GLibClock::shared());
  window->set_child(*view);
  window->present();
  runUntil([&] { return view->coordinator().bridgeReady(); }, 60);
  const Memory before = webProcesses().memory;
  const auto loadStart = std::chrono::steady_clock::now();
  view->update({settings, {}, {}});
  runUntil([&] { return outcome.has_value(); }, 600);
  const double loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count();
  const int64_t framesBefore = frames;
  const double settle = settleSeconds();
  for (auto _ : state) runUntil([] { return false; }, settle);
  const Memory after = webProcesses().memory;
  state.counters["load_seconds"] = loadSeconds;
  state.counters["web_mib_before"] = before.residentMiB;
  state.counters["web_mib"] = after.residentMiB;
  state.counters["web_peak_mib"] = after.peakMiB;
  state.counters["render_fps"] = renderFps;
  state.counters["frames_per_second"] = static_cast<double>(frames - framesBefore) / settle;
  std::cout << (sample ? std::string("sample") : model.string()) << ": " << outcome.value_or("no answer") << std::endl;
  window->destroy();
  delete window;
  // The web process ends with its view: it must be gone before the next model is measured.
  runUntil([] { return webProcesses().count == 0; }, 60);
}

const bool registered = [] {
  benchmark::RegisterBenchmark("BM_ModelInPage/sample", [](benchmark::State& state) { modelInPage(state, {}); })
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
  const char* list = std::getenv("KANVEL_BENCH_MODELS");
  std::istringstream models(list != nullptr ? list : "");
  for (std::string path; std::getline(models, path, ':');) {
    if (path.empty()) continue;
    const std::filesystem::path file(path);
    benchmark::RegisterBenchmark(("BM_ModelInPage/" + file.stem().string()).c_str(),
                                 [file](benchmark::State& state) { modelInPage(state, file); })
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  }
  return true;
}();

}  // namespace
