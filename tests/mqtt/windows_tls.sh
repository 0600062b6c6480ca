#!/bin/sh
# windows_tls.sh PROGRAM MOSQUITTO ROOTCERT: the Windows build (PROGRAM, e.g.
# "wine zephractl-sim.exe") over mqtts:// to Debian's mosquitto with a TLS
# listener on loopback whose certificate, for the name localhost, a CA of the
# test's own signed. The certificate is checked against --mqtt-ca FILE, or by
# default against Windows' root store (ROOTCERT, e.g. "wine
# zephra-root-certificate.exe", puts the CA there and takes it out again);
# a certificate of another CA, a CA the store lacks and a name the
# certificate does not hold are each refused with the reason.
program=$1
mosquitto=$2
rootcert=$3
# shellcheck source=SCRIPTDIR/../harness.sh
. "$(dirname "$0")/../harness.sh"
broker=""
serve=""
added=""
stop_more() {
    for pid in $serve $broker; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    [ -n "$added" ] && $rootcert remove "$work/ca.pem"
}
fail() { fail_showing "$*" "$work"/*.log "$work"/*.err; }

# Two CAs, unique to this run (the first is put into the shared prefix's
# store for a while), and the broker's certificate from the first.
for ca in ca other-ca; do
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/$ca.key" -out "$work/$ca.pem" \
        -days 2 -subj "/CN=Zephra test $ca $$ $(date +%s%N)" 2>/dev/null || fail "openssl: $ca"
done
openssl req -newkey rsa:2048 -nodes -keyout "$work/server.key" -out "$work/server.csr" \
    -subj "/CN=localhost" 2>/dev/null || fail "openssl: server key"
echo "subjectAltName=DNS:localhost" >"$work/server.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
    -CAcreateserial -out "$work/server.pem" -days 2 -extfile "$work/server.ext" 2>/dev/null ||
    fail "openssl: server certificate"

. "$(dirname "$0")/broker.sh"
start_broker "$mosquitto" "$work" "certfile $work/server.pem" "keyfile $work/server.key"
[ -n "$broker" ] || fail "mosquitto did not start"
echo "TLS broker on port $port"

# accepted NAME URL [OPTIONS]: the program publishes "online" over TLS.
accepted() {
    name=$1 url=$2
    shift 2
    $program serve --listen none --mqtt "$url" --mqtt-id "$name" --mqtt-interval 1 "$@" \
        >"$work/$name.log" 2>"$work/$name.err" &
    serve=$!
    mosquitto_sub -h localhost -p "$port" --cafile "$work/ca.pem" \
        -t "zephra/$name/availability" -C 1 -W 60 >"$work/$name.sub" 2>&1 ||
        fail "$name: no message over TLS within 60 s"
    [ "$(cat "$work/$name.sub")" = online ] || fail "$name: availability '$(cat "$work/$name.sub")'"
    kill "$serve" && wait "$serve" 2>/dev/null
    serve=""
    echo "$name: published over TLS"
}

# refused NAME REASON URL [OPTIONS]: the program says the TLS link failed,
# with REASON, and publishes nothing.
refused() {
    name=$1 reason=$2 url=$3
    shift 3
    $program serve --listen none --mqtt "$url" --mqtt-id "$name" --mqtt-interval 1 "$@" \
        >"$work/$name.log" 2>"$work/$name.err" &
    serve=$!
    for _ in $(seq 600); do
        grep -q "TLS with .* failed" "$work/$name.err" && break
        kill -0 "$serve" 2>/dev/null || break
        sleep 0.1
    done
    grep -q "TLS with .* failed" "$work/$name.err" || fail "$name: no TLS failure reported"
    grep -q "$reason" "$work/$name.err" || fail "$name: the reason does not say '$reason'"
    kill "$serve" && wait "$serve" 2>/dev/null
    serve=""
    # Retained messages would be there at once.
    mosquitto_sub -h localhost -p "$port" --cafile "$work/ca.pem" -t "zephra/$name/#" -v \
        -C 1 -W 1 >"$work/$name.sub" 2>&1
    grep -q "^zephra/" "$work/$name.sub" && fail "$name: published '$(cat "$work/$name.sub")'"
    echo "$name: refused ($(grep -o "TLS with .*" "$work/$name.err" | head -n 1 | cut -c1-160))"
}

accepted ca-file "mqtts://localhost:$port" --mqtt-ca "$work/ca.pem"
refused other-ca "certificate verify failed" "mqtts://localhost:$port" --mqtt-ca "$work/other-ca.pem"
refused not-in-store "certificate verify failed" "mqtts://localhost:$port"

$rootcert add "$work/ca.pem" || fail "cannot add the CA to the root store"
added=yes
accepted system-store "mqtts://localhost:$port"
refused wrong-name "certificate verify failed" "mqtts://127.0.0.1:$port"
