#!/usr/bin/env bash
# How much the application spends beside its models: the kanvel process's CPU over a span against
# the inference its own diagnostics time over the same span, the real application on the sample
# clip in the default view ("Both", the avatar with the camera inset), in three modes:
#
#   facelink  Face Link with VMC to 127.0.0.1.
#   avatar    Dudadu Zivode, hand and pose tracking off, its video to frame sharing at 1920 × 1080,
#             read by an independent GStreamer reader (shmsrc ! fakesink; its CPU is not counted).
#   hands     the same with hand and pose tracking on.
#
# Inference is what the trackers time of their own models, from the always-on timing files: the
# face engine's "total" of every face frame (/tmp/oculet-timing.jsonl) and the hand and pose
# tracker's "inferMs" of every frame (/tmp/hand-timing.jsonl). Those names are fixed, so each run
# gets a /tmp of its own (a private mount namespace, which needs root or user namespaces): another
# kanvel on the machine cannot add its lines to the count. CPU is utime + stime from /proc, of the
# kanvel process alone (every thread) and, beside it, of WebKit's web processes below it, in per cent
# of one core, and kanvel's per face frame; the ratio is kanvel's CPU over the inference, both in
# milliseconds a second. The trackers time their models by the clock, so on a machine with more
# runnable threads than cores the inference grows with the waiting and the ratio falls: the
# 1-minute load average is printed before and after each run, and only runs at a load below the
# number of cores compare with a quiet machine's.
#
# Binaries are run in turn (round after round, each mode in turn) so that a change of load falls on
# all of them alike; nothing is pinned, as users run it.
#
# usage: bench/app/measure-ratio.sh [kanvel binary ...]   (default: this tree's build)
# environment: MEASURE_MODES ("facelink avatar hands"), MEASURE_ROUNDS (1), MEASURE_WARMUP (15 s),
#              MEASURE_SECONDS (30 s), MEASURE_MOSAIC (true|false, default true, as by default),
#              MEASURE_STAGE ("Both"), MEASURE_PERF (a folder: `perf record -g` of the kanvel
#              process over the span, one perf.data per run, and its `perf report --sort dso,symbol`)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
. "$here/bench/app/session.sh"
binaries=("$@")
[ ${#binaries[@]} -gt 0 ] || binaries=("$here/build/bin/kanvel")
modes="${MEASURE_MODES:-facelink avatar hands}"
rounds="${MEASURE_ROUNDS:-1}"
warmup="${MEASURE_WARMUP:-15}"
seconds="${MEASURE_SECONDS:-30}"
mosaic="${MEASURE_MOSAIC:-true}"
stage="${MEASURE_STAGE:-Both}"
profiles="${MEASURE_PERF:-}"
hz=$(getconf CLK_TCK)
# The homes live outside the /tmp the application is given (WebKit's sandbox refuses one in /var/tmp).
homes="$here/build/measure-ratio"
mkdir -p "$homes"
namespace=(unshare --mount --propagation private)
[ "$(id -u)" -eq 0 ] || namespace=(unshare --map-root-user --mount --propagation private)

home=""
xvfb_pid=""
app_pid=""
reader_pid=""
perf_pid=""
stop_run() {
  [ -n "$perf_pid" ] && kill -INT "$perf_pid" 2>/dev/null && wait "$perf_pid" 2>/dev/null
  [ -n "$reader_pid" ] && kill "$reader_pid" 2>/dev/null && wait "$reader_pid" 2>/dev/null
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  [ -n "$home" ] && rm -rf "$home"
  perf_pid="" reader_pid="" app_pid="" xvfb_pid="" home=""
}
trap stop_run EXIT

size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }

# "<frames> <sum of key's milliseconds>" over the lines of file $1 from byte $2 to byte $3.
timed_sum() {
  local file="$1" from="$2" to="$3" key="$4"
  if [ ! -f "$file" ] || [ "$to" -le "$from" ]; then echo "0 0"; return; fi
  tail -c +"$((from + 1))" "$file" | head -c "$((to - from))" | awk -v key="\"$key\":" '
    { at = index($0, key); if (at == 0) next
      rest = substr($0, at + length(key)); n += 1; sum += rest + 0 }
    END { printf "%d %.3f\n", n, sum }'
}

run_one() {
  local binary="$1" mode="$2" label="$3"
  home="$(mktemp -d "$homes/run.XXXXXX")"
  mkdir -p "$home/config/kanvel" "$home/data" "$home/run" "$home/tmp"
  chmod 700 "$home/run"
  chmod 1777 "$home/tmp"
  local use=avatarStudio hands=false
  [ "$mode" = facelink ] && use=faceLink
  [ "$mode" = hands ] && hands=true
  write_measured_settings "$home/config/kanvel/com.tessaforge.kanvel.json" "$use" "$stage" "$mosaic" "$hands" syphon
  Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp 3>"$home/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  local waited=0
  while [ ! -s "$home/display" ] && [ $waited -lt 50 ]; do sleep 0.1; waited=$((waited + 1)); done
  local load_before
  load_before=$(load1)
  # The application's own /tmp, with the X server's sockets in it: WebKit's sandboxed processes
  # reach the display through them.
  # A build kept under /tmp stays where it is in that view.
  mkdir -p "$home/tmp/.X11-unix"
  local keep=/tmp/.X11-unix real
  real="$(realpath "$binary")"
  case "$real" in /tmp/*/*) keep="$keep /tmp/$(echo "${real#/tmp/}" | cut -d/ -f1)" ;; esac
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" \
    DISPLAY=":$(head -n 1 "$home/display")" \
    "${namespace[@]}" sh -c 'private="$1" binary="$2"; shift 2
      for folder in "$@"; do mkdir -p "$private${folder#/tmp}" && mount --bind "$folder" "$private${folder#/tmp}" || exit 1; done
      mount --rbind "$private" /tmp && exec "$binary"' sh "$home/tmp" "$binary" $keep >"$home/log.txt" 2>&1 &
  app_pid=$!

  if [ "$mode" != facelink ]; then
    local socket="$home/run/kanvel/kanvel.sock" caps="$home/run/kanvel/kanvel.caps"
    waited=0
    while [ ! -S "$socket" ] || [ ! -s "$caps" ]; do
      sleep 0.5
      waited=$((waited + 1))
      if [ $waited -gt 120 ] || ! kill -0 "$app_pid" 2>/dev/null; then
        echo "$label $mode: no frame-sharing server appeared" >&2
        tail -n 20 "$home/log.txt" >&2
        stop_run
        return 1
      fi
    done
    gst-launch-1.0 -q shmsrc socket-path="$socket" is-live=true ! "$(cat "$caps")" ! fakesink sync=false \
      >"$home/reader.txt" 2>&1 &
    reader_pid=$!
  fi

  sleep "$warmup"
  if ! kill -0 "$app_pid" 2>/dev/null; then
    echo "$label $mode: kanvel exited during warm-up:" >&2
    cat "$home/log.txt" >&2
    stop_run
    return 1
  fi
  local face="$home/tmp/oculet-timing.jsonl" hand="$home/tmp/hand-timing.jsonl"
  local face0 hand0 face1 hand1 start end start_ns end_ns
  if [ -n "$profiles" ]; then
    mkdir -p "$profiles"
    perf record -g -o "$profiles/$label-$mode.data" -p "$app_pid" >/dev/null 2>&1 &
    perf_pid=$!
  fi
  face0=$(size_of "$face"); hand0=$(size_of "$hand")
  start=$(tree_ticks "$app_pid" | cut -d" " -f2,3)
  start_ns=$(date +%s%N)
  sleep "$seconds"
  end=$(tree_ticks "$app_pid" | cut -d" " -f2,3)
  end_ns=$(date +%s%N)
  face1=$(size_of "$face"); hand1=$(size_of "$hand")
  if [ -n "$perf_pid" ]; then
    kill -INT "$perf_pid" 2>/dev/null && wait "$perf_pid" 2>/dev/null
    perf_pid=""
  fi
  local face_sum hand_sum load_after
  face_sum=$(timed_sum "$face" "$face0" "$face1" total)
  hand_sum=$(timed_sum "$hand" "$hand0" "$hand1" inferMs)
  load_after=$(load1)
  stop_run
  if [ -n "$profiles" ]; then
    perf report -i "$profiles/$label-$mode.data" --no-children --sort dso,symbol --stdio 2>/dev/null \
      | grep -v '^$' | grep -E '^ +[0-9.]+%' | head -n 40 >"$profiles/$label-$mode.txt" || true
  fi
  awk -v label="$label" -v mode="$mode" -v s="$start" -v e="$end" -v hz="$hz" -v ns=$((end_ns - start_ns)) \
    -v face="$face_sum" -v hand="$hand_sum" -v lb="$load_before" -v la="$load_after" '
    BEGIN {
      split(s, a, " "); split(e, b, " "); split(face, f, " "); split(hand, h, " ")
      wall = ns / 1e9
      app = 100 * (b[1] - a[1]) / hz / wall; web = 100 * (b[2] - a[2]) / hz / wall
      inference = (f[2] + h[2]) / 10 / wall
      printf "%-10s %-8s kanvel %.0f %% of one core (%s ms a face frame), inference %.0f %% (face %d frames, %.1f ms; hands %d frames, %.1f ms), ratio x%s; web process %.0f %%; over %.1f s; load %s -> %s\n",
             label, mode, app, (f[1] > 0 ? sprintf("%.1f", 10 * app * wall / f[1]) : "-"), inference,
             f[1], (f[1] > 0 ? f[2] / f[1] : 0), h[1], (h[1] > 0 ? h[2] / h[1] : 0),
             (inference > 0 ? sprintf("%.2f", app / inference) : "-"), web, wall, lb, la
    }'
}

for round in $(seq 1 "$rounds"); do
  for mode in $modes; do
    for i in "${!binaries[@]}"; do
      label="build$((i + 1))"
      [ ${#binaries[@]} -eq 1 ] && label="build"
      [ "$rounds" -gt 1 ] && label="$label.r$round"
      run_one "${binaries[$i]}" "$mode" "$label" || true
    done
  done
done
