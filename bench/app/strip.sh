#!/usr/bin/env bash
# A strip of screenshots of Dudadu Zivode following a recording: the real application under an Xvfb
# display of its own, the clip played as the sample device, the camera inset beside the avatar
# ("Both", by default), one screenshot a second after a warm-up, side by side in one PNG. For
# looking at what the avatar does with a performer, not a measurement.
#
# usage: bench/app/strip.sh CLIP|sample true|false OUT.png [SHOTS (10)] [kanvel binary]
#        (sample: the built-in sample clip; true: the stage mirrored, as by default)
# environment: STRIP_VIEW, the visualization ("Both"; "2D Overlay" shows the camera large with its
#              landmarks, which the inset beside the avatar does not draw), STRIP_WARMUP (20 s),
#              STRIP_INTERVAL (1 s between shots; 0.25 shows a motion's start)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
clip="${1:?usage: $0 CLIP|sample true|false OUT.png [SHOTS] [kanvel]}"
[ "$clip" = sample ] && clip="" || clip="$(realpath "$clip")"
mirrored="${2:?true or false}"
out="$(realpath -m "${3:?OUT.png}")"
seconds="${4:-10}"
kanvel="${5:-$here/build/bin/kanvel}"
warmup="${STRIP_WARMUP:-20}"
interval="${STRIP_INTERVAL:-1}"
view="${STRIP_VIEW:-Both}"
[ -x "$kanvel" ] || { echo "strip: $kanvel is missing (build it first)" >&2; exit 1; }
case "$mirrored" in true | false) ;; *) echo "strip: the mirror setting is true or false" >&2; exit 2 ;; esac

home="$(mktemp -d /tmp/kanvel-strip.XXXXXX)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/config/kanvel" "$home/shots"
cat >"$home/config/kanvel/com.tessaforge.kanvel.json" <<JSON
{
  "app.didCompleteOnboarding": true,
  "app.useMode": "avatarStudio",
  "avatar.videoDestination": "none",
  "camera.selectedDeviceID": "sample-clip",
  "camera.selectionMode": "manual",
  "onboarding.acceptedPrivateAPI": true,
  "preview.visualizationMode": "$view",
  "privacy.showLandmarks": true,
  "preview.vrmMirrored": $mirrored,
  "privacy.mosaicPreview": false,
  "tracking.handTrackingEnabled": true,
  "tracking.poseTrackingEnabled": true,
  "updates.feedURL": "https://127.0.0.1:9/x",
  "updates.policyURL": "https://127.0.0.1:9/x"
}
JSON
env -u KANVEL_RESOURCES_DIR -u KANVEL_LIBRARY_DIR -u KANVEL_SAMPLE_CLIP HOME="$home" XDG_CONFIG_HOME="$home/config" \
    XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" ${clip:+KANVEL_SAMPLE_CLIP="$clip"} G_MESSAGES_DEBUG=all \
  xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    "$1" >"$2/kanvel.log" 2>&1 &
    pid=$!
    sleep "$3"
    for i in $(seq -w 1 "$4"); do import -window root "$2/shots/$i.png"; sleep "$5"; done
    kill $pid; wait $pid 2>/dev/null || true' _ "$kanvel" "$home" "$warmup" "$seconds" "$interval"
for shot in "$home"/shots/*.png; do convert "$shot" -trim +repage "$shot"; done
montage "$home"/shots/*.png -tile 5x -geometry 800x+2+2 "$out"
cp "$home/kanvel.log" "${out%.png}.log"
grep -o "the avatar's left arm [a-z]*, its right arm [a-z]*" "$home/kanvel.log" | uniq -c || true
echo "strip: $out"
