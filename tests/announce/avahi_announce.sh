#!/bin/sh
# avahi_announce.sh PROGRAM DOC SNIPPETS: "PROGRAM serve" announced through a real
# avahi-daemon, read back with avahi-browse, all in namespaces of the test's
# own (network: a veth pair; mount: a private /run with its own D-Bus system
# bus; pid: nothing outlives the test). Checks that
#   - a serve started before the daemon says so once and is announced when it
#     comes: _http._tcp (TXT path=/), _nut._tcp and _upsd._tcp (NUT's TXT);
#   - a second serve of the same name appears too, renamed "NAME #2";
#   - after the daemon is stopped and started again, both are back, and so
#     after the system bus is;
#   - loopback-only and --no-announce serves announce nothing, and do not
#     load libavahi-client; the announcing ones do;
#   - without the client library (or with one that lacks its functions) an
#     announcing serve says so in one line and serves on;
#   - the Avahi service file in DOC (marked check=avahi, found by the script
#     SNIPPETS) is announced by avahi-daemon as written.
# Exits 77 (skipped) without root, the tools or the right to make namespaces.
program=$1
doc=$2
snippets=$3
skip() {
    echo "SKIP: $*"
    exit 77
}

if [ "${ZEPHRA_ANNOUNCE_INSIDE:-}" != 1 ]; then
    [ "$(id -u)" = 0 ] || skip "needs root for a network namespace of its own"
    for tool in unshare ip avahi-daemon avahi-browse dbus-daemon; do
        command -v $tool >/dev/null 2>&1 || skip "$tool not installed (scripts/setup: avahi-daemon avahi-utils dbus iproute2)"
    done
    unshare --net --mount --pid --uts --fork true 2>/dev/null ||
        skip "cannot create namespaces here (unshare --net --mount --pid --uts failed)"
    ZEPHRA_ANNOUNCE_INSIDE=1 exec unshare --net --mount --pid --uts --fork --mount-proc \
        sh "$0" "$@"
fi

