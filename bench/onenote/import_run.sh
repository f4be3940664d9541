#!/bin/sh
# Builds the Import benchmark in Release form (build-bench/) and runs it.
#   bench/onenote/import_run.sh [FILE...]   (default: every sample file and package, and a
#   synthetic package of at least 100 MB made with gcab in the temporary folder)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
cmake -S "$root/bench/onenote" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build-bench" --target onenote_import_bench >/dev/null
exec "$root/build-bench/onenote_import_bench" "$@"
