# Wine prefix and display helpers, sourced by the scripts.
# Background services inherit the descriptors of whoever starts them, so every
# Wine start-up here runs with stdin, stdout and stderr away from the caller.

zephra_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export WINEPREFIX="${ZEPHRA_WINEPREFIX:-$zephra_root/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# Creates the prefix once, with Wine's virtual desktop (taskbar and tray) as the
# place every program runs in.
zephra_wine_prepare() {
    if [ -f "$WINEPREFIX/.zephra-ready" ]; then
        zephra_wine_fonts
        return 0
    fi
    echo "wine: preparing prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineboot -i </dev/null >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f </dev/null >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f </dev/null >/dev/null 2>&1
    zephra_wine_fonts
    wineserver -w </dev/null >/dev/null 2>&1
    touch "$WINEPREFIX/.zephra-ready"
}

# Wine's own TrueType fonts (Tahoma for the dialogs, Marlett for the caption
# buttons) are not found by this Wine unless they sit in the prefix; dialog
# units, and so every window's size, depend on them.
zephra_wine_fonts() {
    local fonts="$WINEPREFIX/drive_c/windows/Fonts" font
    mkdir -p "$fonts"
    for font in /usr/share/wine/fonts/*.ttf; do
        [ -e "$font" ] && [ ! -e "$fonts/${font##*/}" ] && cp "$font" "$fonts/"
    done
    return 0
}

# Keeps the wine server alive and its services (desktop, device manager)
# running, started with no inherited descriptors, so that whoever runs Wine
# programs next (ctest, a script) is not held open by them.
zephra_wine_keepalive() {
    (wineserver -p </dev/null >/dev/null 2>&1 &)
    wine cmd /c exit </dev/null >/dev/null 2>&1
}

zephra_wine_stop() {
    wineserver -k </dev/null >/dev/null 2>&1 || true
}

# Starts an Xvfb display when none is set; the caller stops it with zephra_display_stop.
zephra_display_start() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        return 0
    fi
    local n
    for n in $(seq 90 120); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
        zephra_xvfb_pid=$!
        export DISPLAY=":$n"
        local i
        for i in $(seq 1 50); do
            xdpyinfo >/dev/null 2>&1 && return 0
            sleep 0.1
        done
        kill "$zephra_xvfb_pid" 2>/dev/null
    done
    echo "display: could not start Xvfb" >&2
    return 1
}

zephra_display_stop() {
    if [ -n "${zephra_xvfb_pid:-}" ]; then
        kill "$zephra_xvfb_pid" 2>/dev/null || true
        wait "$zephra_xvfb_pid" 2>/dev/null || true
        zephra_xvfb_pid=""
    fi
}

# Saves the whole display as a PNG: zephra_screenshot <file.png>
zephra_screenshot() {
    xwd -root -silent | convert xwd:- "$1"
}
