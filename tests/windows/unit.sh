#!/usr/bin/env bash
# The cross-built unit and in-process HTTP test programs under Wine, one Wine prefix and one
# Wine server for all of them. Builds them first (target wine_tests).
# Usage: tests/windows/unit.sh <windows build folder> [test programs, e.g. json_tests.exe]
set -euo pipefail
build=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)

if ! grep -q '^SKEINFOLD_TESTS:BOOL=ON' "$build/CMakeCache.txt"; then
  cmake -S "$here/../.." -B "$build" -DSKEINFOLD_TESTS=ON >/dev/null
fi
targets=(wine_tests)
[ $# -eq 0 ] || targets=("${@%.exe}")
if ! cmake --build "$build" --target "${targets[@]}" -- -j "${JOBS:-2}" >"$build/wine-tests-build.log" 2>&1; then
  cat "$build/wine-tests-build.log"
  echo "windows unit tests: the build failed"
  exit 1
fi

source "$here/wine.sh" "$build"
# A crash ends the program instead of waiting in Wine's debugger.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winedbg.exe=d"
wine_ready
# One server for every program of the run, ended when the run ends.
wineserver -p

# The window tests copy pixels from the screen, which Wine's null driver cannot: they get
# an X server of their own.
xvfb=""
trap 'wine_cleanup; [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true' EXIT
start_display() {
  [ -z "$xvfb" ] || return 0
  local number="$build/xvfb-display"
  rm -f "$number"
  # Reliable beside other displays starting at the same time; the number comes once it answers.
  "$here/../../scripts/xvfb-display.sh" -screen 0 1024x768x24 3>"$number" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 1 2400); do grep -qx '[0-9][0-9]*' "$number" 2>/dev/null && break; kill -0 "$xvfb" 2>/dev/null || break; sleep 0.1; done
  grep -qx '[0-9][0-9]*' "$number" 2>/dev/null || { echo "FAIL: Xvfb did not start"; exit 1; }
  xdisplay=":$(cat "$number")"
}

programs=("$@")
[ ${#programs[@]} -gt 0 ] || mapfile -t programs < <(cd "$build" && ls -1 ./*_tests.exe | sed 's|^\./||')
failed=()
# Wine's desktop process outlives a program by some seconds, and the next program takes it
# over with the graphics driver it started with. So when a program needs the screen and the
# one before did not (or the other way round), the Wine processes are ended first.
desktop=""
for program in "${programs[@]}"; do
  start=$SECONDS
  log="$build/wine-$program.log"
  run=(env -u DISPLAY)
  kind=headless
  if [ "$program" = windows_tests.exe ]; then start_display && run=(env DISPLAY="$xdisplay") && kind=screen; fi
  if [ -n "$desktop" ] && [ "$desktop" != "$kind" ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w
    wineserver -p
  fi
  desktop=$kind
  ok=""
  if (cd "$build" && timeout 600 "${run[@]}" wine "./$program" --gtest_brief=1 >"$log" 2>&1); then
    ok=yes
  elif grep -q "Unhandled page fault" "$log"; then
    # A crash of the whole process under Wine (store_tests.exe's concurrent saves meet one
    # now and then; the cause is not found yet) is shown and the program run once more.
    # A failing test is never run again.
    echo "crashed under Wine, running once more: $program"
    grep -B3 "Unhandled page fault" "$log"
    if (cd "$build" && timeout 600 "${run[@]}" wine "./$program" --gtest_brief=1 >"$log" 2>&1); then ok=yes; fi
  fi
  if [ -n "$ok" ]; then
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
