#!/bin/sh
# Builds the folder watch benchmark in Release form (build-bench-watch/) and runs it.
#   bench/watch/run.sh [idle seconds, 10 by default]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-bench-watch"
cmake -S "$root/bench/watch" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target watch_bench >/dev/null
exec "$build/watch_bench" "$@"
