#!/bin/sh
# Builds the store benchmark in Release form (build-bench-store/) and runs it against an
# in-process server on an ephemeral port.
#   bench/store/run.sh [WORK_FOLDER [tree|pages|save]]   (default: build-bench-store/work, on the
#       repository's disk; "tree" measures only the tree rows, "pages" only the page rows, "save"
#       only the 100 MiB save row)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-bench-store"
cmake -S "$root/bench/store" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target store_bench >/dev/null
exec "$build/store_bench" "${1:-$build/work}" ${2:-}
