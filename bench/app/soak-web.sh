#!/usr/bin/env bash
# A soak of the avatar page's memory: the real application in Dudadu Zivode with hand and pose
# tracking on, under an Xvfb display of its own, a throw-away home and the sample device playing a
# recording (by default the performer with a raised hand, so that a body, an arm and a hand are in
# view all the time), its video to frame sharing read by an independent GStreamer reader. Every
# SOAK_INTERVAL seconds it prints one line: seconds since the start, VmRSS of WebKit's web processes
# under the application and of the application itself (MiB), the 1-minute load average.
#
# At the end it prints the least-squares slope of the web process's VmRSS (MiB an hour) over the
# whole run and over the part after SOAK_SETTLE seconds (caches and pools fill in the first minutes).
# With SOAK_MAPS set to a file, a breakdown of the web process's resident memory by kind of mapping
# (the heap, anonymous mappings, shared memory, files) is appended to it at the start and every ten
# samples, which tells a growing JavaScript heap from growing GL buffers or frame slots.
#
# usage: bench/app/soak-web.sh [kanvel binary]   (default: this tree's build)
# environment: SOAK_MINUTES (60), SOAK_INTERVAL (30 s), SOAK_SETTLE (180 s), SOAK_MAPS (unset),
#              SOAK_CLIP (tests/data/footage/selfie_webcam.mp4, a performer moving her hands; empty
#              plays the sample clip), SOAK_VIEW (Both, the default view; "SampleHead 3D", "2D Overlay"),
#              SOAK_DESTINATION (syphon; none leaves the capture off), SOAK_HANDS (true),
#              SOAK_SHOT (a file: a screenshot of the screen at the end), SOAK_LOG (a file: the
#              application's log, copied there at the end; with JSC_logGC=1 in the environment it
#              holds the web process's heap size after each of the engine's collections)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
. "$here/bench/app/session.sh"
binary="${1:-$here/build/bin/kanvel}"
minutes="${SOAK_MINUTES:-60}"
interval="${SOAK_INTERVAL:-30}"
settle="${SOAK_SETTLE:-180}"
maps="${SOAK_MAPS:-}"
clip="${SOAK_CLIP-$here/tests/data/footage/selfie_webcam.mp4}"
view="${SOAK_VIEW:-Both}"
destination="${SOAK_DESTINATION:-syphon}"
hands="${SOAK_HANDS:-true}"
shot="${SOAK_SHOT:-}"
log="${SOAK_LOG:-}"

home="$(mktemp -d /tmp/kanvel-soak.XXXXXX)"
xvfb_pid="" app_pid="" reader_pid=""
stop_all() {
  if [ -n "$log" ] && [ -f "$home/log.txt" ]; then cp "$home/log.txt" "$log"; fi
  local pid
  for pid in $reader_pid $app_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  for pid in $reader_pid $app_pid $xvfb_pid; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$home"
}
trap stop_all EXIT

mkdir -p "$home/config/kanvel" "$home/data" "$home/run"
chmod 700 "$home/run"
cat >"$home/config/kanvel/com.tessaforge.kanvel.json" <<JSON
{
  "app.didCompleteOnboarding": true,
  "app.useMode": "avatarStudio",
  "avatar.videoDestination": "$destination",
  "camera.selectedDeviceID": "sample-clip",
  "onboarding.acceptedPrivateAPI": true,
  "preview.showBlendshapePanel": false,
  "preview.visualizationMode": "$view",
  "tracking.handTrackingEnabled": $hands,
  "tracking.poseTrackingEnabled": $hands,
  "updates.feedURL": "https://127.0.0.1:9/x",
  "updates.policyURL": "https://127.0.0.1:9/x"
}
JSON

Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp 3>"$home/display" >/dev/null 2>&1 &
xvfb_pid=$!
waited=0
while [ ! -s "$home/display" ] && [ $waited -lt 50 ]; do sleep 0.1; waited=$((waited + 1)); done
display=":$(head -n 1 "$home/display")"
# The engine's collector logs each collection (JSC_logGC), so the page's live JavaScript heap can be
# told from the rest of the web process's memory.
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" \
  DISPLAY="$display" KANVEL_SAMPLE_CLIP="$clip" JSC_logGC="${JSC_logGC:-1}" "$binary" >"$home/log.txt" 2>&1 &
app_pid=$!

if [ "$destination" = syphon ]; then
  socket="$home/run/kanvel/kanvel.sock" caps="$home/run/kanvel/kanvel.caps"
  wait_for_frame_sharing "$home" "$app_pid" soak || exit 1
  gst-launch-1.0 -q shmsrc socket-path="$socket" is-live=true ! "$(cat "$caps")" ! fakesink sync=false \
    >/dev/null 2>&1 &
  reader_pid=$!
fi

# The web processes below the application (the page's, and any other the engine started).
web_pids() {
  proc_table | awk -v root="$app_pid" '
    {
      pid = $1 + 0; parent[pid] = $2 + 0
      rest = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", rest); name[pid] = rest
    }
    END {
      for (pid in name) {
        if (name[pid] !~ /^WebKitWebProces/) continue
        for (at = parent[pid]; at > 1 && (at in parent); at = parent[at]) if (at == root) { print pid; break }
      }
    }'
}
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
# The JavaScript heap (KiB) the newest full collection of the page's heap left, from the collector's
# log; 0 before the first one. Each of the engine's heaps logs under its own address: the page's is
# the largest.
heap_after_full_kib() {
  { grep -a -o 'GC<0x[0-9a-f]*>: \(START [A-Za-z]* [0-9]*kb => [A-Za-z]*Collection\|.*=> [0-9]*kb, \)' "$home/log.txt" 2>/dev/null || true; } |
    awk '{ at = $1 }
         /Collection$/ { full[at] = $NF == "FullCollection"; next }
         full[at] { match($0, /=> [0-9]+kb, $/); kb[at] = substr($0, RSTART + 3, RLENGTH - 7) + 0; full[at] = 0 }
         END { m = 0; for (a in kb) if (kb[a] > m) m = kb[a]; print m }'
}

# Resident KiB of one process by kind of mapping.
map_breakdown() {
  awk '
    /^[0-9a-f]+-[0-9a-f]+ / {
      name = $6; for (i = 7; i <= NF; ++i) name = name " " $i
      if (name == "") kind = "anonymous"
      else if (name ~ /^\[heap\]/) kind = "heap"
      else if (name ~ /^\[stack/) kind = "stack"
      else if (name ~ /memfd:|\/dev\/shm|SYSV/) kind = "shared memory: " name
      else if (name ~ /^\//) kind = "files"
      else kind = name
      next
    }
    /^Rss:/ { rss[kind] += $2 }
    END { for (k in rss) if (rss[k] >= 1024) printf "  %8d KiB  %s\n", rss[k], k }' "/proc/$1/smaps" 2>/dev/null | sort -rn || true
}

samples="$home/samples"
start=$(date +%s)
end=$((start + minutes * 60))
n=0
echo "# seconds web_MiB kanvel_MiB load1 heap_MiB   (view $view, destination $destination, hands $hands, clip ${clip:-sample})"
while :; do
  now=$(date +%s)
  if ! kill -0 "$app_pid" 2>/dev/null; then echo "soak: kanvel exited" >&2; tail -n 20 "$home/log.txt" >&2; exit 1; fi
  web=0
  pids=$(web_pids)
  for pid in $pids; do web=$((web + $(rss_kib "$pid"))); done
  line=$(awk -v t=$((now - start)) -v w="$web" -v a="$(rss_kib "$app_pid")" -v l="$(cut -d' ' -f1 /proc/loadavg)" \
    -v h="$(heap_after_full_kib)" 'BEGIN { printf "%d %.1f %.1f %s %.1f", t, w / 1024, a / 1024, l, h / 1024 }')
  echo "$line" | tee -a "$samples"
  if [ -n "$maps" ] && [ $((n % 10)) -eq 0 ]; then
    for pid in $pids; do { echo "t=$((now - start)) s, web process $pid:"; map_breakdown "$pid"; } >>"$maps"; done
  fi
  n=$((n + 1))
  [ "$now" -ge "$end" ] && break
  wait_for=$((interval - ($(date +%s) - now)))
  [ "$wait_for" -gt 0 ] && sleep "$wait_for"
done

if [ -n "$shot" ]; then DISPLAY="$display" import -window root "$shot" 2>/dev/null && echo "# screenshot $shot"; fi
awk -v settle="$settle" '
  # Least-squares slope (MiB an hour) of column c over the samples from `from` seconds on.
  function slope(c, from,   i, k, sx, sy, sxx, sxy) {
    k = 0; sx = sy = sxx = sxy = 0
    for (i = 1; i <= n; ++i) if (t[i] >= from) { k++; sx += t[i]; sy += v[i, c]; sxx += t[i] * t[i]; sxy += t[i] * v[i, c] }
    return k > 2 ? 3600 * (k * sxy - sx * sy) / (k * sxx - sx * sx) : 0
  }
  { n++; t[n] = $1; for (c = 2; c <= NF; ++c) v[n, c] = $c }
  END {
    printf "# web process: %.1f -> %.1f MiB over %.1f min; slope %.1f MiB/h over the whole run, %.1f MiB/h after %d s\n",
      v[1, 2], v[n, 2], (t[n] - t[1]) / 60, slope(2, 0), slope(2, settle), settle
    printf "# kanvel: %.1f -> %.1f MiB; slope %.1f MiB/h after %d s\n", v[1, 3], v[n, 3], slope(3, settle), settle
    printf "# page heap after full collections: %.1f -> %.1f MiB; slope %.1f MiB/h after %d s\n", v[1, 5], v[n, 5], slope(5, settle), settle
    printf "# load %s -> %s\n", v[1, 4], v[n, 4]
  }' "$samples"
