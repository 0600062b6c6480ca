#!/bin/sh
# restart_while_parked.sh PROGRAM: "PROGRAM serve --nut" on the simulated
# supply, the ignition off at 2 s with a 5 min off-delay, then serve stopped
# (SIGTERM) or killed (SIGKILL) and started again a few seconds later on the
# same state folder with the ignition still off. The countdown must go on
# from the moment the ignition went off on NUT (ups.timer.shutdown), /api,
# /metrics and zephractl status, and the parked period must go on as one.
# Exits 77 without upsc, curl or jq.
program=$1
needed="upsc curl jq"
. "$(dirname "$0")/serve_nut_run.sh"
export ZEPHRA_SIM_STORE="$work/store"
$program set "Off-delay MODE 3" 00:05:00 >/dev/null || fail "could not store the off-delay"
timer() { upsc "zephra@127.0.0.1:$nut" ups.timer.shutdown 2>/dev/null; }
now() { date +%s; }

for signal in TERM KILL; do
    rm -rf "$work/state"
    # A drive, then parked from 2 s on.
    export ZEPHRA_SIM_VOLTAGES="0:13.9:13,2:13.9:13,2.05:12.6:0.5"
    start_serve
    first=""
    for _ in $(seq 200); do
        first=$(timer)
        [ -n "$first" ] && [ "$first" != -1 ] && break
        sleep 0.1
    done
    [ "$first" -gt 290 ] 2>/dev/null || fail "no countdown after the ignition went off: '$first'"
    offAt=$(($(now) + first - 300)) # when the ignition went off, to the second
    parkedStart=$(curl -s "http://127.0.0.1:$http/api/periods" | jq .current.startMs)
    # SIGKILL: after the next checkpoint of the period under way (10 s batches).
    [ $signal = KILL ] && sleep 11
    kill -$signal "$server"
    wait "$server" 2>/dev/null
    server=""
    sleep 3
    # Still parked: the supply's timer did not stop with serve.
    export ZEPHRA_SIM_VOLTAGES="0:12.6:0.5"
    start_serve
    after=""
    for _ in $(seq 100); do
        after=$(timer)
        [ -n "$after" ] && [ "$after" != -1 ] && break
        sleep 0.1
    done
    expected=$((300 - ($(now) - offAt)))
    echo "SIG$signal: ups.timer.shutdown $first before, $after after (expected about $expected)"
    [ -n "$after" ] && [ "$after" != -1 ] && [ $((after - expected)) -le 2 ] &&
        [ $((expected - after)) -le 2 ] || fail "SIG$signal: the countdown is '$after', expected $expected"
    api=$(curl -s "http://127.0.0.1:$http/api/status" | jq .power.countdown.railsOff.seconds)
    [ $((api - after)) -le 2 ] && [ $((after - api)) -le 2 ] || fail "SIG$signal: /api says $api"
    metrics=$(curl -s "http://127.0.0.1:$http/metrics" |
        sed -n 's/^zephra_shutdown_countdown_seconds{timer="rails"} \([0-9]*\).*/\1/p')
    [ -n "$metrics" ] && [ $((metrics - after)) -le 2 ] && [ $((after - metrics)) -le 2 ] ||
        fail "SIG$signal: /metrics says '$metrics'"
    shown=""
    for _ in $(seq 50); do
        shown=$($program status --state-dir "$work/state" | sed -n 's/^Rails off in: *0:0\([0-9]\):\([0-9][0-9]\).*/\1 \2/p')
        [ -n "$shown" ] && break
        sleep 0.1
    done
    [ -n "$shown" ] || fail "SIG$signal: zephractl status shows no countdown"
    status=$((${shown% *} * 60 + $(echo "${shown#* }" | sed 's/^0//')))
    [ $((status - after)) -le 3 ] && [ $((after - status)) -le 3 ] ||
        fail "SIG$signal: zephractl status says $status s"
    periods=$(curl -s "http://127.0.0.1:$http/api/periods")
    [ "$(printf '%s' "$periods" | jq .current.startMs)" = "$parkedStart" ] ||
        fail "SIG$signal: the parked period did not go on: $periods"
    [ "$(printf '%s' "$periods" | jq '[.periods[] | select(.kind == "parked")] | length')" = 0 ] ||
        fail "SIG$signal: a parked period ended: $periods"
    stop_serve
done
echo "the countdown went on across a stop and a kill while parked"
