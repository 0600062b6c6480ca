#!/bin/sh
# Loads every config snippet of the docs that PEER reads (marked check=PEER)
# with PEER itself; fails on any error or warning it prints.
#   check_snippets.sh PEER ZEPHRACTL DOC...
# PEER: prometheus (promtool check config), systemd (systemd-analyze verify,
# with ExecStart's /usr/bin/zephractl pointed at ZEPHRACTL, the binary under
# test), logrotate (logrotate -d).
set -eu
peer=$1 zephractl=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0 count=0
for doc in "$@"; do
    name=$(basename "$doc" .md)
    for snippet in $(sh "$here/snippets.sh" "$doc" "$peer" "$work/$name"); do
        count=$((count + 1))
        out="$work/out"
        case $peer in
        prometheus)
            promtool check config "$snippet" >"$out" 2>&1 || status=1
            grep -qi 'warn' "$out" && status=1 ;;
        systemd)
            unit="$work/$name/zephra-check-$count.service"
            sed "s|/usr/bin/zephractl|$zephractl|" "$snippet" >"$unit"
            # No output at all: unknown keys are only warned about.
            systemd-analyze verify "$unit" >"$out" 2>&1 || status=1
            [ -s "$out" ] && status=1 ;;
        logrotate)
            logrotate -d -s "$work/state" "$snippet" >"$out" 2>&1 || status=1
            grep -q '^error' "$out" && status=1 ;;
        *)
            echo "unknown peer $peer" >&2
            exit 2 ;;
        esac
        echo "== $doc, snippet $(basename "$snippet"):"
        cat "$out"
    done
done
if [ "$count" -eq 0 ]; then
    echo "no snippet marked check=$peer in $*" >&2
    exit 1
fi
[ "$status" -eq 0 ] && echo "$count $peer snippet(s) loaded cleanly"
exit "$status"
