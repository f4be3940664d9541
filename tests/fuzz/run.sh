#!/bin/sh
# Fuzzes the OneNote reader with libFuzzer: onenote_fuzz (ParseStore + ParseSection), then
# import_fuzz (Import of any upload under any name).
#   tests/fuzz/run.sh [SECONDS] [extra libFuzzer options...]
#   FUZZ_TARGETS="import_fuzz" tests/fuzz/run.sh ...   (only some of the targets)
#   FUZZ_RUNS=5000000 tests/fuzz/run.sh                 (a number of inputs instead of a time)
# Builds with clang 16 (C++23, which it calls c++2b) into build-fuzz/. Each target starts from small seeds that
# fuzz_seeds writes with the test file writers, the small sample files, and the committed
# inputs of tests/fuzz/corpus/TARGET (earlier findings, kept as regression seeds). Inputs
# are capped at 16 KiB so that one run takes well under a millisecond. Findings land in
# build-fuzz/findings/; copy them into tests/fuzz/corpus/TARGET once they are fixed.
# Runs one fuzzing process at a time, at low priority: the machine is shared.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/build-fuzz"
seconds=${1:-300}
[ $# -gt 0 ] && shift
cxx=${CXX_FUZZ:-clang++-16}
targets=${FUZZ_TARGETS:-onenote_fuzz import_fuzz http_fuzz}
# http_fuzz builds with CMake and runs in its own block at the end.
httpFuzz=false
case " $targets " in *" http_fuzz "*) httpFuzz=true targets=$(echo " $targets " | sed 's/ http_fuzz / /') ;; esac
maxLen=16384
mkdir -p "$out/findings" "$out/obj" "$out/obj-plain"

# Clang 16 implements the concepts that libstdc++ 12's <expected> needs but announces an older
# level of them, which hides std::expected; the announcement is raised to what it supports.
concepts="-Wno-macro-redefined -D__cpp_concepts=202002L"

# compile SOURCE OBJ FLAGS...: only when the source or a header it may include is newer.
compile() {
    src=$1 obj=$2
    shift 2
    if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ] ||
        [ -n "$(find "$root/src/base" "$root/src/onenote" "$root/tests/onenote" -name '*.h' -newer "$obj" | head -1)" ]; then
        echo "compiling $(basename "$src")"
        $cxx -std=c++2b $concepts -g -I"$root/src" "$@" -c "$src" -o "$obj"
    fi
}

fuzzFlags="-O2 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
readerObjs=""
for src in "$root"/src/base/*.cpp "$root"/src/onenote/*.cpp; do
    obj="$out/obj/$(basename "$src" .cpp).o"
    compile "$src" "$obj" $fuzzFlags
    readerObjs="$readerObjs $obj"
done
for t in $targets; do
    compile "$root/tests/fuzz/$t.cpp" "$out/obj/$t.o" $fuzzFlags
    $cxx -fsanitize=fuzzer,address,undefined $readerObjs "$out/obj/$t.o" -lz -ldeflate -lzip -o "$out/$t"
done

# The seed writer: the reader and the test file writers, without instrumentation.
plainObjs=""
for src in "$root"/src/base/*.cpp "$root"/src/onenote/*.cpp "$root"/tests/onenote/file_writer.cpp \
    "$root"/tests/onenote/section_builder.cpp "$root"/tests/onenote/cab_writer.cpp "$root"/tests/fuzz/seeds.cpp; do
    obj="$out/obj-plain/$(basename "$src" .cpp).o"
    compile "$src" "$obj" -O1
    plainObjs="$plainObjs $obj"
done
$cxx $plainObjs -lgtest -lz -ldeflate -lzip -lpthread -o "$out/fuzz_seeds"
rm -rf "$out/seeds"
"$out/fuzz_seeds" "$out/seeds"

fixtures="$root/tests/fixtures/onenote"
[ -d "$fixtures" ] || { echo "the OneNote samples are missing: $fixtures" >&2; exit 1; }
# The sample files that fit under the cap; named after their folder too (two folders hold
# a "New Section 1.one").
find "$fixtures" \( -name '*.one' -o -name '*.onetoc2' \) -size -"$maxLen"c | while IFS= read -r f; do
    name=$(basename "$(dirname "$f")")-$(basename "$f" | tr ' ' '_')
    cp "$f" "$out/seeds/onenote_fuzz/$name"
    { printf "\\$(printf '%03o' "$(printf %s "$name" | cut -c1-63 | wc -c)")%s" "$(printf %s "$name" | cut -c1-63)"; cat "$f"; } \
        >"$out/seeds/import_fuzz/$name"
done
if command -v zip >/dev/null; then
    { printf '\010Book.zip'; (cd "$out/seeds/notebook" && zip -qr - Book); } >"$out/seeds/import_fuzz/notebook.zip"
fi

cd "$out/findings"
for t in $targets; do
    mkdir -p "$out/corpus/$t" "$root/tests/fuzz/corpus/$t"
    if [ -n "${FUZZ_RUNS:-}" ]; then limit="-runs=$FUZZ_RUNS"; else limit="-max_total_time=$seconds"; fi
    nice -n 10 "$out/$t" "$limit" -max_len="$maxLen" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
        -artifact_prefix="$out/findings/$t-" -print_final_stats=1 "$@" \
        "$out/corpus/$t" "$out/seeds/$t" "$root/tests/fuzz/corpus/$t"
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
