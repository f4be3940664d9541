#!/bin/sh
# Builds the OneNote reader benchmark in Release form (build-bench/) and runs it.
#   bench/onenote/run.sh [FILE...]   (default: the desktop sample files)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
cmake -S "$root/bench/onenote" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build-bench" >/dev/null
exec "$root/build-bench/onenote_bench" "$@"
