#!/usr/bin/env bash
# The Windows program under Wine, started as a user would, on the fixed port inside a
# private network namespace: it answers the token, the tree, a save read back, and an
# import of a OneNote fixture; it sends a file larger than one piece whole, and refuses a
# header field too long to keep; a second start hands over to it; "stop" ends it.
# Usage: tests/windows/e2e.sh <windows build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
fixtures="$here/../fixtures/onenote"

source "$here/netns.sh" "$@"

source "$here/wine.sh" "$build"
wine_ready

# The program lives in a folder named outside ASCII, as under a user folder such as "Zoë".
top=$(mktemp -d /tmp/skein-win-e2e-XXXXXX)
install="$top/Zoë 東京"
mkdir "$install"
cleanup() { wine_cleanup; rm -rf "$top"; }
trap cleanup EXIT
cp "$build/Skeinfold.exe" "$install/"
mkdir -p "$install/App Files"
cp "$build/App Files/Skeinfold.html" "$install/App Files/"

fail() { echo "FAIL: $*"; echo "--- server.log"; cat "$install/App Files/server.log" 2>/dev/null || true; exit 1; }
api() { curl -sS --max-time 30 "$@"; }
expect() { # expect <what> <text> <pattern>
  case "$2" in *"$3"*) echo "ok: $1" ;; *) fail "$1: got $2" ;; esac
}

(cd "$install" && exec wine Skeinfold.exe fg server >"$install/out.txt" 2>&1) &
server=$!
for _ in $(seq 1 120); do
  if token=$(api http://127.0.0.1:8417/api/token 2>/dev/null); then break; fi
  kill -0 $server 2>/dev/null || fail "the server ended: $(cat "$install/out.txt")"
  sleep 0.5
done
expect "token" "${token:-}" '"serverVersion":"1.79"'

expect "empty tree" "$(api http://127.0.0.1:8417/api/tree)" '"notebooks":[]'
page='{"kind":"page","text":"Grüße aus Wine"}'
expect "save" "$(api -X POST --data-binary "$page" \
  'http://127.0.0.1:8417/api/save?notebook=N%C3%B6tes&section=First&file=Page%201.jotwick')" '"ok":true'
[ -f "$install/Notebooks/Nötes/First/Page 1.jotwick" ] || fail "the saved file is not where the store keeps it"
expect "read back" "$(api 'http://127.0.0.1:8417/api/read?notebook=N%C3%B6tes&section=First&file=Page%201.jotwick')" "$page"
expect "tree" "$(api http://127.0.0.1:8417/api/tree)" '"Nötes"'

sample="$fixtures/desktop/testOneNote2016.one"
[ -f "$sample" ] || fail "the OneNote sample $sample is missing"
expect "import" "$(api -X POST --data-binary "@$sample" \
  'http://127.0.0.1:8417/api/import-onenote?name=testOneNote2016.one')" '"pages"'
expect "page served" "$(api -o /dev/null -w '%{http_code}' http://127.0.0.1:8417/)" 200
# The page is larger than the piece the socket takes at once: it arrives whole.
api -o "$install/page.html" 'http://127.0.0.1:8417/App%20Files/Skeinfold.html'
cmp -s "$install/page.html" "$build/App Files/Skeinfold.html" || fail "the page did not arrive whole"
echo "ok: large file sent whole"
# A header field longer than the server keeps is refused with 431, and the server goes on.
printf 'X-Long: %s\r\n' "$(head -c 70000 /dev/zero | tr '\0' v)" >"$install/long-header"
expect "long header refused" "$(api -o /dev/null -w '%{http_code}' -H "@$install/long-header" \
  http://127.0.0.1:8417/api/token)" 431
expect "serving after the refusal" "$(api http://127.0.0.1:8417/api/token)" '"serverVersion"'

# A second start of the same version hands over to the running server and ends.
(cd "$install" && SKEINFOLD_NO_BROWSER=1 timeout 60 wine Skeinfold.exe server >/dev/null 2>&1) ||
  fail "the second start did not end by itself"
kill -0 $server 2>/dev/null || fail "the hand-over stopped the running server"
expect "still serving" "$(api http://127.0.0.1:8417/api/token)" '"serverVersion"'

(cd "$install" && timeout 60 wine Skeinfold.exe stop >/dev/null 2>&1) || fail "stop failed"
for _ in $(seq 1 60); do kill -0 $server 2>/dev/null || break; sleep 0.5; done
kill -0 $server 2>/dev/null && fail "the server did not stop"
grep -q "" "$install/App Files/server.log" || fail "no log"
echo "windows e2e: all passed"
