# Shared by the Windows tests: one private Wine prefix under the Windows build folder,
# made once and reused, headless (Wine's null graphics driver, no X server).
# Usage: source wine.sh <windows build folder>
export WINEPREFIX="$1/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

wine_ready() {
  if [ ! -f "$WINEPREFIX/.skeinfold-ready" ]; then
    echo "Making the Wine prefix (once)"
    wine wineboot --init >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.skeinfold-ready"
  fi
}
