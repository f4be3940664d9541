# Shared by the Windows tests: one private Wine prefix under the Windows build folder,
# made once and reused, headless (Wine's null graphics driver, no X server) unless a test
# sets DISPLAY.
# Usage: source wine.sh <windows build folder>
export WINEPREFIX="$1/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

wine_ready() {
  if [ ! -f "$WINEPREFIX/.skeinfold-ready" ]; then
    echo "Making the Wine prefix (once)"
    wine wineboot --init >/dev/null 2>&1
    # X11 when a test gives a display (the window tests), else the null driver.
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11,null /f >/dev/null 2>&1
    # Without a window manager, managed windows wait for it on every map and unmap.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.skeinfold-ready"
  fi
}
