#!/usr/bin/env bash
# The installer under Wine, run silently as the program's update runs it, into a temporary
# folder: the program and its page land there, the installed program answers, a second
# install over it keeps the user's notebooks and settings, and the uninstaller leaves the
# notebooks in place.
# Usage: tests/windows/installer.sh <windows build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

source "$here/netns.sh" "$@"

source "$here/wine.sh" "$build"
wine_ready

target=$(mktemp -d /tmp/skein-win-setup-XXXXXX)
cleanup() { wine_cleanup; rm -rf "$target"; }
trap cleanup EXIT
windowsPath="Z:${target//\//\\}"

fail() { echo "FAIL: $*"; exit 1; }
api() { curl -sS --max-time 30 "$@"; }

wine "$build/Skeinfold-Setup.exe" /S "/D=$windowsPath" || fail "the installer failed"
wineserver -w
[ -f "$target/Skeinfold.exe" ] || fail "no Skeinfold.exe in the chosen folder"
cmp -s "$target/App Files/Skeinfold.html" "$build/App Files/Skeinfold.html" || fail "no application page"
[ -f "$target/Uninstall.exe" ] || fail "no uninstaller"
echo "ok: installed"

# The installed program answers.
(cd "$target" && exec wine Skeinfold.exe fg server >/dev/null 2>&1) &
server=$!
for _ in $(seq 1 120); do
  if token=$(api http://127.0.0.1:8417/api/token 2>/dev/null); then break; fi
  kill -0 $server 2>/dev/null || fail "the installed program ended"
  sleep 0.5
done
case "${token:-}" in *'"serverVersion"'*) echo "ok: the installed program answers" ;; *) fail "no answer" ;; esac
api -X POST --data-binary 'kept' 'http://127.0.0.1:8417/api/save?notebook=Mine&section=S&file=p.jotwick' >/dev/null
echo '{"theme":"dark"}' >"$target/App Files/app.config"

# An upgrade over the running program: silent, stops it first, keeps notebooks and settings.
wine "$build/Skeinfold-Setup.exe" /S "/D=$windowsPath" || fail "the second install failed"
for _ in $(seq 1 60); do kill -0 $server 2>/dev/null || break; sleep 0.5; done
kill -0 $server 2>/dev/null && fail "the installer left the old program running"
[ "$(cat "$target/Notebooks/Mine/S/p.jotwick")" = kept ] || fail "the upgrade lost a notebook"
grep -q dark "$target/App Files/app.config" || fail "the upgrade lost the settings"
echo "ok: upgrade keeps notebooks and settings"

wine "$target/Uninstall.exe" /S "_?=$windowsPath" || fail "the uninstaller failed"
wineserver -w
[ ! -f "$target/Skeinfold.exe" ] || fail "the uninstaller left the program"
[ -f "$target/Notebooks/Mine/S/p.jotwick" ] || fail "the uninstaller removed the notebooks"
echo "ok: uninstall keeps the notebooks"
echo "windows installer: all passed"
