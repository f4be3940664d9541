#!/bin/sh
# Requests per second and the 99th percentile of latency of a 1 KiB "/api/read" with 8 and
# 64 keep-alive clients, beside a stock nginx serving the same file in the same run (wrk
# drives both for the same time). Run under `taskset -c 0-1` to measure on 2 cores.
# Runs in a private network namespace, so port 8417 is free whatever else runs here.
#   bench/http/rps.sh [SECONDS]    (default 10 per measure, SKEIN_ROUNDS rounds (3) of each,
#                                   the medians printed; needs `make build` first)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-10}
rounds=${SKEIN_ROUNDS:-3}
for p in wrk nginx-light; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends wrk nginx-light >/dev/null
        break
    fi
done
binary=${SKEIN_BINARY:-$root/build/skeinfold}   # another build, e.g. of an earlier commit
[ -x "$binary" ] || { echo "$binary is missing: run make build" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/App Files" "$work/Notebooks/N/S" "$work/nginx"
cp "$binary" "$work/skeinfold"
cp "$root/build/App Files/Skeinfold.html" "$work/App Files/"
head -c 1024 /dev/urandom > "$work/Notebooks/N/S/p.jotwick"
chmod -R a+rX "$work"   # nginx workers read as an unprivileged user
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    server {
        listen 127.0.0.1:8080;
        root $work/Notebooks;
    }
}
CONF

unshare -n sh -c '
    set -eu
    work=$1; seconds=$2; rounds=$3
    ip link set lo up
    "$work/skeinfold" fg server > "$work/server.out" 2>&1 &
    nginx -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log"
    for i in $(seq 50); do
        curl -s -o /dev/null "http://127.0.0.1:8417/api/token" && break
        sleep 0.1
    done
    ours="http://127.0.0.1:8417/api/read?notebook=N&section=S&file=p.jotwick"
    theirs="http://127.0.0.1:8080/N/S/p.jotwick"
    for url in "$ours" "$theirs"; do
        got=$(curl -s -o /dev/null -w "%{http_code} %{size_download}" "$url")
        [ "$got" = "200 1024" ] || { echo "$url answered $got, not the 1 KiB file" >&2; exit 1; }
    done
    # Requests per second and the 99th percentile of latency in ms.
    rate() {
        wrk -t2 -c"$1" -d"$seconds"s --latency "$2" | awk "
            /Requests\\/sec/ { r = \$2 }
            /^ *99%/ { l = \$2; f = 1; if (l ~ /us\$/) f = 0.001; else if (l ~ /ms\$/) f = 1; else if (l ~ /s\$/) f = 1000
                       sub(/[a-z]+\$/, \"\", l); l = l * f }
            END { print r, l }"
    }
    median() { sort -g | awk "{ v[NR] = \$1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }"; }
    # Rounds alternate the two servers, so that a busy spell of the machine falls on both.
    for clients in 8 64; do
        : > "$work/pairs"
        for round in $(seq "$rounds"); do
            a=$(rate "$clients" "$ours")
            b=$(rate "$clients" "$theirs")
            echo "$a $b" | awk "{ print \$1, \$3, \$1 / \$3, \$2, \$4, \$2 / \$4 }" >> "$work/pairs"
        done
        col() { cut -d" " -f"$1" "$work/pairs" | median; }
        awk -v c="$clients" -v a="$(col 1)" -v b="$(col 2)" -v r="$(col 3)" -v la="$(col 4)" -v lb="$(col 5)" \
            -v lr="$(col 6)" -v n="$rounds" "BEGIN {
            printf \"1 KiB /api/read, %d clients: %.0f requests/s | nginx, same file: %.0f requests/s | ratio %.2f (target >= 1; medians of %d rounds)\\n\", c, a, b, r, n
            printf \"  p99 latency, %d clients: %.2f ms | nginx: %.2f ms | ratio %.2f (target <= 2)\\n\", c, la, lb, lr }"
    done
    "$work/skeinfold" stop > /dev/null 2>&1 || true
    kill "$(cat "$work/nginx/nginx.pid")" 2>/dev/null || true
' sh "$work" "$seconds" "$rounds"
