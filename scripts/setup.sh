#!/usr/bin/env bash
# Installs the Debian packages of one or more groups. Idempotent and quiet: does nothing when
# everything is present, so the Makefile's targets can call it every time.
#   scripts/setup.sh [GROUP...]   (default: run)
#     run      build and run the program: compiler, CMake, the -dev libraries, and (through
#              setup-web.sh) chromium for the app window, node, npm and the npm packages
#     test     run, and the tools the tests drive: Xvfb, a window manager, gcab, clang-format...
#     windows  run, and the cross-build and its tests: MinGW-w64, Wine, NSIS
#     fuzz     run, and clang 16 with libFuzzer, for `make fuzz`
set -euo pipefail

run=(
  g++ cmake ninja-build make pkg-config ccache ca-certificates
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev libboost-regex1.81-dev
  libcurl4-openssl-dev libzip-dev zlib1g-dev libturbojpeg0-dev libfmt-dev
  libdeflate-dev libx11-dev libxext-dev libxfixes-dev
  # PDF export (cairo draws, poppler renders PDFs onto it) and PDF text for the search.
  libcairo2-dev libpoppler-glib-dev fonts-dejavu-core
  # EMF pictures of imported pages (OneNote printouts), drawn as PNG.
  libemf2svg-dev librsvg2-dev
  # The default build compiles the tests too.
  libgtest-dev libgmock-dev googletest
)
test=(
  libbenchmark-dev clang-format
  curl iproute2 util-linux procps gcab zip unzip openssl
  xvfb xauth openbox wmctrl x11-utils
  # The two-computer test of notebooks in a synced folder.
  syncthing
)
windows=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev wine wine64 nsis)
fuzz=(clang-16 libclang-rt-16-dev)

packages=("${run[@]}")
for group in "${@:-run}"; do
  case "$group" in
    run) ;;
    test) packages+=("${test[@]}") ;;
    windows) packages+=("${windows[@]}") ;;
    fuzz) packages+=("${fuzz[@]}") ;;
    *)
      echo "scripts/setup.sh: unknown group '$group' (run, test, windows, fuzz)" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Chromium, node, npm and the npm packages: every group builds the page.
here=$(dirname "$0")
if [ -x "$here/setup-web.sh" ]; then "$here/setup-web.sh"; fi
