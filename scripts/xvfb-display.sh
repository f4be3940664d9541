#!/usr/bin/env bash
# A private X display for a test, started reliably on a busy machine where other displays
# start at the same time. Xvfb takes a free display number; its compiled keymaps go to a
# folder of its own (as root, in a mount namespace of its own), so that they never meet
# those of another display starting at that moment; one that dies or does not answer while
# starting is started again. Once the display answers, its number and a line feed are
# written to file descriptor 3 (as Xvfb -displayfd does), and the script lasts as long as
# the display: SIGTERM ends both.
# Usage: xvfb-display.sh [Xvfb options, such as -screen 0 1600x1000x24]
set -u

# The keymap compiler's output folder is fixed in Xvfb (/var/lib/xkb when root may write
# there, else /tmp): a tmpfs over it in a mount namespace makes it this display's alone.
if [ -z "${SKEIN_XVFB_PRIVATE:-}" ] && [ "$(id -u)" -eq 0 ] && [ -d /var/lib/xkb ] &&
  command -v unshare >/dev/null && unshare -m --propagation private true 2>/dev/null; then
  SKEIN_XVFB_PRIVATE=1 exec unshare -m --propagation private -- bash "$0" "$@"
fi
if [ -n "${SKEIN_XVFB_PRIVATE:-}" ]; then
  mount -t tmpfs -o size=16m,mode=0755 skein-xkb /var/lib/xkb ||
    echo "xvfb-display: the keymap folder stays shared" >&2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/skein-xvfb-XXXXXX") || exit 1
xvfb=""
stop() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null
  [ -z "$xvfb" ] || wait "$xvfb" 2>/dev/null
  rm -rf "$work"
  exit 0
}
trap stop TERM INT HUP

alive() { kill -0 "$xvfb" 2>/dev/null; }

for attempt in 1 2 3 4 5; do
  : >"$work/number"
  Xvfb -displayfd 4 -nolisten tcp "$@" 4>"$work/number" 3>&- &
  xvfb=$!
  # Xvfb writes its number once it takes connections; 30 seconds at most.
  for _ in $(seq 300); do
    grep -qx '[0-9][0-9]*' "$work/number" 2>/dev/null && break
    alive || break
    sleep 0.1
  done
  number=$(head -n 1 "$work/number")
  # It counts as started once a client gets an answer from it and it still runs.
  if [ -n "$number" ] && alive && timeout 20 xdpyinfo -display ":$number" >/dev/null 2>&1 && alive; then
    echo "$number" >&3
    exec 3>&-
    wait "$xvfb"
    status=$?
    rm -rf "$work"
    exit "$status"
  fi
  echo "xvfb-display: the display did not start (attempt $attempt); starting it again" >&2
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  xvfb=""
  sleep "$attempt"
done
rm -rf "$work"
echo "xvfb-display: Xvfb did not start" >&2
exit 1
