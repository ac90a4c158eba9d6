#!/usr/bin/env bash
# Shows the avatar following the performer: runs the whole application in Dudadu Zivode with the
# sample clip as the camera (the stage in picture-in-picture, the camera unmosaicked, no video
# output) under an Xvfb display of its own, and after a warm-up saves a sequence of screenshots of
# the main window, each named in the log with the time it was taken. The avatar's head turns with
# the clip's head pose and its mouth opens with jawOpen, whose value the expression panel beside
# the stage shows in the same picture.
#
# usage: bench/stage/avatar-follow-sequence.sh [kanvel binary] [output folder]
# environment: SEQUENCE_DISPLAY (:193), SEQUENCE_WARMUP (15 s), SEQUENCE_SHOTS (40), SEQUENCE_GAP (0.3 s)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
binary="${1:-$here/build/bin/kanvel}"
out="${2:-$here/build/avatar-follow-sequence}"
display="${SEQUENCE_DISPLAY:-:193}"
warmup="${SEQUENCE_WARMUP:-15}"
shots="${SEQUENCE_SHOTS:-40}"
gap="${SEQUENCE_GAP:-0.3}"

home="$(mktemp -d /tmp/kanvel-sequence.XXXXXX)"
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT

mkdir -p "$home/config/kanvel" "$home/data" "$home/run" "$out"
chmod 700 "$home/run"
cat >"$home/config/kanvel/com.tessaforge.kanvel.json" <<'JSON'
{
  "app.didCompleteOnboarding": true,
  "app.useMode": "avatarStudio",
  "avatar.videoDestination": "none",
  "camera.selectedDeviceID": "sample-clip",
  "onboarding.acceptedPrivateAPI": true,
  "preview.visualizationMode": "Both",
  "preview.vrmMirrored": false,
  "privacy.mosaicPreview": false,
  "updates.feedURL": "https://127.0.0.1:9/x",
  "updates.policyURL": "https://127.0.0.1:9/x"
}
JSON

Xvfb "$display" -screen 0 1400x1000x24 >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
# The resources beside the executable: the build tree's hold the page and the bundles it generated.
env -u KANVEL_RESOURCES_DIR HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" \
  DISPLAY="$display" "$binary" >"$out/kanvel.log" 2>&1 &
app_pid=$!
sleep "$warmup"
for i in $(seq -w 1 "$shots"); do
  DISPLAY="$display" import -window root "$out/stage-$i.png"
  echo "$(date -u +%H:%M:%S.%N | cut -c1-12) stage screenshot: $out/stage-$i.png"
  sleep "$gap"
done
