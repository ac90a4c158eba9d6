#!/usr/bin/env bash
# Every command docs/troubleshooting.md gives, run as the page gives it, on a machine set up by
# scripts/setup: the fenced commands are read from the page itself (a command no check below knows
# fails the test, so the page and this file change together), the few it names inline are listed
# here and must still be on the page. Kanvel, the camera service, PipeWire and WirePlumber run as the
# commands need them; what needs a systemd user manager or a user journal runs where there is one,
# and its stand-in from the page runs everywhere.
# Usage: troubleshooting_commands_test.sh <page> <folder of kanvel and kanvel-camera-extension>
set -uo pipefail
page="$1"
bin="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/kanvel-troubleshooting-XXXXXX")"
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $1"; failures=$((failures + 1)); }
pass() { echo "ok: $1"; }

# `kanvel` as the page names it: the program on PATH.
mkdir -p "$work/path"
ln -s "$bin/kanvel" "$work/path/kanvel"
export PATH="$work/path:$PATH"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache"
unset KANVEL_LOG KANVEL_RESOURCES_DIR KANVEL_LIBRARY_DIR G_MESSAGES_DEBUG
mkdir -p "$XDG_CONFIG_HOME/kanvel" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
# Dudadu Zivode with the sample clip, its video to frame sharing: every command below has something to see.
# Hand tracking, which none of them looks at, stays off so that the starts are not slowed by it.
cat >"$XDG_CONFIG_HOME/kanvel/com.tessaforge.kanvel.json" <<'JSON'
{"onboarding.acceptedPrivateAPI": true, "app.useMode": "avatarStudio", "camera.selectedDeviceID": "sample-clip",
 "camera.selectionMode": "manual", "avatar.videoDestination": "syphon", "updates.automaticChecks": false,
 "tracking.handTrackingEnabled": false}
JSON

# The page's fenced commands, a continued line joined, a trailing "  # comment" dropped.
mapfile -t fenced < <(/usr/bin/python3 - "$page" <<'PY'
import re, sys
inside, pending = False, ""
for line in open(sys.argv[1], encoding="utf-8"):
    line = line.rstrip("\n")
    if line.startswith("```"):
        inside = not inside
        continue
    if not inside:
        continue
    if line.endswith("\\"):
        pending += line[:-1].strip() + " "
        continue
    command = re.sub(r"\s{2,}#.*$", "", pending + line.strip()).strip()
    pending = ""
    if command:
        print(command)
PY
)
inline=(
  "ls -l /dev/video*"
  "id"
  "secret-tool search service com.tessaforge.kanvel.vts"
  "secret-tool search service com.tessaforge.kanvel.vroidhub"
)
for command in "${inline[@]}"; do
  grep -qF "\`$command\`" "$page" || fail "the page no longer gives \`$command\`: update this test"
done

has_user_manager=false
systemctl --user show-environment >/dev/null 2>&1 && has_user_manager=true
has_user_journal=false
journalctl --user -n 0 >/dev/null 2>&1 && $has_user_manager && has_user_journal=true

