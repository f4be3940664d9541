#!/bin/sh
# End-to-end import benchmark: uploads SampleNotebook.onepkg and two synthetic MSZIP packages
# of about 60 MB and 100 MB (sample sections with pictures and ink, repeated) to a Release
# build of the server. Every upload is imported SKEIN_RUNS times (default 3) into a fresh
# server, interleaved with its references; the medians are printed: the import's time beside
# unpacking the same package with `gcab -x` + sync, and the server's peak memory beside the
# upload's size. Then the floor, measured in one process (taking the upload into memory,
# reading, building and writing the page files, flushing them) beside gcab's, measured in the
# same rounds; then the DEFLATE level figures of the page files.
# SKEIN_COMPARE=/path/to/skeinfold (another build, e.g. of an earlier commit) is measured in
# the same runs, interleaved, and its imported notebooks are compared byte for byte.
# Runs itself inside a private network namespace (needs root) so the fixed port is free.
#   bench/import/run.sh
set -eu
if [ -z "${SKEIN_IN_NETNS:-}" ]; then
  SKEIN_IN_NETNS=1 exec unshare -n -- sh -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
fixtures="$root/tests/fixtures/onenote"
build="$root/build-release"
runs=${SKEIN_RUNS:-3}
work=$(mktemp -d /tmp/skein-import-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKEINFOLD_TESTS=OFF -DSKEINFOLD_BENCH=ON >/dev/null
cmake --build "$build" --target skeinfold app_page import_level_bench import_floor_bench >/dev/null

# A synthetic package: sections with pictures (and a page of ink) copied until the unpacked
# sections take UNPACKED_MB (gcab compresses them to about 60%).
makePackage() {  # NAME UNPACKED_MB
  dir="$work/$1"
  mkdir -p "$dir"
  n=0
  while [ "$(du -sm "$dir" | cut -f1)" -lt "$2" ]; do
    n=$((n + 1))
    cp "$fixtures/desktop/testOneNote1.one" "$dir/Pictures $n.one"
    cp "$fixtures/desktop/testOneNote-fuzz3.one" "$dir/Ink $n.one"
    cp "$fixtures/notebook/New Section 1.one" "$dir/Mixed $n.one"
  done
  (cd "$dir" && gcab -c -z "../$1.onepkg" ./*.one)
  rm -rf "$dir"
}
makePackage Medium 100
makePackage Large 170

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

importOnce() {  # FILE BINARY TAG: one import into a fresh server; appends "seconds peakKiB" to $work/TAG
  file=$1
  inst="$work/inst-$3"
  rm -rf "$inst" && mkdir -p "$inst/App Files"
  cp "$2" "$inst/skeinfold" && cp "$build/App Files/Skeinfold.html" "$inst/App Files/"
  "$inst/skeinfold" fg server >/dev/null 2>&1 &
  pid=$!
  until curl -s -o /dev/null http://127.0.0.1:8417/api/token; do sleep 0.05; done
  start=$(now)
  # curl streams the file as it reads it (-T), so that the time is the server's: with
  # --data-binary @FILE it first reads the whole upload into its own memory, 0.2-0.6 s for
  # the large package, before it sends a byte.
  curl -s -o "$work/answer-$3.json" -X POST -H 'Content-Type: application/octet-stream' -T "$file" \
    "http://127.0.0.1:8417/api/import-onenote?name=$(basename "$file")"
  end=$(now)
  peak=$(awk '/VmHWM/ {print $2}' /proc/$pid/status)
  cpu=$(awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' /proc/$pid/stat)
  faults=$(awk '{ print $10 }' /proc/$pid/stat)
  "$inst/skeinfold" stop >/dev/null
  wait $pid || true
  echo "$start $end $peak $cpu $faults" | awk '{ print $2 - $1, $3, $4, $5 }' >>"$work/$3"
}

referencesOnce() {  # FILE: copy + sync and the standard tool's floor, unpacking to disk + sync
  file=$1
  inst="$work/inst-refs"
  mkdir -p "$inst"
  a=$(now)
  cp "$file" "$inst/copy.bin" && sync "$inst/copy.bin"
  b=$(now)
  rm -rf "$inst/unpacked" && mkdir -p "$inst/unpacked"
  c=$(now)
  # gcab's processor time and page faults: its shell's children's once it has ended.
  cpu=$(sh -c 'gcab -x -C "$1" "$2" >/dev/null && awk -v hz="$(getconf CLK_TCK)" "{ print (\$16 + \$17) / hz, \$11 }" /proc/$$/stat' sh "$inst/unpacked" "$file")
  sync -f "$inst/unpacked"
  d=$(now)
  echo "$a $b $c $d $cpu" | awk '{ print $2 - $1, $4 - $3, $5, $6 }' >>"$work/refs"
}

measure() {  # FILE
  file=$1
  rm -f "$work/import" "$work/compare" "$work/refs"
  i=0
  while [ $i -lt "$runs" ]; do
    importOnce "$file" "$build/skeinfold" import
    referencesOnce "$file"
    [ -n "${SKEIN_COMPARE:-}" ] && importOnce "$file" "$SKEIN_COMPARE" compare
    i=$((i + 1))
  done
  size=$(stat -c %s "$file")
  f=$(basename "$file")
  t=$(cut -d' ' -f1 "$work/import" | median)
  p=$(cut -d' ' -f2 "$work/import" | median)
  c=$(cut -d' ' -f1 "$work/refs" | median)
  g=$(cut -d' ' -f2 "$work/refs" | median)
  u=$(cut -d' ' -f3 "$work/import" | median)
  v=$(cut -d' ' -f3 "$work/refs" | median)
  w=$(cut -d' ' -f4 "$work/import" | median)
  x=$(cut -d' ' -f4 "$work/refs" | median)
  awk -v s="$size" -v t="$t" -v p="$p" -v c="$c" -v g="$g" -v f="$f" -v n="$runs" -v u="$u" -v v="$v" -v w="$w" -v x="$x" 'BEGIN {
    printf "%-24s %8.1f MB  import %7.2f s  %7.1f MB/s  peak RSS %6.1f MB   copy+sync %6.2f s  (medians of %d)\n",
           f, s/1e6, t, s/1e6/t, p/1024, c, n
    printf "ROW import %-22s %8.2f s | gcab -x + sync %8.2f s | ratio %5.2f | target <= 1.50\n", f, t, g, t/g
    printf "ROW peak memory %-17s %8.1f MB | upload %8.1f MB | ratio %5.2f | target <= 1.50\n", f, p*1024/1e6, s/1e6, p*1024/s
    printf "    processor time (all cores): server %.2f s | gcab -x %.2f s | ratio %5.2f  (wall times suffer under a busy machine)\n", u, v, (v > 0 ? u/v : 0)
    printf "    page faults (each a first touch of fresh memory): server %d | gcab -x %d\n", w, x }'
  head -c 300 "$work/answer-import.json"; echo
  if [ -n "${SKEIN_COMPARE:-}" ]; then
    t=$(cut -d' ' -f1 "$work/compare" | median)
    p=$(cut -d' ' -f2 "$work/compare" | median)
    u=$(cut -d' ' -f3 "$work/compare" | median)
    w=$(cut -d' ' -f4 "$work/compare" | median)
    awk -v s="$size" -v t="$t" -v p="$p" -v g="$g" -v f="$f" -v u="$u" -v w="$w" 'BEGIN {
      printf "ROW compared: import %-12s %8.2f s | gcab -x + sync %8.2f s | ratio %5.2f\n", f, t, g, t/g
      printf "ROW compared: peak memory %-6s %8.1f MB | upload %8.1f MB | ratio %5.2f\n", f, p*1024/1e6, s/1e6, p*1024/s
      printf "    compared: processor time %.2f s, page faults %d\n", u, w }'
    if diff -r "$work/inst-import/Notebooks" "$work/inst-compare/Notebooks" >/dev/null &&
      cmp -s "$work/answer-import.json" "$work/answer-compare.json"; then
      echo "compared: the same notebook and answer, byte for byte"
    else
      echo "compared: THE IMPORTED NOTEBOOKS DIFFER"
    fi
  fi
}

echo "Load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "End to end through /api/import-onenote:"
measure "$fixtures/packages/SampleNotebook.onepkg"
measure "$work/Medium.onepkg"
measure "$work/Large.onepkg"
echo "Load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "The floor, in one process:"
"$build/import_floor_bench" "$work/Medium.onepkg" "$work/Large.onepkg"
echo
echo "Page file DEFLATE levels:"
"$build/import_level_bench" "$fixtures/packages/SampleNotebook.onepkg" "$work/Large.onepkg"
