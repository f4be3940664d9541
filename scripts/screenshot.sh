#!/usr/bin/env bash
# Makes the README's picture of the application, docs/skeinfold.png, from the browser
# tests: the first of tests/web/page2.test.mjs saves its window once two windows have
# written on one page. Needs a build (make build) and scripts/setup-web.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$root/docs"
SKEIN_BINARY_DIR="${SKEIN_BINARY_DIR:-$root/build}" SKEIN_SCREENSHOT="$root/docs/skeinfold.png" \
  "$root/scripts/in-netns.sh" node --test --test-concurrency=1 --test-name-pattern="two windows" \
  "$root/tests/web/page2.test.mjs"
echo "wrote docs/skeinfold.png"
