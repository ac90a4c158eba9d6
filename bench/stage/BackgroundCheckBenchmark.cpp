// How long the background check takes for the largest picture it passes: an 8192² PNG read through
// to IEND and its image data inflated (on the intake's worker at an install; on the main thread the
// first time the page asks for a background found in place, after which it is remembered). The
// picture is made with web/tools/make-test-vrm.mjs's PNG writer (zlib level 1), as photographs are
// compressed, into the benchmark's temporary folder.
#include "stage/BackgroundAssetStore.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace kanvel;

namespace {

std::filesystem::path picture(const char* kind) {
  const auto file = std::filesystem::temp_directory_path() / (std::string("kanvel-bench-background-") + kind + ".png");
  if (std::filesystem::exists(file)) return file;
  const std::string pixel = std::string(kind) == "noise"
                                ? "{ s ^= s << 13; s ^= s >>> 17; s ^= s << 5; const v = s >>> 0; return [v & 255, (v >> 8) & 255, (v >> 16) & 255, 255]; }"
                                : "[x & 255, y & 255, 128, 255]";
  const std::string script = "import('" KANVEL_TEST_VRM_TOOL "').then(async (m) => { const fs = await import('node:fs'); let s = 7; "
                             "fs.writeFileSync('" + file.string() + "', m.png(8192, 8192, (x, y) => " + pixel + ")); });";
  const std::string command = std::string("'") + KANVEL_NODE + "' -e \"" + script + "\"";
  if (std::system(command.c_str()) != 0) std::abort();
  return file;
}

void checkBackground(benchmark::State& state, const char* kind) {
  const auto file = picture(kind);
  for (auto _ : state) {
    const auto checked = BackgroundAssetStore::checkImage(file);
    if (!checked) state.SkipWithError("the picture was refused");
    benchmark::DoNotOptimize(checked);
  }
  state.counters["file_mib"] = static_cast<double>(std::filesystem::file_size(file)) / (1 << 20);
}

}  // namespace

BENCHMARK_CAPTURE(checkBackground, gradient8192, "gradient")->Name("BM_BackgroundCheck/gradient8192")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(checkBackground, noise8192, "noise")->Name("BM_BackgroundCheck/noise8192")->Unit(benchmark::kMillisecond);
