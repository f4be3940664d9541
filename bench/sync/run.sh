#!/bin/sh
# Builds the sync merge benchmark in Release form (build-bench-sync/) and runs it.
#   bench/sync/run.sh
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-bench-sync"
cmake -S "$root/bench/sync" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target sync_bench >/dev/null
exec "$build/sync_bench"
