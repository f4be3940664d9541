#!/usr/bin/env bash
# The cross-built unit and in-process HTTP test programs under Wine, one Wine prefix and one
# Wine server for all of them. Builds them first (target wine_tests).
# Usage: tests/windows/unit.sh <windows build folder> [test program names...]
set -euo pipefail
build=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)

if ! grep -q '^SKEINFOLD_TESTS:BOOL=ON' "$build/CMakeCache.txt"; then
  cmake -S "$here/../.." -B "$build" -DSKEINFOLD_TESTS=ON >/dev/null
fi
if ! cmake --build "$build" --target wine_tests -- -j "${JOBS:-2}" >"$build/wine-tests-build.log" 2>&1; then
  cat "$build/wine-tests-build.log"
  echo "windows unit tests: the build failed"
  exit 1
fi

source "$here/wine.sh" "$build"
wine_ready
# One server for every program of the run, ended when the run ends.
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT

programs=("$@")
[ ${#programs[@]} -gt 0 ] || mapfile -t programs < <(cd "$build" && ls -1 ./*_tests.exe | sed 's|^\./||')
failed=()
for program in "${programs[@]}"; do
  start=$SECONDS
  log="$build/wine-$program.log"
  if (cd "$build" && wine "./$program" --gtest_brief=1 >"$log" 2>&1); then
    echo "ok: $program ($((SECONDS - start)) s, $(grep -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$log" | head -1))"
  else
    failed+=("$program")
    echo "FAIL: $program"
    cat "$log"
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "windows unit tests failed: ${failed[*]}"
  exit 1
fi
echo "windows unit tests: all passed"
