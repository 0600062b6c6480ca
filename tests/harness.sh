# Sourced by the shell tests that start a program ('. "$(dirname "$0")/../harness.sh"'):
#   $work     a temporary folder, removed at the exit;
#   $server   the process id a test started, stopped at the exit (after the
#             test's own stop_more, which stops what else it started);
#   fail      says "FAIL: ..." and counts it in $failures (a test that stops at
#             its first failure defines its own, e.g. on fail_showing);
#   fail_showing MESSAGE FILE...: says "FAILED: MESSAGE", shows each FILE that
#             is not empty, and exits 1;
#   served_port FILE WHAT ADDRESS: waits (30 s at most, while $server runs)
#             for serve's start line on FILE, "live view" at http://ADDRESS:PORT/
#             or "NUT" clients at ADDRESS:PORT, and prints PORT; nothing when
#             it never came. ADDRESS is a basic regular expression (127\.0\.0\.1).
work=$(mktemp -d)
server=""
failures=0
stop_more() { :; }
harness_cleanup() {
    stop_more
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap harness_cleanup EXIT
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
fail_showing() {
    echo "FAILED: $1"
    shift
    for file in "$@"; do
        [ -s "$file" ] && { echo "--- $file"; cat "$file"; }
    done
    exit 1
}
served_port() {
    case $2 in
    live) script="s|^Serving the live view at http://$3:\\([0-9]*\\)/.*|\\1|p" ;;
    nut) script="s|^Serving NUT clients at $3:\\([0-9]*\\).*|\\1|p" ;;
    esac
    for _ in $(seq 300); do
        found=$(sed -n "$script" "$1" 2>/dev/null)
        [ -n "$found" ] && { echo "$found"; return 0; }
        [ -n "$server" ] && ! kill -0 "$server" 2>/dev/null && return 1
        sleep 0.1
    done
    return 1
}
