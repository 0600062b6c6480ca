#!/bin/sh
# rest_after_night.sh PROGRAM: a scripted night with "PROGRAM serve --nut" on
# the simulated supply. An evening run drives and parks, and is stopped (the
# computer off); the clock of what it kept is moved back (shift_state_clock.py:
# that run happened so long ago); the morning's run reads the battery with the
# key on before the engine starts. After 9 h: the resting charge on /api, NUT
# battery.charge, /metrics and the evening's parked period (/api/periods,
# zephractl periods). After 2 h: none anywhere, and the page's reason.
# Exits 77 without upsc, curl, jq or python3.
program=$1
here=$(dirname "$0")
needed="upsc curl jq python3"
. "$here/serve_nut_run.sh"
# The first answer of `command` that is not empty, within 10 s.
first_of() {
    for _ in $(seq 100); do
        got=$(eval "$1")
        [ -n "$got" ] && { printf '%s' "$got"; return; }
        sleep 0.1
    done
}
api() { curl -s "http://127.0.0.1:$http/$1"; }

for hours in 9 2; do
    rm -rf "$work/state"
    # The evening: a drive, then parked from 2 s on; the computer goes off.
    export ZEPHRA_SIM_VOLTAGES="0:13.9:13,2:13.9:13,2.05:12.6:0.5"
    start_serve
    parked=$(first_of "api api/periods | jq -r 'if .current.kind == \"parked\" then .current.startMs else empty end'")
    [ -n "$parked" ] || fail "the evening never parked"
    stop_serve
    python3 "$here/shift_state_clock.py" "$work/state" $((hours * 3600)) >/dev/null ||
        fail "could not move the kept records back"
    parked=$((parked - hours * 3600000))
    # The morning: the key on, the engine not started yet.
    export ZEPHRA_SIM_VOLTAGES="0:12.45:13"
    start_serve
    power=$(first_of "api api/status | jq -c 'select(.connected) | .power'")
    [ -n "$power" ] || fail "no reading in the morning"
    charge=$(upsc "zephra@127.0.0.1:$nut" battery.charge 2>/dev/null)
    metrics=$(api metrics)
    night=$(api api/periods | jq -c ".periods[] | select(.kind == \"parked\" and .startMs == $parked)")
    [ -n "$night" ] || fail "after $hours h: the evening's parked period is not kept: $(api api/periods)"
    table=$($program periods --state-dir "$work/state")
    if [ $hours = 9 ]; then
        percent=$(printf '%s' "$power" | jq '.stateOfCharge.percent')
        rested=$(printf '%s' "$power" | jq '.stateOfCharge.restedSeconds')
        echo "after $hours h: $(printf '%s' "$power" | jq -c .stateOfCharge)"
        [ "$(printf '%s' "$power" | jq -r .stateOfCharge.route)" = stood ] ||
            fail "after 9 h: no resting charge from the first reading: $power"
        [ "$rested" -ge 32400 ] && [ "$rested" -le 32460 ] || fail "after 9 h: rested $rested s"
        [ "$charge" = "$percent" ] || fail "after 9 h: NUT battery.charge '$charge', /api $percent"
        printf '%s\n' "$metrics" | grep -qx "zephra_battery_charge_ratio $(printf '%s' "$percent" | awk '{printf "%.2f", $1 / 100}')" ||
            fail "after 9 h: /metrics: $(printf '%s\n' "$metrics" | grep battery_charge)"
        printf '%s\n' "$metrics" | grep -q "^zephra_battery_charge_rested_seconds{route=\"stood\"} $rested$" ||
            fail "after 9 h: /metrics rested: $(printf '%s\n' "$metrics" | grep battery_charge)"
        [ "$(printf '%s' "$night" | jq .restingCharge.percent)" = "$percent" ] ||
            fail "after 9 h: the night does not keep it: $night"
        printf '%s\n' "$table" | grep -q "resting charge .*$percent %.*, after 9 h 00 min parked" ||
            fail "after 9 h: zephractl periods: $table"
    else
        echo "after $hours h: stateOfCharge $(printf '%s' "$power" | jq -c .stateOfCharge), stand $(printf '%s' "$power" | jq -c .stand)"
        [ "$(printf '%s' "$power" | jq -c .stateOfCharge)" = null ] || fail "after 2 h: a figure: $power"
        [ "$(printf '%s' "$power" | jq -r .stand.missed)" = too-short ] || fail "after 2 h: $power"
        [ -z "$charge" ] || fail "after 2 h: NUT battery.charge '$charge'"
        printf '%s\n' "$metrics" | grep -q "^zephra_battery_charge" && fail "after 2 h: on /metrics"
        [ "$(printf '%s' "$night" | jq -c .restingCharge)" = null ] || fail "after 2 h: $night"
    fi
    stop_serve
done
echo "the first reading after a night gave the resting charge everywhere; a short stand none"