# Inside the namespaces from here on.
set -u
work=$(mktemp -d)
dbus_pid=""
servers=""
fail() {
    echo "FAIL: $*"
    for log in "$work"/*.err; do
        [ -f "$log" ] && { echo "--- $log"; cat "$log"; }
    done
    [ -f "$work/browse" ] && { echo "--- last avahi-browse"; cat "$work/browse"; }
    exit 1
}
cleanup() {
    for pid in $servers; do kill "$pid" 2>/dev/null; done
    for pid in $servers; do wait "$pid" 2>/dev/null; done
    avahi-daemon -k 2>/dev/null
    [ -n "$dbus_pid" ] && kill "$dbus_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

hostname announce-test
name="Zephra on announce-test"
# A private /run: this bus and this daemon's pid file are the test's alone.
mount -t tmpfs tmpfs /run || fail "cannot mount a private /run"
mkdir -p /run/dbus /run/avahi-daemon
ip link set lo up
ip link add v0 type veth peer name v1 || fail "cannot make a veth pair"
ip addr add 10.250.0.1/24 dev v0
ip addr add 10.250.0.2/24 dev v1
ip link set v0 up
ip link set v1 up

dbus-daemon --system --fork --nopidfile --print-pid=3 3>"$work/dbus.pid" ||
    fail "dbus-daemon did not start"
dbus_pid=$(cat "$work/dbus.pid")

cat >"$work/avahi.conf" <<EOF
[server]
host-name=announce-test
use-ipv4=yes
use-ipv6=no
allow-interfaces=v0
enable-dbus=yes
[publish]
publish-workstation=no
EOF
# DOC's service files in place of the system's (this mount namespace only).
mkdir "$work/services"
for file in $(sh "$snippets" "$doc" avahi "$work/snippets"); do
    cp "$file" "$work/services/$(basename "$file" .conf).service"
done
[ -n "$(ls "$work/services")" ] || fail "no service file marked check=avahi in $doc"
mount --bind "$work/services" /etc/avahi/services || fail "cannot mount over /etc/avahi/services"
start_avahi() {
    avahi-daemon --no-drop-root --no-chroot -f "$work/avahi.conf" -D ||
        fail "avahi-daemon did not start"
}

deadline() { echo $(($(date +%s) + $1)); }

# serve TAG ARGS...: starts PROGRAM serve ARGS in the background, its history
# in $work/TAG.state; its output goes to $work/TAG.out and .err, its pid to
# $pid_TAG.
serve() {
    tag=$1
    shift
    $program serve --state-dir "$work/$tag.state" "$@" >"$work/$tag.out" 2>"$work/$tag.err" &
    servers="$servers $!"
    eval "pid_$tag=$!"
}

# mapped TAG LIBRARY: the file of LIBRARY (libavahi-client, say) that TAG's
# serve has mapped; empty when none.
mapped() {
    eval "mapped_pid=\$pid_$1"
    awk -v name="/$2.so" 'index($6, name) {print $6; exit}' "/proc/$mapped_pid/maps"
}

# wait_for FILE TEXT SECONDS: until FILE holds a line with TEXT.
wait_for() {
    end=$(deadline "$3")
    until grep -qF -- "$2" "$1"; do
        [ "$(date +%s)" -lt "$end" ] || fail "no '$2' in $1 within $3 s"
        sleep 0.1
    done
}

# The port a serve printed for its page (http) or its NUT server (nut).
port_of() {
    case $2 in
    http) sed -n 's|^Serving the live view at http://[^ ]*:\([0-9]*\)/.*|\1|p' "$work/$1.out" ;;
    nut) sed -n 's|^Serving NUT clients at [^ ]*:\([0-9]*\) .*|\1|p' "$work/$1.out" ;;
    esac
}

# avahi-browse -p writes names with spaces as \032 and '#' as \035.
browse_name() { printf '%s' "$1" | sed 's/ /\\032/g; s/#/\\035/g'; }

# announced NAME TYPE PORT TXT...: $work/browse holds a resolved line for
# NAME's TYPE on PORT whose TXT has each of TXT.
announced() {
    # Through the environment: awk -v would read the backslashes as escapes.
    line=$(N=$(browse_name "$1") T=$2 P=$3 awk -F';' \
        '$1 == "=" && $4 == ENVIRON["N"] && $5 == ENVIRON["T"] && $9 == ENVIRON["P"]' \
        "$work/browse" | head -1)
    [ -n "$line" ] || return 1
    shift 3
    for entry in "$@"; do
        case $line in *"\"$entry\""*) ;; *) return 1 ;; esac
    done
}

# all_announced: both serves' three services, each under its name, and the
# documented service file's.
all_announced() {
    announced "NUT on announce-test" _nut._tcp 3493 &&
        announced "NUT on announce-test" _upsd._tcp 3493 txtvers=1 protovers=1.0.0 \
            device_list=myups &&
    announced "$name" _http._tcp "$first_http" path=/ &&
        announced "$name" _nut._tcp "$first_nut" &&
        announced "$name" _upsd._tcp "$first_nut" txtvers=1 protovers=1.0.0 device_list=van &&
        announced "$name #2" _http._tcp "$second_http" path=/ &&
        announced "$name #2" _nut._tcp "$second_nut" &&
        announced "$name #2" _upsd._tcp "$second_nut" txtvers=1 protovers=1.0.0 device_list=zephra
}

# browse_until CHECK SECONDS: avahi-browse until CHECK holds.
browse_until() {
    end=$(deadline "$2")
    while :; do
        timeout 10 avahi-browse -a -t -r -p -k >"$work/browse" 2>/dev/null
        $1 && return 0
        [ "$(date +%s)" -lt "$end" ] || return 1
    done
}

# Loopback only, and --no-announce: started first, so that they had every
# chance the others had.
serve loopback --listen 127.0.0.1:0 --nut=127.0.0.1:0
serve quiet --listen 0.0.0.0:0 --nut=0.0.0.0:0 --no-announce
# Before the daemon runs: one line, and serving goes on.
serve first --listen 0.0.0.0:0 --nut=0.0.0.0:0 --nut-name=van
for tag in loopback quiet first; do wait_for "$work/$tag.out" "Serving NUT clients" 30; done
wait_for "$work/first.err" "no Avahi daemon running" 10
# Past the point of announcing ("Ctrl-C stops" follows it): only the serve
# that announces has loaded the client library.
for tag in loopback quiet; do
    wait_for "$work/$tag.err" "Ctrl-C stops" 10
    [ -z "$(mapped $tag libavahi-client)" ] || fail "the $tag serve loaded libavahi-client"
done
client_library=$(mapped first libavahi-client)
common_library=$(mapped first libavahi-common)
[ -n "$client_library" ] || fail "the announcing serve has no libavahi-client mapped"
first_http=$(port_of first http)
first_nut=$(port_of first nut)

start_avahi
wait_for "$work/first.err" "announced on the network as '$name'" 20
# The same name on a specific address of the interface: renamed.
serve second --listen 10.250.0.1:0 --nut=10.250.0.1:0
wait_for "$work/second.out" "Serving NUT clients" 30
second_http=$(port_of second http)
second_nut=$(port_of second nut)
browse_until all_announced 30 || fail "avahi-browse did not show both serves and the file"
echo "avahi-browse saw:"
grep '^=' "$work/browse"
grep -q "'$name' is taken on the network; now '$name #2'" "$work/second.err" ||
    fail "the second serve did not say it was renamed"

# No other serve announced (the loopback and --no-announce ones would have
# taken a third name), and they did not try.
names=$(awk -F';' '$1 == "=" && $4 ~ /^Zephra/ {print $4}' "$work/browse" | sort -u | wc -l)
[ "$names" = 2 ] || fail "expected 2 serves announced, saw $names names"
for tag in loopback quiet; do
    ! grep -q "announce:" "$work/$tag.err" || fail "$tag serve tried to announce"
done

# The daemon stops and starts again: the services come back.
avahi-daemon -k || fail "avahi-daemon -k failed"
wait_for "$work/first.err" "the Avahi daemon has stopped" 20
wait_for "$work/second.err" "the Avahi daemon has stopped" 20
start_avahi
browse_until all_announced 30 || fail "the services did not come back after the restart"
echo "after the daemon's restart, avahi-browse saw:"
grep '^=' "$work/browse"

# The system bus itself restarts (and the daemon with it): a new client,
# tried every 5 s, registers the services again.
avahi-daemon -k || fail "avahi-daemon -k failed"
kill "$dbus_pid"
for tag in first second; do
    wait_for "$work/$tag.err" "no Avahi daemon reachable over the D-Bus system bus" 20
done
rm -f /run/dbus/system_bus_socket
dbus-daemon --system --fork --nopidfile --print-pid=3 3>"$work/dbus.pid" ||
    fail "dbus-daemon did not start again"
dbus_pid=$(cat "$work/dbus.pid")
start_avahi
browse_until all_announced 30 || fail "the services did not come back after the bus restarted"
echo "after the system bus's restart, avahi-browse saw:"
grep '^=' "$work/browse"

[ "$(grep -c "no Avahi daemon running" "$work/first.err")" = 1 ] ||
    fail "the missing daemon was not said exactly once"

# SIGTERM stops each serve cleanly (exit 0), the announcement with it.
for pid in $servers; do kill "$pid"; done
for pid in $servers; do
    wait "$pid" || fail "a serve exited with status $? on SIGTERM"
done
servers=""

# without_client_library FILE TEXT: with FILE in place of the client library
# (this mount namespace only), an announcing serve says TEXT in its one line
# about announcing and serves on.
without_client_library() {
    mount --bind "$1" "$client_library" || fail "cannot mount over $client_library"
    serve missing --listen 0.0.0.0:0 --nut=0.0.0.0:0
    wait_for "$work/missing.err" "Ctrl-C stops" 30
    grep -qF "announce: not announced on the network: $2" "$work/missing.err" ||
        fail "no '$2' from the serve without the client library"
    [ "$(grep -c "announce:" "$work/missing.err")" = 1 ] ||
        fail "more than one line about announcing without the client library"
    grep "announce:" "$work/missing.err"
    kill "$pid_missing"
    wait "$pid_missing" || fail "the serve without the client library exited with status $?"
    servers=""
    umount "$client_library" || fail "cannot unmount $client_library"
}
: >"$work/empty"
without_client_library "$work/empty" "libavahi-client3 is not installed ("
# libavahi-common's file in its place: a library without the client's functions.
without_client_library "$common_library" "libavahi-client3 lacks avahi_client_new ("
echo "announced, renamed, restored after the restarts; loopback and --no-announce silent;"
echo "the client library loaded only to announce, and its absence said in one line"
