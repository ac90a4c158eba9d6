# Sourced by the bench/app scripts: the application started as a user starts it, under an Xvfb
# display of its own, in a throw-away home whose settings file the caller has written.
#
# start_under_xvfb <home> <binary>: Xvfb's pid in $xvfb, the application's in $app, its log in
# <home>/log.txt; the home needs config/, data/ and a private run/.
start_under_xvfb() {
  local home="$1" binary="$2" waited=0
  Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp 3>"$home/display" >/dev/null 2>&1 &
  xvfb=$!
  while [ ! -s "$home/display" ] && [ $waited -lt 50 ]; do sleep 0.1; waited=$((waited + 1)); done
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" \
    DISPLAY=":$(head -n 1 "$home/display")" "$binary" >"$home/log.txt" 2>&1 &
  app=$!
}

# prepare_home <home> <settings>: the folders start_under_xvfb needs, and a settings file that holds
# <settings> (a JSON fragment ending in a comma) with a finished first run on the sample clip and
# update checks pointed nowhere.
prepare_home() {
  local home="$1" settings="$2"
  mkdir -p "$home/config/kanvel" "$home/data" "$home/run"
  chmod 700 "$home/run"
  cat >"$home/config/kanvel/com.tessaforge.kanvel.json" <<JSON
{
  $settings
  "app.didCompleteOnboarding": true,
  "camera.selectedDeviceID": "sample-clip",
  "camera.selectionMode": "manual",
  "onboarding.acceptedPrivateAPI": true,
  "updates.feedURL": "https://127.0.0.1:9/x",
  "updates.policyURL": "https://127.0.0.1:9/x"
}
JSON
}

# write_measured_settings <file> <faceLink|avatarStudio> <stage> <mosaic> <hands> <destination>:
# the settings of a measured run on the sample clip: Face Link sends VMC to loopback, Avatar Studio
# sends its video to <destination>; <stage> (left out when empty) is the preview's visualization.
write_measured_settings() {
  local file="$1" use="$2" stage="$3" mosaic="$4" hands="$5" destination="$6" shown=""
  [ -n "$stage" ] && shown="\"preview.visualizationMode\": \"$stage\","
  if [ "$use" = faceLink ]; then
    cat >"$file" <<JSON
{
  "app.didCompleteOnboarding": true,
  "app.useMode": "faceLink",
  "camera.selectedDeviceID": "sample-clip",
  "onboarding.acceptedPrivateAPI": true,
  "output.protocol": "vmc",
  "vmc.udp.host": "127.0.0.1",
  "vmc.udp.port": 39539,
  "privacy.mosaicPreview": $mosaic,
  $shown
  "vcam.captureEnabled": false,
  "updates.feedURL": "https://127.0.0.1:9/x",
  "updates.policyURL": "https://127.0.0.1:9/x"
}
JSON
  else
    cat >"$file" <<JSON
{
  "app.didCompleteOnboarding": true,
  "app.useMode": "avatarStudio",
  "avatar.videoDestination": "$destination",
  "camera.selectedDeviceID": "sample-clip",
  "onboarding.acceptedPrivateAPI": true,
  "preview.showBlendshapePanel": false,
  $shown
  "privacy.mosaicPreview": $mosaic,
  "tracking.handTrackingEnabled": $hands,
  "tracking.poseTrackingEnabled": $hands,
  "updates.feedURL": "https://127.0.0.1:9/x",
  "updates.policyURL": "https://127.0.0.1:9/x"
}
JSON
  fi
}

# wait_for_frame_sharing <home> <pid> <label>: waits up to a minute for the frame-sharing server of the
# application <pid> started in <home>; answers 1, with the end of its log on stderr, when none appears
# or the application ends first.
wait_for_frame_sharing() {
  local home="$1" pid="$2" label="$3" waited=0
  while [ ! -S "$home/run/kanvel/kanvel.sock" ] || [ ! -s "$home/run/kanvel/kanvel.caps" ]; do
    sleep 0.5
    waited=$((waited + 1))
    if [ $waited -gt 120 ] || ! kill -0 "$pid" 2>/dev/null; then
      echo "$label: no frame-sharing server appeared" >&2
      tail -n 20 "$home/log.txt" >&2
      return 1
    fi
  done
}

# The process table from one pass over /proc, a line a process: pid, parent, CPU ticks (user and
# system) and the name last, since a name may hold spaces. A loaded machine makes a walk with a
# process per step take longer than a sample.
proc_table() {
  { cat /proc/[0-9]*/stat 2>/dev/null || true; } | awk '
    {
      close_at = 0
      for (i = length($0); i > 0; --i) if (substr($0, i, 1) == ")") { close_at = i; break }
      open_at = index($0, "(")
      split(substr($0, close_at + 2), f, " ")
      print $1 + 0, f[2] + 0, f[12] + f[13], substr($0, open_at + 1, close_at - open_at - 1)
    }'
}

# The 1-minute load average.
load1() { cut -d' ' -f1 /proc/loadavg; }

# "<ticks of the whole tree> <ticks of the application> <ticks of WebKit's web processes>" for the
# process tree under $1.
tree_ticks() {
  proc_table | awk -v root="$1" '
    {
      pid = $1 + 0; parent[pid] = $2 + 0; ticks[pid] = $3 + 0
      rest = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", rest); name[pid] = rest
    }
    END {
      total = 0; app = 0; web = 0
      for (pid in ticks) {
        for (at = pid + 0; at > 1; at = parent[at]) {
          if (at == root) {
            total += ticks[pid]
            if (pid + 0 == root) app += ticks[pid]
            else if (name[pid] ~ /^WebKitWebProces/) web += ticks[pid]
            break
          }
          if (!(at in parent)) break
        }
      }
      print total, app, web
    }'
}
