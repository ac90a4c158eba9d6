#!/usr/bin/env bash
# Face Link on the sample clip, as bench/app/measure-app.sh measures it (see there); kept for the
# command the earlier figures were taken with. MEASURE_CPU pins the application to that core, as
# those figures were; without it the application runs as users run it, on every core.
#
# usage: bench/app/measure-facelink.sh [kanvel binary ...]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ -n "${MEASURE_CPU:-}" ]; then export MEASURE_PIN="$MEASURE_CPU"; fi
exec "$here/measure-app.sh" facelink "$@"
