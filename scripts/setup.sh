#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: does nothing
# when everything is present, so `make run` and `make test` can call it every time.
#   scripts/setup.sh [--fuzz]   (--fuzz: also clang 16 with libFuzzer, for `make fuzz`)
set -euo pipefail

packages=(
  g++ cmake ninja-build make pkg-config ccache
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev libboost-regex1.81-dev
  libcurl4-openssl-dev libzip-dev zlib1g-dev libturbojpeg0-dev libfmt-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libdeflate-dev libx11-dev libxext-dev libxfixes-dev
  curl iproute2 util-linux procps gcab zip unzip openssl ca-certificates clang-format
  xvfb xauth openbox wmctrl x11-utils
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev wine wine64 nsis
)
if [ "${1:-}" = "--fuzz" ]; then packages+=(clang-16 libclang-rt-16-dev); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
here=$(dirname "$0")
install_web() { if [ -x "$here/setup-web.sh" ]; then "$here/setup-web.sh"; fi; }
if [ ${#missing[@]} -eq 0 ]; then install_web; exit 0; fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
install_web
