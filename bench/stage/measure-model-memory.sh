#!/usr/bin/env bash
# What avatar models cost the page in the real web engine: makes the usual models with
# web/tools/make-test-vrm.mjs (one of VRoid Studio's size, the largest geometry the model check
# passes, a 190 MB model with 4096² textures, and the three small hostile files the check refuses)
# and runs BM_ModelInPage on each under Xvfb, the bundled sample first. Each line of the log says
# whether the check passes the file and what it counts; the benchmark's counters give the load time,
# the web process's resident memory and its peak, and the render rate meanwhile.
#
# usage: bench/stage/measure-model-memory.sh [build folder] [models folder]
# environment: KANVEL_BENCH_SETTLE_SECONDS (10): how long each model is drawn before the reading
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$here/build}"
models="${2:-$build/model-memory}"
node="${KANVEL_NODE:-node}"
mkdir -p "$models"
make() {
  [ -f "$models/$1.vrm" ] || "$node" "$here/web/tools/make-test-vrm.mjs" "$2" "$models/$1.vrm" "${@:3}"
  list="${list:+$list:}$models/$1.vrm"
}
list=""
make vroid-size realistic
make largest-geometry realistic vertices=500000 textures=1 textureSide=16
make textured-190mb realistic textures=3 textureSide=4096
make hostile-accessors accessors
make hostile-morph-targets morphs
make hostile-nodes nodes
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
KANVEL_BENCH_MODELS="$list" xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/bench/stage/kanvel_stage_benchmarks" --benchmark_filter='BM_ModelInPage'
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