# Runs `command` for `seconds` at most in the work folder; its output (both streams) in $out, its
# status in $status (124 when it was still running and was ended).
run_for() {
  local seconds="$1" command="$2"
  out="$(cd "$work" && timeout --signal=TERM --kill-after=10 "$seconds" bash -c "$command" 2>&1)"
  status=$?
}
wait_until() {  # seconds, then a condition
  local seconds="$1"; shift
  for ((i = 0; i < seconds * 5; ++i)); do "$@" && return 0; sleep 0.2; done
  "$@"
}
streams_for() {  # a pipeline that runs on until it is ended, without an error of its own
  local command="$1"
  run_for 8 "$command"
  if [ "$status" -ne 124 ] || grep -q "ERROR" <<<"$out"; then
    # A node PipeWire is still settling (a loaded machine) can refuse the first link; a second try
    # is what a user does. Its first answer stays in the log.
    echo "again after ($status): $(tail -n 5 <<<"$out")"
    sleep 2
    run_for 8 "$command"
  fi
  if [ "$status" -eq 124 ] && ! grep -q "ERROR" <<<"$out"; then pass "$command"; else fail "$command ($status): $out"; fi
}
# Runs `command` in the work folder, its output into `file` (or, when `file` is "", into
# $work/run.log), until `file` holds every pattern or `seconds` have passed, then ends it as a user
# ends Kanvel (SIGTERM) and waits for it to go, so that the next start is a first start again.
# Answers in $missing the patterns never seen.
run_until_seen() {
  local seconds="$1" command="$2" file="$3"; shift 3
  local log="$work/run.log"
  [ -n "$file" ] || file="$log"
  rm -f "$file" "$log"
  # A session of its own: a command with a redirection keeps its shell around Kanvel, and the
  # whole group is what is ended.
  (cd "$work" && exec setsid bash -c "$command") >"$log" 2>&1 &
  local pid=$! i pattern
  for ((i = 0; i < seconds * 5; ++i)); do
    missing=""
    for pattern in "$@"; do grep -qE "$pattern" "$file" 2>/dev/null || missing+=" \"$pattern\""; done
    [ -z "$missing" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null
  for ((i = 0; i < 50; ++i)); do kill -0 -- "-$pid" 2>/dev/null || break; sleep 0.2; done
  kill -KILL -- "-$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  out="$(cat "$log" 2>/dev/null)"
}
kanvel_for() {  # a start of Kanvel as the page gives it, whose output holds each pattern within `seconds`
  local seconds="$1" command="$2"; shift 2
  run_until_seen "$seconds" "$command" "" "$@"
  if [ -z "$missing" ]; then pass "$command"; else fail "$command printed nothing matching$missing in ${seconds} s:\n$(tail -n 20 <<<"$out")"; fi
}

# PipeWire with its session manager and the camera service, as a desktop session has them.
pipewire_up=false
if command -v pipewire >/dev/null && command -v wireplumber >/dev/null; then
  pipewire >"$work/pipewire.log" 2>&1 & started+=($!)
  wait_until 10 test -S "$XDG_RUNTIME_DIR/pipewire-0" && pipewire_up=true
  wireplumber >"$work/wireplumber.log" 2>&1 & started+=($!)
fi
"$bin/kanvel-camera-extension" >"$work/camera-service.log" 2>&1 & started+=($!)
$pipewire_up && wait_until 60 bash -c "pw-dump 2>/dev/null | grep -q '\"kanvel Camera\"'"

check() {
  local command="$1"
  case "$command" in
    "GST_PLUGIN_LOADING_WHITELIST=gst-plugins-good gst-device-monitor-1.0 Video/Source")
      run_for 30 "$command"
      if [ "$status" -eq 0 ]; then pass "$command"; else fail "$command ($status): $out"; fi ;;
    "ls -l /dev/video*")
      run_for 10 "$command"
      if [ "$status" -eq 0 ] || { [ "$status" -eq 2 ] && grep -q "No such file" <<<"$out"; }; then pass "$command"; else fail "$command ($status): $out"; fi ;;
    "id")
      run_for 10 "$command"; [ "$status" -eq 0 ] && pass "$command" || fail "$command ($status): $out" ;;
    "secret-tool search service "*)
      # No item is stored here: nothing found (1) without a word from the Secret Service is the answer.
      run_for 20 "$command"
      if { [ "$status" -eq 0 ] || [ "$status" -eq 1 ]; } && [ -z "$out" ]; then pass "$command"; else fail "$command ($status): $out"; fi ;;
    "systemctl --user status kanvel-camera-extension" | "journalctl --user -u kanvel-camera-extension")
      if $has_user_manager; then
        run_for 20 "$command"; [ "$status" -le 4 ] && pass "$command" || fail "$command ($status): $out"
      else
        echo "skipped: $command (no systemd user manager here; the page's pgrep stands in)"
      fi ;;
    "journalctl --user GLIB_DOMAIN=kanvel-tracking")
      if $has_user_journal; then run_for 20 "$command"; [ "$status" -eq 0 ] && pass "$command" || fail "$command ($status): $out"
      else echo "skipped: $command (no user journal here; the page's 2>>kanvel.log stands in)"; fi ;;
    "journalctl --user -f | grep kanvel")
      if $has_user_journal; then streams_for "$command"
      else echo "skipped: $command (no user journal here)"; fi ;;
    "pgrep -a kanvel-camera")
      run_for 10 "$command"
      if [ "$status" -eq 0 ] && grep -q "kanvel-camera-extension" <<<"$out"; then pass "$command"; else fail "$command ($status): $out"; fi ;;
    "pw-cli ls Node | grep -B2 -A6 'kanvel Camera'" | "pw-dump | grep -A3 '\"kanvel Camera\"'")
      run_for 20 "$command"
      if [ "$status" -eq 0 ] && grep -q "kanvel Camera" <<<"$out"; then pass "$command"; else fail "$command ($status): $out"; fi ;;
    "gst-launch-1.0 pipewiresrc target-object=\"kanvel Camera\" ! video/x-raw ! videoconvert ! autovideosink")
      streams_for "$command" ;;
    "gst-launch-1.0 shmsrc socket-path="*)
      # Frame sharing runs while Kanvel does: started as the page's KANVEL_LOG line starts it.
      # Itself, not a shell around it: a second start would only hand over to a first still running.
      env -C "$work" KANVEL_LOG=info kanvel >"$work/sharing.log" 2>&1 & local kanvel=$!
      started+=("$kanvel")
      if wait_until 120 test -S "$XDG_RUNTIME_DIR/kanvel/kanvel.sock"; then streams_for "$command"
      else fail "$command: frame sharing never started:\n$(tail -n 20 "$work/sharing.log")"; fi
      kill "$kanvel"; wait "$kanvel" 2>/dev/null ;;
    "G_MESSAGES_DEBUG=kanvel-capture kanvel")
      # The page's example of the capture line, size and all, is what the sample clip prints.
      local example
      example="$(grep -o 'capturing Sample clip (sample-clip) at [0-9]*x[0-9]*' "$page" | head -n 1)"
      [ -n "$example" ] || fail "the page no longer shows the sample clip's capture line: update this test"
      kanvel_for 120 "$command" "kanvel-capture-.*cameras found: .*Sample clip" \
        "kanvel-capture-.*$(sed 's/[()]/\\&/g' <<<"$example")" "kanvel-capture-.*first frame from the camera" ;;
    "G_MESSAGES_DEBUG=all kanvel")
      kanvel_for 120 "$command" "kanvel-shell-(INFO|DEBUG)|kanvel-capture-(INFO|DEBUG)" "(Gtk|GLib-GIO|Gdk|GLib)-DEBUG" ;;
    "KANVEL_LOG=info kanvel")
      kanvel_for 120 "$command" "kanvel-[a-z-]+-INFO" ;;
    "KANVEL_LOG=info kanvel 2>>kanvel.log")
      run_until_seen 120 "$command" "$work/kanvel.log" "kanvel-[a-z-]+-INFO"
      if [ -z "$missing" ]; then pass "$command"; else fail "$command wrote no log to kanvel.log in 120 s"; fi ;;
    *)
      fail "the page gives a command this test does not run: $command" ;;
  esac
}

[ "${#fenced[@]}" -gt 0 ] || fail "no command found in $page"
for command in "${fenced[@]}" "${inline[@]}"; do check "$command"; done
if [ "$failures" -ne 0 ]; then
  echo "$failures commands of the troubleshooting page did not work"
  for log in pipewire wireplumber camera-service; do echo "--- $log"; tail -n 15 "$work/$log.log" 2>/dev/null; done
  exit 1
fi
echo "every command of the troubleshooting page works here"
