#!/bin/sh
# windows_publish.sh PROGRAM MOSQUITTO: the Windows build (PROGRAM, a command
# line such as "wine zephractl-sim.exe") publishing to Debian's mosquitto
# (MOSQUITTO) on a free loopback port, read with mosquitto_sub: availability
# "online" and the state document with the supply's readings arrive on
# zephra/<id>/, and the last will "offline" once the program is gone.
program=$1
mosquitto=$2
id=wine-test
# shellcheck source=SCRIPTDIR/../harness.sh
. "$(dirname "$0")/../harness.sh"
broker=""
serve=""
stop_more() {
    for pid in $serve $broker; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
}
fail() { fail_showing "$*" "$work"/*.log "$work"/*.err; }

. "$(dirname "$0")/broker.sh"
start_broker "$mosquitto" "$work"
[ -n "$broker" ] || fail "mosquitto did not start"
echo "broker on port $port"

$program serve --listen none --mqtt "mqtt://127.0.0.1:$port" --mqtt-id "$id" \
    --mqtt-interval 1 >"$work/serve.log" 2>"$work/serve.err" &
serve=$!
# Both topics are retained: the reader gets them whenever it subscribes.
mosquitto_sub -h 127.0.0.1 -p "$port" -v -t "zephra/$id/availability" -t "zephra/$id/state" \
    -C 3 -W 60 >"$work/messages.log" 2>&1 || fail "fewer than 3 messages within 60 s"
grep -qx "zephra/$id/availability online" "$work/messages.log" || fail "no availability online"
grep "^zephra/$id/state {" "$work/messages.log" | grep '"connected":true' |
    grep -q '"input_volts":[0-9]' || fail "no state document with the supply's readings"
echo "availability online and the state document arrived"

# Killed, it cannot say goodbye: the broker publishes its last will. The
# reader subscribes first (the retained "online"), so the will cannot pass
# unseen. Under Wine the broker sees the connection close only once Wine's
# server has cleaned up after the dead process, which a busy machine delays;
# the broker's own bound is 1.5 keep-alives (45 s) after the last packet.
mosquitto_sub -h 127.0.0.1 -p "$port" -t "zephra/$id/availability" -C 2 -W 60 \
    >"$work/availability.log" 2>&1 &
reader=$!
for _ in $(seq 100); do
    [ -s "$work/availability.log" ] && break
    sleep 0.1
done
kill "$serve" && wait "$serve" 2>/dev/null
serve=""
wait "$reader"
will=$(sed -n 2p "$work/availability.log")
[ "$will" = offline ] ||
    fail "availability is '$(tr '\n' ' ' <"$work/availability.log")' after the program ended, expected online then offline"
echo "last will offline"
