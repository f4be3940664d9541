#!/bin/sh
# Builds the search benchmark in Release form (build-bench-search/) and runs it on a store
# of 50 notebooks x 20 sections x 50 pages, made once in the work folder and kept.
#   bench/search/run.sh [WORK_FOLDER]   (default: build-bench-search/work)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-bench-search"
cmake -S "$root/bench/search" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target search_bench >/dev/null
exec "$build/search_bench" "${1:-$build/work}"
