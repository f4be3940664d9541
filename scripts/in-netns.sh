#!/usr/bin/env bash
# Runs a test program inside a private network namespace with only the loopback
# interface up, so tests that need the fixed ports never collide with anything.
# Without root (or without unshare) the program runs with SKEIN_E2E_SKIP set and skips.
set -u
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null && command -v ip >/dev/null; then
  exec unshare -n -- sh -c 'ip link set lo up && exec "$0" "$@"' "$@"
fi
SKEIN_E2E_SKIP="needs root for a private network namespace" exec "$@"
