#!/bin/sh
# Fuzzes the OneNote reader (ParseStore + ParseSection) with libFuzzer.
#   tests/fuzz/run.sh [SECONDS] [extra libFuzzer options...]
# Builds with clang into build-fuzz/, seeds the corpus from the sample files when they are
# there, and runs for SECONDS (default 300). Findings land in build-fuzz/findings/.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/build-fuzz"
seconds=${1:-300}
[ $# -gt 0 ] && shift
cxx=${CXX_FUZZ:-clang++-14}
mkdir -p "$out/corpus" "$out/findings" "$out/obj"

flags="-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -I$root/src"
objs=""
for src in "$root"/src/onenote/*.cpp "$root"/tests/fuzz/onenote_fuzz.cpp; do
    obj="$out/obj/$(basename "$src" .cpp).o"
    if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ -n "$(find "$root/src/onenote" -name '*.h' -newer "$obj")" ]; then
        echo "compiling $(basename "$src")"
        $cxx $flags -c "$src" -o "$obj"
    fi
    objs="$objs $obj"
done
$cxx -fsanitize=fuzzer,address,undefined $objs -o "$out/onenote_fuzz"

fixtures="$root/../shared/fixtures/onenote"
if [ -d "$fixtures" ]; then
    # Seeds named after their folder too: two folders hold a "New Section 1.one".
    find "$fixtures" \( -name '*.one' -o -name '*.onetoc2' \) | while IFS= read -r f; do
        seed="$out/corpus/seed-$(basename "$(dirname "$f")")-$(basename "$f" | tr ' ' '_')"
        [ -f "$seed" ] || cp "$f" "$seed"
    done
fi

cd "$out/findings"
exec "$out/onenote_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    "$@" "$out/corpus"
