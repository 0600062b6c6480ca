# The virtual supply from the shell, sourced after scripts/lib/wine.sh:
#   vsupply_prepare            a fresh Wine prefix of its own (ZEPHRA_WINEPREFIX), server kept alive
#   vsupply_plug [options]     plug a supply in (options of "zephra-vsupply plug"); returns once findable
#   vsupply_unplug             pull its cable; returns once the device is gone
#   vsupply_wirelog            print the wire log of the plugged (or last) supply
#   vsupply_stop               pull any supply and end the Wine session
# ZEPHRA_VSUPPLY_TOOL: the built zephra-vsupply.exe (default: the windows preset's).
# Wine's output goes to files in $vsupply_dir: its services inherit descriptors.

vsupply_tool="${ZEPHRA_VSUPPLY_TOOL:-$zephra_root/build/windows/vsupply/zephra-vsupply.exe}"
vsupply_dir="${ZEPHRA_VSUPPLY_DIR:-$zephra_root/build/vsupply-run}"

vsupply_prepare() {
    export WINEPREFIX="${ZEPHRA_WINEPREFIX:-$zephra_root/build/wineprefix-vsupply}"
    zephra_wine_stop
    rm -rf "$WINEPREFIX"
    zephra_wine_prepare
    zephra_wine_keepalive
    mkdir -p "$vsupply_dir"
}

vsupply_plug() {
    mkdir -p "$vsupply_dir"
    : >"$vsupply_dir/wire.log"
    : >"$vsupply_dir/plug.out"
    wine "$vsupply_tool" plug --wirelog "$(winepath -w "$vsupply_dir/wire.log")" "$@" \
        </dev/null >"$vsupply_dir/plug.out" 2>"$vsupply_dir/plug.err" &
    vsupply_pid=$!
    local i
    for i in $(seq 1 300); do
        grep -q '^plugged' "$vsupply_dir/plug.out" 2>/dev/null && return 0
        kill -0 "$vsupply_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "vsupply: plug failed: $(cat "$vsupply_dir/plug.err" 2>/dev/null)" >&2
    return 1
}

vsupply_unplug() {
    wine "$vsupply_tool" unplug </dev/null >>"$vsupply_dir/unplug.out" 2>&1
    if [ -n "${vsupply_pid:-}" ]; then
        wait "$vsupply_pid" 2>/dev/null
        vsupply_pid=""
    fi
}

vsupply_wirelog() {
    tr -d '\r' <"$vsupply_dir/wire.log"
}

vsupply_stop() {
    [ -n "${vsupply_pid:-}" ] && vsupply_unplug
    zephra_wine_stop
}
