#!/bin/sh
# onenote-dump of a large package beside `gcab -x` unpacking the same package, in the same
# run: the time of each (the median of a few runs) and the dump's peak memory beside the
# package's size.
#   bench/onenote/dump_run.sh [PACKAGE]   (default: the sample notebook's sections repeated
#   into a package of about 115 MB, made with gcab in a temporary folder; needs `make build`)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
dump=${SKEIN_DUMP:-$root/build/onenote-dump}
[ -x "$dump" ] || { echo "$dump is missing: run make build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
package=${1:-}
if [ -z "$package" ]; then
    mkdir "$work/in"
    notebook=/work/shared/fixtures/onenote/notebook
    [ -d "$notebook" ] || notebook="$root/tests/fixtures/onenote/notebook"
    copy=0
    while [ "$(du -sm "$work/in" | cut -f1)" -lt 190 ]; do
        find "$notebook" -name '*.one' ! -path '*RecycleBin*' | while read -r f; do
            cp "$f" "$work/in/Copy $copy $(basename "$(dirname "$f")") $(basename "$f")"
        done
        copy=$((copy + 1))
    done
    (cd "$work/in" && gcab -c -z ../Large.onepkg ./*.one)
    rm -rf "$work/in"
    package="$work/Large.onepkg"
fi
size=$(stat -c %s "$package")
# Seconds and peak resident kilobytes of a command, its output dropped.
measure() { /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null 2>&1; cat "$work/time"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
: > "$work/ours"
: > "$work/theirs"
for round in 1 2 3; do
    measure "$dump" "$package" >> "$work/ours"
    rm -rf "$work/x" && mkdir "$work/x"
    (cd "$work/x" && measure gcab -x "$package") >> "$work/theirs"
done
a=$(cut -d" " -f1 "$work/ours" | median)
b=$(cut -d" " -f1 "$work/theirs" | median)
peak=$(cut -d" " -f2 "$work/ours" | sort -g | tail -n 1)
awk -v a="$a" -v b="$b" -v peak="$peak" -v size="$size" 'BEGIN {
    printf "onenote-dump of a %.0f MB package: %.3f s | gcab -x, same package: %.3f s | ratio %.2f (target <= 1.3)\n", size / 1e6, a, b, a / b
    printf "onenote-dump peak memory: %.0f MB, %.2f x the package (target <= 1.5)\n", peak / 1024, peak * 1024 / size }'
