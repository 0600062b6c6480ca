# Sourced by the shell tests that run "$program serve --nut" on the simulated
# supply: the tools they need (else exit 77), a work folder removed at exit
# with the server, fail(), and start_serve / stop_serve on "$work/state",
# which set $server, $http and $nut (the ports).
for tool in $needed; do
    command -v $tool >/dev/null 2>&1 || { echo "$tool not installed"; exit 77; }
done
work=$(mktemp -d)
server=""
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    cat "$work/err"
    exit 1
}
start_serve() {
    : >"$work/out"
    $program serve --state-dir "$work/state" --listen 127.0.0.1:0 --nut=127.0.0.1:0 \
        --no-announce >"$work/out" 2>"$work/err" &
    server=$!
    http="" nut=""
    for _ in $(seq 300); do
        http=$(sed -n 's|^Serving the live view at http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$work/out")
        nut=$(sed -n 's/^Serving NUT clients at 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/out")
        [ -n "$http" ] && [ -n "$nut" ] && return
        sleep 0.1
    done
    fail "the server did not start"
}
stop_serve() {
    kill "$server" && wait "$server"
    server=""
}
