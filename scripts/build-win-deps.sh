#!/usr/bin/env bash
# Cross-builds the libraries the Windows program needs that Debian ships only for Linux
# (libzip, libdeflate) from Debian's own source packages, into <build folder>/deps.
# Each library is built once; a later run finds it there and does nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build-win}
deps="$build/deps"
prefix="$deps/prefix"
toolchain="$here/cmake/mingw-w64-x86_64.cmake"
mkdir -p "$deps" "$prefix"

# The Boost and {fmt} headers alone, without the rest of /usr/include (glibc's headers would
# shadow MinGW's).
mkdir -p "$deps/boost-include" "$deps/fmt-include"
ln -sfn /usr/include/boost "$deps/boost-include/boost"
ln -sfn /usr/include/fmt "$deps/fmt-include/fmt"

# Source packages come through a list of their own, so the system's sources stay as they are.
apt_source() {
  local package=$1
  local state="$deps/apt"
  mkdir -p "$state/lists/partial"
  if [ ! -f "$state/sources.list" ]; then
    echo "deb-src http://deb.debian.org/debian bookworm main" >"$state/sources.list"
  fi
  local opts=(-o "Dir::Etc::SourceList=$state/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
              -o "Dir::State::Lists=$state/lists" -o "APT::Sandbox::User=root")
  if ! compgen -G "$state/lists/*Sources*" >/dev/null; then apt-get "${opts[@]}" update -qq; fi
  (cd "$deps/src" && apt-get "${opts[@]}" source -qq "$package" >/dev/null)
}

# Unpacks a source package into $deps/src and prints its folder.
unpack() {
  rm -rf "$deps/src" && mkdir -p "$deps/src"
  apt_source "$1"
  find "$deps/src" -mindepth 1 -maxdepth 1 -type d | head -1
}

if [ ! -f "$prefix/lib/libzip.a" ]; then
  echo "Cross-building libzip for Windows"
  source=$(unpack libzip)
  cmake -Wno-dev -S "$source" -B "$deps/build-libzip" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF >/dev/null
  cmake --build "$deps/build-libzip" -j 2 >/dev/null
  cmake --install "$deps/build-libzip" >/dev/null
  rm -rf "$deps/src" "$deps/build-libzip"
fi

if [ ! -f "$prefix/lib/libdeflate.a" ]; then
  echo "Cross-building libdeflate for Windows"
  source=$(unpack libdeflate)
  make -s -C "$source" -j 2 CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar libdeflatestatic.lib >/dev/null
  mkdir -p "$prefix/include" "$prefix/lib"
  cp "$source/libdeflate.h" "$prefix/include/"
  cp "$source/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
  rm -rf "$deps/src"
fi

