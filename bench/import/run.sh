#!/bin/sh
# End-to-end import benchmark: uploads SampleNotebook.onepkg and a synthetic package of at
# least 100 MB (sample sections with pictures and ink, repeated) to a Release build of the
# server, and prints MB/s and the server's peak memory beside the time to just copy the
# same bytes (read + write + fsync). Then the DEFLATE level figures of the page files.
# Runs itself inside a private network namespace (needs root) so the fixed port is free.
#   bench/import/run.sh
set -eu
if [ -z "${SKEIN_IN_NETNS:-}" ]; then
  SKEIN_IN_NETNS=1 exec unshare -n -- sh -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
fixtures="$root/../shared/fixtures/onenote"
build="$root/build-release"
work=$(mktemp -d /tmp/skein-import-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKEINFOLD_TESTS=OFF -DSKEINFOLD_BENCH=ON >/dev/null
cmake --build "$build" --target skeinfold app_page import_level_bench >/dev/null

# The synthetic package: sections with pictures (and a page of ink) copied until 100 MB.
mkdir -p "$work/large"
n=0
while [ "$(du -sm "$work/large" | cut -f1)" -lt 170 ]; do  # gcab compresses to about 60%
  n=$((n + 1))
  cp "$fixtures/desktop/testOneNote1.one" "$work/large/Pictures $n.one"
  cp "$fixtures/desktop/testOneNote-fuzz3.one" "$work/large/Ink $n.one"
  cp "$fixtures/notebook/New Section 1.one" "$work/large/Mixed $n.one"
done
(cd "$work/large" && gcab -c -z ../Large.onepkg ./*.one)

measure() {  # FILE: one import into a fresh server; prints its figures
  file=$1
  inst="$work/inst"
  rm -rf "$inst" && mkdir -p "$inst/App Files"
  cp "$build/skeinfold" "$inst/" && cp "$build/App Files/Skeinfold.html" "$inst/App Files/"
  "$inst/skeinfold" fg server >/dev/null 2>&1 &
  pid=$!
  until curl -s -o /dev/null http://127.0.0.1:8417/api/token; do sleep 0.05; done
  size=$(stat -c %s "$file")
  start=$(date +%s.%N)
  curl -s -o "$work/answer.json" --data-binary @"$file" "http://127.0.0.1:8417/api/import-onenote?name=$(basename "$file")"
  end=$(date +%s.%N)
  peak=$(awk '/VmHWM/ {print $2}' /proc/$pid/status)
  "$inst/skeinfold" stop >/dev/null
  wait $pid || true
  copyStart=$(date +%s.%N)
  cp "$file" "$inst/copy.bin" && sync "$inst/copy.bin"
  copyEnd=$(date +%s.%N)
  # The standard tool's floor: unpacking the package to disk and flushing it.
  rm -rf "$inst/unpacked" && mkdir -p "$inst/unpacked"
  unpackStart=$(date +%s.%N)
  gcab -x -C "$inst/unpacked" "$file" >/dev/null && sync -f "$inst/unpacked"
  unpackEnd=$(date +%s.%N)
  awk -v s="$size" -v a="$start" -v b="$end" -v c="$copyStart" -v d="$copyEnd" -v p="$peak" -v f="$(basename "$file")" \
    'BEGIN { printf "%-24s %8.1f MB  import %7.2f s  %7.1f MB/s  peak RSS %6.1f MB   copy %6.2f s  %7.1f MB/s\n",
             f, s/1e6, b-a, s/1e6/(b-a), p/1024, d-c, s/1e6/(d-c) }'
  awk -v s="$size" -v a="$start" -v b="$end" -v u="$unpackStart" -v v="$unpackEnd" -v p="$peak" -v f="$(basename "$file")" \
    'BEGIN { printf "ROW import %-22s %8.2f s | gcab -x + sync %8.2f s | ratio %5.2f | target <= 1.50\n", f, b-a, v-u, (b-a)/(v-u);
             printf "ROW peak memory %-17s %8.1f MB | upload %8.1f MB | ratio %5.2f | target <= 1.50\n", f, p*1024/1e6, s/1e6, p*1024/s }'
  head -c 300 "$work/answer.json"; echo
}

echo "End to end through /api/import-onenote:"
measure "$fixtures/packages/SampleNotebook.onepkg"
measure "$work/Large.onepkg"
echo
echo "Page file DEFLATE levels:"
"$build/import_level_bench" "$fixtures/packages/SampleNotebook.onepkg" "$work/Large.onepkg"
