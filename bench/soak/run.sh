#!/bin/sh
# Soak of the HTTP front: runs the built server (build/skeinfold, in a copy of its own folder)
# inside a private network namespace, so that its fixed port collides with nothing, and
# drives it with soak.py (python3, standard library only). Needs root for the namespace.
#   bench/soak/run.sh [soak.py options...]     e.g. --seconds 60 --idle 1000 --clients 64
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
exe="$root/build/skeinfold"
[ -x "$exe" ] || { echo "build the program first (make build)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/App Files"
cp "$exe" "$work/skeinfold"
cp "$root/web/Skeinfold.html" "$work/App Files/"

# The idle connections and the clients need more descriptors than the usual 1024.
ulimit -n 8192
unshare -n sh -c '
    ip link set lo up
    SKEINFOLD_NO_BROWSER=1 "$1/skeinfold" server fg >"$1/console.txt" 2>&1 &
    pid=$!
    for _ in $(seq 100); do
        python3 -c "import socket; socket.create_connection((\"127.0.0.1\", 8417), 1).close()" 2>/dev/null && break
        sleep 0.1
    done
    shift
    python3 "$0" "$pid" 8417 "$@"
    status=$?
    kill "$pid"; wait "$pid" 2>/dev/null
    exit $status
' "$root/bench/soak/soak.py" "$work" "$@"
