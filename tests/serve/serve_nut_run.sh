# Sourced by the shell tests that run "$program serve --nut" on the simulated
# supply: the tools they need (else exit 77), the shared harness ($work, and
# $server stopped at the exit), a fail() that stops at the first failure and
# shows serve's errors, and start_serve / stop_serve on "$work/state", which
# set $server, $http and $nut (the ports).
for tool in $needed; do
    command -v $tool >/dev/null 2>&1 || { echo "$tool not installed"; exit 77; }
done
# shellcheck source=SCRIPTDIR/../harness.sh
. "$(dirname "$0")/../harness.sh"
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
    if ! http=$(served_port "$work/out" live '127\.0\.0\.1') ||
        ! nut=$(served_port "$work/out" nut '127\.0\.0\.1'); then
        fail "the server did not start"
    fi
}
stop_serve() {
    kill "$server" && wait "$server"
    server=""
}
