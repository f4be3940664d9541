# Shared by the Windows tests that start the program on its fixed port: runs the calling
# script again inside a private network namespace with loopback up, so the port is free
# whatever else runs on this machine. Needs root; without it the script is skipped.
# Usage (before anything else is set up): source netns.sh "$@"
if [ "${SKEIN_IN_NETNS:-}" != 1 ]; then
  if [ "$(id -u)" -ne 0 ]; then echo "skipped: needs root for a private network namespace"; exit 0; fi
  exec unshare -n -- env SKEIN_IN_NETNS=1 bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi
