#!/usr/bin/env bash
# scripts/run on a machine without a display says so and stops before it installs or builds anything.
set -uo pipefail
source_dir="$1"
scratch="$(mktemp -d /tmp/kanvel-run-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
# A setup or build that ran would leave this folder behind; a tool that ran would leave its mark.
mkdir "$scratch/bin"
for tool in cmake apt-get npm sudo; do
  printf '#!/bin/sh\ntouch "%s/ran-%s"\nexit 1\n' "$scratch" "$tool" >"$scratch/bin/$tool"
  chmod +x "$scratch/bin/$tool"
done
env -u DISPLAY -u WAYLAND_DISPLAY PATH="$scratch/bin:$PATH" KANVEL_BUILD_DIR="$scratch/build" \
  "$source_dir/scripts/run" >"$scratch/out" 2>&1
status=$?
fail() { echo "$1"; cat "$scratch/out"; exit 1; }
[ "$status" -eq 1 ] || fail "scripts/run ended with $status, expected 1"
grep -q "needs a graphical display" "$scratch/out" || fail "scripts/run did not say that it needs a display"
[ ! -e "$scratch/build" ] || fail "scripts/run configured a build before checking for a display"
ran=$(ls "$scratch" | grep '^ran-' || true)
[ -z "$ran" ] || fail "scripts/run started $ran before checking for a display"
echo "scripts/run stopped at once without a display"
