#!/bin/bash
# windows_ends.sh EMULATOR ZEPHRACTL_SIM: the Windows build's serve under Wine
# (on an Xvfb display) ended as Windows ends a console program: Ctrl-C (as a
# terminal sends it: Wine turns SIGINT into CTRL_C_EVENT), Ctrl-C typed into a
# real console window (wineconsole on the Xvfb display) and the session's
# end (wineboot --end-session: WM_QUERYENDSESSION and WM_ENDSESSION to every
# top-level window, which a console program that loads user32 gets only
# through a window of its own). Each time the last reading served before the
# end is in the history file: started again, serve reads back every point it
# served. The history is written every 10 s; each end comes a few seconds
# after the start, before that write, so only the final write keeps them.
# A private Wine prefix: the session's end reaches every program in it.
# Wine 8 delivers neither Ctrl-Break typed into the window (its console host
# turns only Ctrl-C into a control event) nor a close of the window (its
# console host ends without CTRL_CLOSE_EVENT): those two are not tested here.
set -u
emulator=$1
sim=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
for tool in curl jq xdotool; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
# shellcheck source=SCRIPTDIR/../harness.sh
. "$root/tests/harness.sh"
export ZEPHRA_WINEPREFIX="$work/prefix"
# shellcheck source=../../scripts/lib/wine.sh
. "$root/scripts/lib/wine.sh"
serve=""
stop_more() {
    [ -n "$serve" ] && kill "$serve" 2>/dev/null
    zephra_wine_stop
    zephra_display_stop 2>/dev/null
}
winpath() { echo "Z:$1" | tr / '\\'; }
zephra_display_start
zephra_wine_prepare >/dev/null

# started: serve (already started) says it serves, on which port; sets port.
started() {
    local end=$(($(date +%s) + 30))
    port=""
    until grep -q 'Ctrl-C stops' "$work/err" 2>/dev/null && [ -n "$port" ]; do
        [ "$(date +%s)" -gt "$end" ] && return 1
        sleep 0.1
        port=$(sed -n 's|^Serving the live view at http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$work/out")
    done
}
points() {
    curl -sf "http://127.0.0.1:$port/api/history?points=5000" |
        jq -c '[.timeMs, .inputVoltage] | transpose'
}
wait_points() {
    local end=$(($(date +%s) + 20))
    while [ "$(points | jq length)" -lt "$1" ]; do
        [ "$(date +%s)" -gt "$end" ] && return 1
        sleep 0.2
    done
}

# window_started: serve in its console window answers on $port; sets window.
window_started() {
    local end=$(($(date +%s) + 30))
    until curl -sf "http://127.0.0.1:$port/api/status" >/dev/null; do
        [ "$(date +%s)" -gt "$end" ] && return 1
        sleep 0.1
    done
    window=$(xdotool search --name 'zephractl-sim\.exe$' | head -n 1)
    [ -n "$window" ]
}

for way in ctrl-c window session; do
    state="$work/state-$way"
    if [ "$way" = window ]; then
        # Its output goes to the window: a port found free beforehand.
        port=""
        for _ in 1 2 3 4 5; do
            candidate=$(shuf -i 20000-59999 -n 1)
            (echo >"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null || { port=$candidate; break; }
        done
        wine wineconsole "$(winpath "$sim")" serve --listen "127.0.0.1:$port" --state-dir "$(winpath "$state")" \
            </dev/null >"$work/out" 2>"$work/err" &
        serve=$!
        window_started || { fail "window: serve did not start in its console window"; continue; }
    else
        "$emulator" "$sim" serve --listen 127.0.0.1:0 --state-dir "$(winpath "$state")" \
            </dev/null >"$work/out" 2>"$work/err" &
        serve=$!
        if ! started; then
            fail "$way: serve did not start: $(cat "$work/out" "$work/err")"
            continue
        fi
    fi
    wait_points 3 || fail "$way: no readings"
    before=$(points)
    if [ "$way" = session ]; then
        wine wineboot --end-session </dev/null >"$work/event.log" 2>&1
    elif [ "$way" = window ]; then
        xdotool key --window "$window" ctrl+c
    else
        kill -INT "$serve"
    fi
    end=$(($(date +%s) + 20))
    while kill -0 "$serve" 2>/dev/null && [ "$(date +%s)" -le "$end" ]; do sleep 0.1; done
    if kill -0 "$serve" 2>/dev/null; then
        fail "$way: serve still runs 20 s after the end"
        kill "$serve"
    fi
    wait "$serve"
    code=$?
    serve=""
    [ "$code" -eq 0 ] || fail "$way: serve ended with $code"

    # Started again on the same folder: every point served before the end.
    "$emulator" "$sim" serve --listen 127.0.0.1:0 --state-dir "$(winpath "$state")" \
        </dev/null >"$work/out" 2>"$work/err" &
    again=$!
    if started; then
        after=$(points)
        jq -n --argjson a "$before" --argjson b "$after" -e '$b[0:($a | length)] == $a' >/dev/null &&
            echo "$way: the $(echo "$before" | jq length) points served before the end were read back" ||
            fail "$way: the points before the end did not come back: before $before, after $after ($(grep -o '[0-9]* points* read back' "$work/err"))"
    else
        fail "$way: serve did not start again: $(cat "$work/out" "$work/err")"
    fi
    kill "$again" 2>/dev/null
    wait "$again" 2>/dev/null
done
[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
