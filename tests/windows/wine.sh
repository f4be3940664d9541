# Shared by the Windows tests: a private Wine prefix in a temporary folder of its own, made
# for this run and removed with wine_cleanup; headless (Wine's null graphics driver, no X
# server) unless a test sets DISPLAY, so a fresh machine needs nothing started beforehand.
# Usage: source wine.sh <windows build folder>; wine_ready; ...; wine_cleanup
WINEPREFIX=$(mktemp -d /tmp/skein-wine-XXXXXX)
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

wine_ready() {
  wine wineboot --init >/dev/null 2>&1
  # X11 when a test gives a display (the window tests), else the null driver.
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11,null /f >/dev/null 2>&1
  # Without a window manager, managed windows wait for it on every map and unmap.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  # A crash prints its backtrace on standard error instead of waiting in a dialog.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  wineserver -w
}

wine_cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
