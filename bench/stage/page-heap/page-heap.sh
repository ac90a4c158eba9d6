#!/usr/bin/env bash
# The avatar page alone in the real web engine (WebKitGTK's MiniBrowser under an Xvfb display of its
# own), driven by bridge frames from a loopback server as the application would drive it, with the
# engine's collector logging each collection (JSC_logGC). Tells the page's live JavaScript heap (what
# a full collection leaves) from what the generational collector has not yet freed, and whether the
# web process's resident memory follows either.
#
# Prints, every PAGE_HEAP_INTERVAL seconds: seconds, the web process's VmRSS (MiB), the heap after
# the last collection (MiB) and its kind (eden or full); at the end the full collections seen.
#
# usage: bench/stage/page-heap/page-heap.sh [page folder]   (default: build/share/kanvel/WebVRM)
# environment: PAGE_HEAP_MINUTES (20), PAGE_HEAP_INTERVAL (30 s), PAGE_HEAP_HZ (30 frames of each
#              kind a second), PAGE_HEAP_POSE (tests/data/footage/person-raised-hand-pose.jsonl; a
#              tests/data/footage/golden/ref_pose_*.json adds the hands of the same clip),
#              PAGE_HEAP_TRANSPORT (page: the page's own pulls; fetch or xhr: the frames read at that
#              rate by fetch() or by one XMLHttpRequest per kind, without the page taking them),
#              PAGE_HEAP_GENERATIONAL (1; 0 makes every collection a full one, JSC_useGenerationalGC=0),
#              PAGE_HEAP_PORT (18790)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../../.." && pwd)"
page="${1:-$repo/build/share/kanvel/WebVRM}"
minutes="${PAGE_HEAP_MINUTES:-20}"
interval="${PAGE_HEAP_INTERVAL:-30}"
hz="${PAGE_HEAP_HZ:-30}"
pose="${PAGE_HEAP_POSE:-$repo/tests/data/footage/person-raised-hand-pose.jsonl}"
generational="${PAGE_HEAP_GENERATIONAL:-1}"
port="${PAGE_HEAP_PORT:-18790}"
browser=/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser
[ -x "$browser" ] || { echo "page-heap: $browser is missing (Debian's libwebkitgtk-6.0-4 ships it)" >&2; exit 1; }

work="$(mktemp -d /tmp/kanvel-page-heap.XXXXXX)"
server_pid="" xvfb_pid="" browser_pid=""
stop_all() {
  local pid
  for pid in $browser_pid $server_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  for pid in $browser_pid $server_pid $xvfb_pid; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop_all EXIT

mkdir -p "$work/site"
cp -r "$page"/. "$work/site/"
cp "$here/harness.html" "$work/site/"
python3 "$here/frames.py" "$work/site" "$port" "$pose" "$repo/tests/data/stage/vrmt-face.bin" &
server_pid=$!
Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
waited=0
while { [ ! -s "$work/display" ] || ! curl -s -o /dev/null "http://127.0.0.1:$port/harness.html"; } && [ $waited -lt 100 ]; do
  sleep 0.2
  waited=$((waited + 1))
done
DISPLAY=":$(head -n 1 "$work/display")" JSC_logGC=1 JSC_useGenerationalGC="$generational" \
  "$browser" "http://127.0.0.1:$port/harness.html?hz=$hz&transport=${PAGE_HEAP_TRANSPORT:-page}" >"$work/log.txt" 2>&1 &
browser_pid=$!

# The web process below the browser (the engine may start it through a helper).
web_pid() {
  local pid at
  for pid in $(pgrep WebKitWebProces || true); do
    at=$pid
    while [ "$at" -gt 1 ] && [ "$at" != "$browser_pid" ]; do at=$(awk '{print $4}' "/proc/$at/stat" 2>/dev/null || echo 1); done
    if [ "$at" = "$browser_pid" ]; then echo "$pid"; return 0; fi
  done
  return 0
}

start=$(date +%s)
end=$((start + minutes * 60))
echo "# seconds web_MiB heap_MiB collection   (hz $hz, generational $generational)"
while :; do
  now=$(date +%s)
  pid=$(web_pid)
  rss=0
  [ -n "$pid" ] && rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
  last=$( (grep -a -o '=> [A-Za-z]*Collection\|=> [0-9]*kb' "$work/log.txt" || true) | tail -n 2 | tr '\n' ' ')
  awk -v t=$((now - start)) -v r="$rss" -v last="$last" 'BEGIN {
    n = split(last, f, " "); kind = "-"; kb = 0
    for (i = 1; i <= n; ++i) { if (f[i] ~ /Collection$/) kind = f[i] == "EdenCollection" ? "eden" : "full"; if (f[i] ~ /kb$/) kb = f[i] + 0 }
    printf "%d %.1f %.1f %s\n", t, r / 1024, kb / 1024, kind }'
  [ "$now" -ge "$end" ] && break
  wait_for=$((interval - ($(date +%s) - now)))
  [ "$wait_for" -gt 0 ] && sleep "$wait_for"
done
echo "# full collections (heap after, MiB): $( (grep -a -A3 '=> FullCollection' "$work/log.txt" || true) | (grep -a -o '=> [0-9]*kb' || true) | awk '{printf "%.1f ", $2 / 1024}')"
echo "# eden collections: $(grep -a -c '=> EdenCollection' "$work/log.txt" || true)"
