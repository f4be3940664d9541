#!/bin/sh
# Start-up to the first answer: the program started, asked for /api/token until it answers,
# and stopped, again and again; beside nginx started and asked for a file the same way in
# the same run. Also prints how many shared libraries the program loads.
# Runs in a private network namespace, so port 8417 is free whatever else runs here.
#   bench/http/startup.sh [ROUNDS]   (default 30; needs `make build` first)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
rounds=${1:-30}
if ! dpkg-query -W -f='${Status}' nginx-light 2>/dev/null | grep -q 'install ok installed'; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nginx-light >/dev/null
fi
binary=${SKEIN_BINARY:-$root/build/skeinfold}   # another build, e.g. of an earlier commit
[ -x "$binary" ] || { echo "$binary is missing: run make build" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/App Files" "$work/Notebooks/N/S" "$work/nginx"
cp "$binary" "$work/skeinfold"
cp "$root/build/App Files/Skeinfold.html" "$work/App Files/"
echo ok > "$work/Notebooks/N/S/p.txt"
chmod -R a+rX "$work"
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes auto;
daemon off;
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
echo "shared libraries the program loads: $(ldd "$work/skeinfold" | grep -c '=>')"
unshare -n sh -c '
    set -eu
    ip link set lo up
    exec python3 "$1" "$2" -- skeinfold 8417 /api/token "$3/skeinfold" fg server \
        -- nginx 8080 /N/S/p.txt nginx -c "$3/nginx/nginx.conf" -e "$3/nginx/error.log"
' sh "$root/bench/http/startup.py" "$rounds" "$work"
