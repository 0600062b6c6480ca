#!/bin/sh
# sim_store_walkthrough.sh PROGRAM: the backup walkthrough of docs/cli.md on
# zephractl-sim, each step a separate run: with ZEPHRA_SIM_STORE the second
# run sees what the first one set, and the restore has something to restore.
set -u
sim=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export ZEPHRA_SIM_STORE="$work/zephra-sim.store"
fail() {
    echo "FAILED: $*"
    exit 1
}
step() { # expected exit code, pattern on stdout, then the arguments
    code=$1 pattern=$2
    shift 2
    out=$("$sim" "$@" 2>"$work/err")
    status=$?
    printf '$ zephractl-sim %s\n%s\n' "$*" "$out"
    cat "$work/err"
    [ "$status" -eq "$code" ] || fail "exit $status, expected $code"
    printf '%s\n' "$out" | grep -Eq "$pattern" || fail "output does not match: $pattern"
}
step 0 '^Saved 37 parameters' backup zephra-sim.zephra
step 1 '^$' backup zephra-sim.zephra # kept: exists
step 0 'Ignition HIGH limit: 9.93 \[V\] -> 12.57 \[V\]' set "Ignition HIGH limit" 12.5 thump 990
step 0 '^ +0  Ignition HIGH limit +12.57 \[V\]' get "Ignition HIGH limit" # the next run still has it
step 0 '^Would change 2 of 37 parameters:' restore --dry-run zephra-sim.zephra
step 0 '^Restored 2 parameters from zephra-sim.zephra\.' restore zephra-sim.zephra
step 0 '^Nothing to change' restore zephra-sim.zephra
echo "the simulated supply kept its settings between runs"
