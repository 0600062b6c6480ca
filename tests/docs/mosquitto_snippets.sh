#!/bin/sh
# Every Mosquitto configuration in the docs (```conf check=mosquitto) starts a
# real mosquitto that stays up and logs no warning, with the access list of the
# same document (```conf check=mosquitto-acl), a password file made by
# mosquitto_passwd and certificates made by openssl. Then a vehicle logs in
# with TLS and publishes, as the docs describe.
#
# What differs on a test machine, and only that, is rewritten:
#   - "listener PORT" becomes "listener <free port> 127.0.0.1" (loopback only);
#   - every path under /etc/mosquitto/ moves into a temporary folder;
#   - appended: persistence_location and log_dest file in that folder.
# Run as root, mosquitto drops to its user "mosquitto": the folder is given to
# that user, as /etc/mosquitto's files are readable to it on a real system.
#   mosquitto_snippets.sh SNIPPETS_SH MOSQUITTO DOC...
set -eu
snippets=$1 mosquitto=$2
shift 2
dir=$(mktemp -d)
broker=
cleanup() {
    if [ -n "$broker" ]; then kill "$broker" 2>/dev/null || true; fi
    rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# shellcheck source=../mqtt/broker.sh
. "$(dirname "$0")/../mqtt/broker.sh"
# The document's configuration for PORT: its listener on 127.0.0.1:PORT, its
# files in the temporary folder, persistence and the log there.
snippet_config() {
    sed -e "s|^listener[ \t][ \t]*[0-9][0-9]*.*|listener $1 127.0.0.1|" \
        -e "s|/etc/mosquitto/|$etc/|g" "$conf"
    echo "persistence_location $run/"
    echo "log_dest file $run/broker.log"
}

# The broker's certificate for 127.0.0.1, signed by a CA made here.
etc=$dir/etc
mkdir -p "$etc/certs"
ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
printf 'subjectAltName=IP:127.0.0.1\n' >"$dir/san.ext"
openssl req -x509 $ec -keyout "$dir/ca.key" -out "$etc/certs/fleet-ca.pem" -days 2 \
    -subj /CN=ZephraDocsCA 2>/dev/null
openssl req $ec -keyout "$etc/certs/broker.key" -out "$dir/broker.csr" -subj /CN=127.0.0.1 2>/dev/null
openssl x509 -req -in "$dir/broker.csr" -CA "$etc/certs/fleet-ca.pem" -CAkey "$dir/ca.key" \
    -CAcreateserial -days 2 -extfile "$dir/san.ext" -out "$etc/certs/broker.pem" 2>/dev/null
mosquitto_passwd -c -b "$etc/passwd" van17 'van17-secret' >/dev/null

if [ "$(id -u)" = 0 ] && id mosquitto >/dev/null 2>&1; then
    chown -R mosquitto "$dir"
fi

checked=0
for doc in "$@"; do
    sh "$snippets" "$doc" mosquitto-acl "$dir/acl-$checked" >/dev/null
    acls=$(ls "$dir/acl-$checked")
    for conf in $(sh "$snippets" "$doc" mosquitto "$dir/conf-$checked"); do
        checked=$((checked + 1))
        name="$(basename "$doc"): mosquitto snippet $checked"
        for acl in $acls; do cp "$dir/acl-$((checked - 1))/$acl" "$etc/acl"; done
        run=$dir/run-$checked
        mkdir -p "$run"
        if [ "$(id -u)" = 0 ] && id mosquitto >/dev/null 2>&1; then chown -R mosquitto "$dir"; fi
        run_mosquitto "$mosquitto" "$run" snippet_config ||
            fail "$name: mosquitto did not start: $(cat "$run/broker.err" "$run/broker.log" 2>/dev/null)"
        # A vehicle publishes under its own id with TLS and its login.
        if grep -q '^certfile' "$run/mosquitto.conf"; then
            mosquitto_pub -h 127.0.0.1 -p "$port" --cafile "$etc/certs/fleet-ca.pem" \
                -u van17 -P van17-secret -i zephra-van17 -q 1 -t zephra/van17/state -m '{}' ||
                fail "$name: van17 cannot publish"
        fi
        sleep 1
        kill -0 "$broker" 2>/dev/null ||
            fail "$name: mosquitto exited: $(cat "$run/broker.err" "$run/broker.log" 2>/dev/null)"
        if grep -i 'warning\|error' "$run/broker.err" "$run/broker.log"; then
            fail "$name: mosquitto warned (above)"
        fi
        kill "$broker"
        wait "$broker" 2>/dev/null || true
        broker=
        echo "ok: $name"
    done
done
[ "$checked" -gt 0 ] || fail "no \`\`\`conf check=mosquitto block in $*"
