#!/bin/sh
# A normal request's latency to the built server (build/skeinfold, in a copy of its own
# folder) alone, beside 512 connections that have sent half a header, and after a burst of
# more connections than the server takes; with the server's threads at each step. Runs in a
# private network namespace (needs root), so the fixed port collides with nothing.
#   bench/http/slow_clients.sh     (SKEIN_SLOW connections (512), SKEIN_SAMPLES requests (40);
#                                   SKEIN_BINARY for another build)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
exe=${SKEIN_BINARY:-$root/build/skeinfold}
[ -x "$exe" ] || { echo "build the program first (make build)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/App Files"
cp "$exe" "$work/skeinfold"
cp "$root/build/App Files/Skeinfold.html" "$work/App Files/"

ulimit -n 8192
unshare -n sh -c '
    ip link set lo up
    SKEINFOLD_NO_BROWSER=1 "$1/skeinfold" server fg >"$1/console.txt" 2>&1 &
    pid=$!
    for _ in $(seq 100); do
        python3 -c "import socket; socket.create_connection((\"127.0.0.1\", 8417), 1).close()" 2>/dev/null && break
        sleep 0.1
    done
    python3 "$0" "$pid" 8417
    status=$?
    kill "$pid"; wait "$pid" 2>/dev/null
    exit $status
' "$root/bench/http/slow_clients.py" "$work"
