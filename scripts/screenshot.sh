#!/usr/bin/env bash
# Makes the README's pictures of the application from the browser tests: docs/skeinfold.png
# (the first of tests/web/page2.test.mjs saves its window once two windows have written on one
# page) and docs/rich-page.png (tests/web/faithful.test.mjs saves a OneNote sample page it
# imported). Needs a build (make build) and scripts/setup-web.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$root/docs"
SKEIN_BINARY_DIR="${SKEIN_BINARY_DIR:-$root/build}" SKEIN_SCREENSHOT="$root/docs/skeinfold.png" \
  "$root/scripts/in-netns.sh" node --test --test-concurrency=1 --test-name-pattern="two windows" \
  "$root/tests/web/page2.test.mjs"
SKEIN_BINARY_DIR="${SKEIN_BINARY_DIR:-$root/build}" SKEIN_SCREENSHOT_RICH="$root/docs/rich-page.png" \
  "$root/scripts/in-netns.sh" node --test --test-concurrency=1 --test-name-pattern="real OneNote notebook" \
  "$root/tests/web/faithful.test.mjs"
echo "wrote docs/skeinfold.png and docs/rich-page.png"
