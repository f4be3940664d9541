#!/bin/sh
# Fuzzes the OneNote reader with libFuzzer: onenote_fuzz (ParseStore + ParseSection), then
# import_fuzz (Import of any upload under any name).
#   tests/fuzz/run.sh [SECONDS] [extra libFuzzer options...]
#   FUZZ_TARGETS="import_fuzz" tests/fuzz/run.sh ...   (only some of the targets)
# Builds with clang into build-fuzz/, seeds each target's corpus from the sample files when
# they are there, and runs each for SECONDS (default 300). Findings land in build-fuzz/findings/.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/build-fuzz"
seconds=${1:-300}
[ $# -gt 0 ] && shift
cxx=${CXX_FUZZ:-clang++-14}
targets=${FUZZ_TARGETS:-onenote_fuzz import_fuzz http_fuzz}
# http_fuzz builds with CMake and runs in its own block at the end.
httpFuzz=false
case " $targets " in *" http_fuzz "*) httpFuzz=true targets=$(echo " $targets " | sed 's/ http_fuzz / /') ;; esac
mkdir -p "$out/corpus" "$out/corpus-import" "$out/findings" "$out/obj"

flags="-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -I$root/src"
objs=""
for src in "$root"/src/onenote/*.cpp "$root"/tests/fuzz/*_fuzz.cpp; do
    obj="$out/obj/$(basename "$src" .cpp).o"
    if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] || [ -n "$(find "$root/src/onenote" -name '*.h' -newer "$obj")" ]; then
        echo "compiling $(basename "$src")"
        $cxx $flags -c "$src" -o "$obj"
    fi
    case "$src" in *_fuzz.cpp) ;; *) objs="$objs $obj" ;; esac
done
for t in $targets; do
    $cxx -fsanitize=fuzzer,address,undefined $objs "$out/obj/$t.o" -lz -lzip -o "$out/$t"
done

fixtures="$root/../shared/fixtures/onenote"
if [ -d "$fixtures" ]; then
    # Seeds named after their folder too: two folders hold a "New Section 1.one".
    find "$fixtures" \( -name '*.one' -o -name '*.onetoc2' \) | while IFS= read -r f; do
        seed="$out/corpus/seed-$(basename "$(dirname "$f")")-$(basename "$f" | tr ' ' '_')"
        [ -f "$seed" ] || cp "$f" "$seed"
    done
    # Import seeds: the name's length byte, the name, then the upload.
    find "$fixtures" \( -name '*.one' -o -name '*.onepkg' \) | while IFS= read -r f; do
        name=$(basename "$f" | tr ' ' '_' | cut -c1-63)
        seed="$out/corpus-import/seed-$(basename "$(dirname "$f")")-$name"
        [ -f "$seed" ] || { printf "\\$(printf '%03o' "${#name}")%s" "$name"; cat "$f"; } >"$seed"
    done
    seed="$out/corpus-import/seed-notebook.zip"
    if [ ! -f "$seed" ] && command -v zip >/dev/null; then
        { printf '\014notebook.zip'; (cd "$fixtures" && zip -qr - notebook); } >"$seed"
    fi
fi

cd "$out/findings"
for t in $targets; do
    corpus="$out/corpus"
    [ "$t" = import_fuzz ] && corpus="$out/corpus-import"
    "$out/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 "$@" "$corpus"
done

# --- http_fuzz: raw request bytes through the HTTP front (parser, router, access rules). ---
# Built by CMake (-DSKEINFOLD_FUZZ=ON) with clang 16 into build-fuzz-http/; its corpus starts
# from the committed seeds of tests/fuzz/corpus/http (earlier findings among them).
if $httpFuzz; then
    if ! command -v clang++-16 >/dev/null || ! dpkg-query -W -f='${Status}' libclang-rt-16-dev 2>/dev/null | grep -q 'ok installed'; then
        sudo=""
        [ "$(id -u)" -ne 0 ] && sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends clang-16 libclang-rt-16-dev
    fi
    httpOut="$root/build-fuzz-http"
    cmake -S "$root" -B "$httpOut" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16 \
        -DSKEINFOLD_FUZZ=ON -DSKEINFOLD_TESTS=OFF >/dev/null
    nice cmake --build "$httpOut" --target http_fuzz -j 2
    mkdir -p "$httpOut/corpus" "$httpOut/findings" "$root/tests/fuzz/corpus/http"
    if [ -n "${FUZZ_RUNS:-}" ]; then limit="-runs=$FUZZ_RUNS"; else limit="-max_total_time=$seconds"; fi
    cd "$httpOut/findings"
    nice "$httpOut/http_fuzz" "$limit" -max_len=8192 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -dict="$root/tests/fuzz/http.dict" "$@" "$httpOut/corpus" "$root/tests/fuzz/corpus/http"
fi
