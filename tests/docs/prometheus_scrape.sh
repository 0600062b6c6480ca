#!/bin/sh
# A real Prometheus (Debian's) scrapes `serve` with the scrape config of a doc
# as written, only its targets rewritten to this machine's host name and the
# test's port; serve runs as documented, without --allow-host. Passes once
# Prometheus reports the target up.
#   prometheus_scrape.sh ZEPHRACTL_SIM DOC
set -eu
sim=$1 doc=$2
here=$(cd "$(dirname "$0")" && pwd)
host=$(hostname)
# Traffic stays on this machine: the name must resolve to a loopback address.
address=$(getent hosts "$host" | awk '{ print $1; exit }')
case $address in
127.*|::1) ;;
*)
    echo "skipped: this machine's host name '$host' does not resolve to a loopback address" \
         "('$address'), so a scrape by name would leave the machine"
    exit 77 ;;
esac

work=$(mktemp -d)
serve="" prometheus=""
cleanup() {
    [ -n "$prometheus" ] && kill "$prometheus" 2>/dev/null && wait "$prometheus" 2>/dev/null
    [ -n "$serve" ] && kill "$serve" 2>/dev/null && wait "$serve" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
deadline=$(($(date +%s) + 90))

# Both listen on the address the host name resolves to, on ports the system picks.
"$sim" serve --listen "127.0.0.1:0" --state-dir "$work/state" >"$work/serve.out" 2>"$work/serve.err" &
serve=$!
port=""
while [ -z "$port" ]; do
    port=$(sed -n 's|^Serving the live view at http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$work/serve.out")
    if [ -z "$port" ] && { [ "$(date +%s)" -ge "$deadline" ] || ! kill -0 "$serve" 2>/dev/null; }; then
        echo "serve did not start:"; cat "$work/serve.err"; exit 1
    fi
    sleep 0.1
done

snippet=$(sh "$here/snippets.sh" "$doc" prometheus "$work/snippets" | head -n1)
[ -n "$snippet" ] || { echo "no snippet marked check=prometheus in $doc"; exit 1; }
sed "s|targets: \[[^]]*\]|targets: ['$host:$port']|" "$snippet" >"$work/prometheus.yml"
echo "== prometheus.yml:"; cat "$work/prometheus.yml"
grep -q "'$host:$port'" "$work/prometheus.yml" || { echo "no targets line rewritten"; exit 1; }

web=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" \
    --web.listen-address="127.0.0.1:$web" >"$work/prometheus.log" 2>&1 &
prometheus=$!

# The first scrape comes within one scrape interval of the start.
targets=""
while :; do
    targets=$(curl -s --max-time 2 "http://127.0.0.1:$web/api/v1/targets" || true)
    health=$(printf '%s' "$targets" | jq -r '.data.activeTargets[0].health // empty' 2>/dev/null || true)
    if [ "$health" = up ]; then
        echo "target $host:$port is up:"
        printf '%s' "$targets" | jq -c '.data.activeTargets[0] | {scrapeUrl, health, lastError}'
        exit 0
    fi
    if [ "$(date +%s)" -ge "$deadline" ] || ! kill -0 "$prometheus" 2>/dev/null; then
        echo "target not up by the deadline:"
        printf '%s\n' "$targets" | jq -c '.data.activeTargets[]? | {scrapeUrl, health, lastError}' ||
            printf '%s\n' "$targets"
        tail -n 20 "$work/prometheus.log"
        exit 1
    fi
    sleep 0.5
done
