#!/usr/bin/env bash
# Measures the whole application as a user runs it, in one of its two modes, and compares builds in
# one run: each binary given is started in turn (round after round, so that a change of load on the
# machine falls on all of them alike) under an Xvfb display of its own, with a settings file of its
# own in a throw-away home and the sample clip as the camera.
#
#   facelink  Face Link with VMC to 127.0.0.1 (the privacy mosaic on, as by default).
#   avatar    Dudadu Zivode, the avatar alone on the stage ("SampleHead 3D"), its video to frame
#             sharing at 1920 × 1080, read by an independent GStreamer reader
#             (shmsrc ! fpsdisplaysink with a fakesink), which counts the frames that arrive.
#
# CPU is utime + stime from /proc of the application and every process below it (WebKit's web and
# network processes, their sandbox launchers), in per cent of one core, over the measurement window
# after a warm-up; the reader's own CPU is not counted. Resident memory (VmRSS) is read at the
# window's end. The 1-minute load average is printed before and after each run: the figures of a
# run under a load above about 4 (on 8 cores) are not comparable with a quiet machine's. CPU time per
# delivered frame is less sensitive to the load than the rates are.
#
# usage: bench/app/measure-app.sh facelink|avatar [kanvel binary ...]   (default: this tree's build)
# environment: MEASURE_ROUNDS (1), MEASURE_WARMUP (15 s), MEASURE_SECONDS (30 s),
#              MEASURE_PIN (unset: not pinned, as users run it; a CPU list such as 6 pins the
#              application with taskset), MEASURE_MOSAIC (true|false, default true),
#              MEASURE_SIZE (the Xvfb screen, 1400x1000x24; Xvfb picks a free display number),
#              MEASURE_STAGE (avatar: the visualization, "SampleHead 3D"; "Both" adds the camera inset),
#              MEASURE_DESTINATION (avatar: the video destination, syphon; none measures the stage alone),
#              MEASURE_SHOT (a folder: a screenshot of the screen at the window's end, per run),
#              MEASURE_HANDS (avatar: true|false, hand and pose tracking; default true, as a first
#              choice of the mode leaves it), MEASURE_CLIP (a recording the sample device plays in place
#              of its own clip, through KANVEL_SAMPLE_CLIP; tests/data/footage/person-raised-hand.mp4
#              keeps a performer with a raised hand in view),
#              GSK_RENDERER (GTK's default when unset)
# Each binary reads the resources of its own source tree (the build's default), so the renderer
# page of an older checkout is measured with that checkout's binary.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
. "$here/bench/app/session.sh"
mode="${1:-}"
case "$mode" in facelink | avatar) ;; *) echo "usage: $0 facelink|avatar [kanvel binary ...]" >&2; exit 2 ;; esac
shift
binaries=("$@")
[ ${#binaries[@]} -gt 0 ] || binaries=("$here/build/bin/kanvel")
rounds="${MEASURE_ROUNDS:-1}"
warmup="${MEASURE_WARMUP:-15}"
seconds="${MEASURE_SECONDS:-30}"
pin="${MEASURE_PIN:-}"
mosaic="${MEASURE_MOSAIC:-true}"
stage="${MEASURE_STAGE:-SampleHead 3D}"
destination="${MEASURE_DESTINATION:-syphon}"
screen="${MEASURE_SIZE:-1400x1000x24}"
shots="${MEASURE_SHOT:-}"
hands="${MEASURE_HANDS:-true}"
clip="${MEASURE_CLIP:-}"
hz=$(getconf CLK_TCK)

home=""
xvfb_pid=""
app_pid=""
reader_pid=""
stop_run() {
  [ -n "$reader_pid" ] && kill "$reader_pid" 2>/dev/null && wait "$reader_pid" 2>/dev/null
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  [ -n "$home" ] && rm -rf "$home"
  reader_pid="" app_pid="" xvfb_pid="" home=""
}
trap stop_run EXIT

# VmRSS in MiB of the application ($1) and the sum over its web processes.
rss_mib() {
  local app web=0 pid at
  app=$(awk '/^VmRSS:/ {print $2}' "/proc/$1/status")
  for pid in $(pgrep WebKitWebProces || true); do
    at=$pid
    while [ "$at" -gt 1 ] && [ "$at" != "$1" ]; do at=$(awk '{print $4}' "/proc/$at/stat" 2>/dev/null || echo 1); done
    [ "$at" = "$1" ] && web=$((web + $(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)))
  done
  echo "$((app / 1024)) $((web / 1024))"
}

# The reader's frame count so far: fpsdisplaysink's last "rendered: N".
frames_read() {
  local n
  n=$(grep -o 'rendered: [0-9]*' "$1" 2>/dev/null | tail -n 1 | cut -d' ' -f2)
  echo "${n:-0}"
}

run_one() {
  local binary="$1" label="$2"
  home="$(mktemp -d /tmp/kanvel-measure.XXXXXX)"
  mkdir -p "$home/config/kanvel" "$home/data" "$home/run"
  chmod 700 "$home/run"
  if [ "$mode" = facelink ]; then
    write_measured_settings "$home/config/kanvel/com.tessaforge.kanvel.json" faceLink "" "$mosaic" "$hands" "$destination"
  else
    write_measured_settings "$home/config/kanvel/com.tessaforge.kanvel.json" avatarStudio "$stage" "$mosaic" "$hands" "$destination"
  fi
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$home/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  local waited=0
  while [ ! -s "$home/display" ] && [ $waited -lt 50 ]; do sleep 0.1; waited=$((waited + 1)); done
  local display=":$(head -n 1 "$home/display")"
  local launch=()
  [ -n "$pin" ] && launch=(taskset -c "$pin")
  local load_before
  load_before=$(load1)
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" \
    DISPLAY="$display" KANVEL_SAMPLE_CLIP="$clip" "${launch[@]}" "$binary" >"$home/log.txt" 2>&1 &
  app_pid=$!

  local socket="$home/run/kanvel/kanvel.sock" caps="$home/run/kanvel/kanvel.caps"
  if [ "$mode" = avatar ] && [ "$destination" = syphon ]; then
    if ! wait_for_frame_sharing "$home" "$app_pid" "$label"; then
      stop_run
      return 1
    fi
    gst-launch-1.0 -v shmsrc socket-path="$socket" is-live=true ! "$(cat "$caps")" \
      ! fpsdisplaysink video-sink=fakesink text-overlay=false sync=false fps-update-interval=100 \
      >"$home/reader.txt" 2>&1 &
    reader_pid=$!
  fi

  sleep "$warmup"
  if ! kill -0 "$app_pid" 2>/dev/null; then
    echo "$label: kanvel exited during warm-up:" >&2
    cat "$home/log.txt" >&2
    stop_run
    return 1
  fi
  local start end start_ns end_ns frames_start=0 frames_end=0
  start=$(tree_ticks "$app_pid")
  [ -n "$reader_pid" ] && frames_start=$(frames_read "$home/reader.txt")
  start_ns=$(date +%s%N)
  sleep "$seconds"
  end=$(tree_ticks "$app_pid")
  [ -n "$reader_pid" ] && frames_end=$(frames_read "$home/reader.txt")
  end_ns=$(date +%s%N)
  local rss
  rss=$(rss_mib "$app_pid")
  if [ -n "$shots" ]; then
    mkdir -p "$shots"
    DISPLAY="$display" import -window root "$shots/$mode-$label.png" 2>/dev/null &&
      echo "$label: screenshot $shots/$mode-$label.png"
  fi
  local load_after reading="${reader_pid:+yes}" gtk="gl"
  load_after=$(load1)
  # What GTK drew the windows with (the application logs its choice; an older build logs none).
  grep -q "windows use GTK's Cairo renderer" "$home/log.txt" && gtk="cairo"
  [ -n "${GSK_RENDERER:-}" ] && gtk="$GSK_RENDERER (set)"
  stop_run
  awk -v label="$label" -v mode="$mode" -v s="$start" -v e="$end" -v hz="$hz" -v ns=$((end_ns - start_ns)) \
    -v fs="$frames_start" -v fe="$frames_end" -v rss="$rss" -v lb="$load_before" -v la="$load_after" \
    -v pinned="${pin:-no}" -v reading="$reading" -v gtk="$gtk" '
    BEGIN {
      split(s, a, " "); split(e, b, " "); split(rss, r, " ")
      wall = ns / 1e9
      cpu = (b[1] - a[1]) / hz; app = (b[2] - a[2]) / hz; web = (b[3] - a[3]) / hz
      line = sprintf("%-10s %-8s pinned=%s gtk=%s  cpu %.0f %% of one core (kanvel %.0f %%, web process %.0f %%, other %.0f %%) over %.1f s",
                     label, mode, pinned, gtk, 100 * cpu / wall, 100 * app / wall, 100 * web / wall,
                     100 * (cpu - app - web) / wall, wall)
      if (reading == "yes") {
        frames = fe - fs
        line = line sprintf("; %.1f frames/s read, %s ms CPU per frame", frames / wall,
                            frames > 0 ? sprintf("%.0f", 1000 * cpu / frames) : "-")
      }
      line = line sprintf("; VmRSS kanvel %d MiB", r[1])
      if (mode == "avatar") line = line sprintf(", web %d MiB", r[2])
      print line sprintf("; load %s -> %s", lb, la)
    }'
}

for round in $(seq 1 "$rounds"); do
  for i in "${!binaries[@]}"; do
    label="build$((i + 1))"
    [ ${#binaries[@]} -eq 1 ] && label="build"
    [ "$rounds" -gt 1 ] && label="$label.r$round"
    run_one "${binaries[$i]}" "$label" || true
  done
done
