#!/usr/bin/env bash
# Measures the whole application in Face Link with VMC to 127.0.0.1 on the sample clip: CPU use in
# per cent of one core (utime+stime from /proc/<pid>/stat) over a measurement window after a warm-up,
# and resident memory (VmRSS) at its end. Runs under an Xvfb display of its own, the application
# pinned to one core, with a settings file of its own in a throw-away home.
#
# usage: bench/app/measure-facelink.sh [kanvel binary]
# environment: MEASURE_DISPLAY (:173), MEASURE_CPU (6), MEASURE_WARMUP (15 s), MEASURE_SECONDS (30 s),
#              MEASURE_MOSAIC (true|false, default true), GSK_RENDERER (GTK's default when unset)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
binary="${1:-$here/build/bin/kanvel}"
display="${MEASURE_DISPLAY:-:173}"
cpu="${MEASURE_CPU:-6}"
warmup="${MEASURE_WARMUP:-15}"
seconds="${MEASURE_SECONDS:-30}"
mosaic="${MEASURE_MOSAIC:-true}"

home="$(mktemp -d /tmp/kanvel-measure.XXXXXX)"
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT

mkdir -p "$home/config/kanvel" "$home/data" "$home/run"
chmod 700 "$home/run"
cat >"$home/config/kanvel/com.tessaforge.kanvel.json" <<JSON
{
  "app.didCompleteOnboarding": true,
  "app.useMode": "faceLink",
  "camera.selectedDeviceID": "sample-clip",
  "onboarding.acceptedPrivateAPI": true,
  "output.protocol": "vmc",
  "vmc.udp.host": "127.0.0.1",
  "vmc.udp.port": 39539,
  "privacy.mosaicPreview": $mosaic,
  "vcam.captureEnabled": false
}
JSON

Xvfb "$display" -screen 0 1400x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1

HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" \
  DISPLAY="$display" KANVEL_RESOURCES_DIR="$here/resources" \
  taskset -c "$cpu" "$binary" >"$home/log.txt" 2>&1 &
app_pid=$!

ticks() { awk '{print $14 + $15}' "/proc/$app_pid/stat"; }
sleep "$warmup"
kill -0 "$app_pid" 2>/dev/null || { echo "kanvel exited during warm-up:" >&2; cat "$home/log.txt" >&2; exit 1; }
start_ticks=$(ticks)
start_ns=$(date +%s%N)
sleep "$seconds"
end_ticks=$(ticks)
end_ns=$(date +%s%N)
rss_kib=$(awk '/^VmRSS:/ {print $2}' "/proc/$app_pid/status")
hz=$(getconf CLK_TCK)
awk -v t=$((end_ticks - start_ticks)) -v hz="$hz" -v ns=$((end_ns - start_ns)) -v rss="$rss_kib" \
  'BEGIN { printf "cpu %.1f %% of one core over %.1f s, VmRSS %.0f MiB\n", 100 * t / hz / (ns / 1e9), ns / 1e9, rss / 1024 }'
