#!/bin/sh
# Screen recording benchmark: records a changing 1280 x 800 window on a private Xvfb display
# for 20 seconds and prints grab, key and encode times per picture and the pictures dropped,
# beside their targets. Uses the optimised build folder (build/, or $BUILD).
#   bench/screenrec/run.sh [seconds]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build="${BUILD:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DSKEINFOLD_BENCH=ON >/dev/null
cmake --build "$build" --target screenrec_bench >/dev/null

work=$(mktemp -d /tmp/skein-screenrec-bench-XXXXXX)
exec 3>"$work/display"
"$root/scripts/xvfb-display.sh" -screen 0 1600x1000x24 >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
exec 3>&-
# The number comes once the display answers.
for _ in $(seq 2400); do grep -qx '[0-9][0-9]*' "$work/display" 2>/dev/null && break; kill -0 "$xvfb" 2>/dev/null || break; sleep 0.1; done
DISPLAY=":$(head -n1 "$work/display")" "$build/screenrec_bench" "${1:-20}"
