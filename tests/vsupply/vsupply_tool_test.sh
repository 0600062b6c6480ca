#!/usr/bin/env bash
# The virtual supply from the shell (vsupply/vsupply.sh and zephra-vsupply.exe):
# usage errors, a plug with a chosen identity, the shipped programmer's status
# request and the supply's answer in the wire log, and the pull.
# Usage: vsupply_tool_test.sh <zephra-vsupply.exe> <Zephra.exe>
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
export ZEPHRA_VSUPPLY_TOOL="$1"
programmer="$2"
# shellcheck source=../../scripts/lib/wine.sh
. "$root/scripts/lib/wine.sh"
export ZEPHRA_VSUPPLY_DIR
ZEPHRA_VSUPPLY_DIR=$(mktemp -d)
# shellcheck source=../../vsupply/vsupply.sh
. "$root/vsupply/vsupply.sh"
failures=0
check() { # check <description> <command...>
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

tool() { wine "$ZEPHRA_VSUPPLY_TOOL" "$@" </dev/null 2>"$ZEPHRA_VSUPPLY_DIR/tool.err"; }
tool --version >"$ZEPHRA_VSUPPLY_DIR/tool.out"
check "--version exits 0 and names the tool" grep -q '^zephra-vsupply ' "$ZEPHRA_VSUPPLY_DIR/tool.out"
tool plug --pid 0x10000 >/dev/null
check "an id out of range is a usage error (2)" test $? -eq 2
check "the error names the option" grep -q -- '--pid' "$ZEPHRA_VSUPPLY_DIR/tool.err"
tool frobnicate >/dev/null
check "an unknown command is a usage error (2)" test $? -eq 2

check "plug with firmware 0x13 and product id 0xD001" vsupply_plug --firmware 0x13 --pid 0xD001
wine "$programmer" </dev/null >/dev/null 2>&1 &
launcher=$!
# Up to a minute: under a loaded machine Wine can take long to start the program.
for _ in $(seq 1 600); do
    vsupply_wirelog | grep -q '^< 21 ' && break
    sleep 0.1
done
request="> 81$(printf ' 00%.0s' $(seq 1 23))"
check "the programmer's status request, a whole 24-byte report" \
    grep -qx "$request" <(vsupply_wirelog)
check "the supply's status report carries firmware 0x13 in byte 23" \
    grep -qE '^< 21( [0-9A-F]{2}){22} 13$' <(vsupply_wirelog)
check "unplug returns once the supply is gone" vsupply_unplug
check "the serving process said so" grep -q '^pulled' "$ZEPHRA_VSUPPLY_DIR/plug.out"
wine taskkill /f /im Zephra.exe </dev/null >/dev/null 2>&1
wait "$launcher" 2>/dev/null
rm -rf "$ZEPHRA_VSUPPLY_DIR"
[ $failures -eq 0 ]
