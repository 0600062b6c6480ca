# The tray monitor's part of scripts/run: ZephraTray.exe started beside the
# programmer on the simulated supply, and its tour for the screenshots.
# Needs lib/wine.sh sourced and the Windows build done.

# zephra_tray_start <build folder>: starts the demo's ZephraTray.exe in the
# background with fresh settings (popup docked in the corner, always on top).
zephra_tray_start() {
    local bin=$1
    wine reg delete 'HKCU\Software\Quellbright\ZephraTray' /f </dev/null >/dev/null 2>&1 || true
    (cd "$bin/demo" && exec wine ./ZephraTray.exe </dev/null >/dev/null 2>&1) &
    zephra_tray_pid=$!
}

# Ends the tray monitor started above, if it is still running.
zephra_tray_stop() {
    if [ -n "${zephra_tray_pid:-}" ]; then
        kill "$zephra_tray_pid" 2>/dev/null || true
        wait "$zephra_tray_pid" 2>/dev/null || true
        zephra_tray_pid=""
    fi
}

# zephra_tray_tour <build folder> <screenshot folder>: takes the running tray
# monitor (or one it starts) through its tour, saving the screenshots it asks
# for; their paths are added to the caller's array `saved` when there is one.
# Returns the tour's exit status.
zephra_tray_tour() {
    local bin=$1 shots=$2
    local tour="$bin/tests/core/tray_tour.exe"
    local line name status=0
    coproc TRAY_TOUR { wine "$tour" 2>/dev/null; }
    local tour_pid=$TRAY_TOUR_PID from_tour to_tour
    exec {from_tour}<&"${TRAY_TOUR[0]}" {to_tour}>&"${TRAY_TOUR[1]}"
    while IFS= read -r line <&"$from_tour"; do
        line=${line%$'\r'}
        case "$line" in
        "screenshot "*)
            name=${line#screenshot }
            sleep 0.3
            zephra_screenshot "$shots/$name.png"
            convert "$shots/$name.png" -crop 1024x768+0+0 +repage "$shots/$name.png"
            saved+=("$shots/$name.png")
            if [ "$name" = "tray-02-icon-voltage" ]; then
                # The notification area's corner, eight times as large.
                convert "$shots/$name.png" -crop 64x32+960+736 +repage -scale 800% \
                    "$shots/$name-zoom.png"
                saved+=("$shots/$name-zoom.png")
            fi
            echo "ok" >&"$to_tour"
            ;;
        "step "*) echo "  ${line#step }" ;;
        *) if [ -n "$line" ]; then echo "  $line"; fi ;;
        esac
    done
    wait "$tour_pid" || status=$?
    exec {from_tour}<&- {to_tour}>&-
    return "$status"
}
