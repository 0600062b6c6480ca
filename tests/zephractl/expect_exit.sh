#!/bin/sh
# expect_exit.sh CODE PATTERN PROGRAM [ARGUMENTS...]: runs the program and
# passes when it exits with CODE, its standard error matches the extended
# regular expression PATTERN and its standard output is empty.
code=$1 pattern=$2
shift 2
out=$("$@" 2>/tmp/expect_exit.$$)
status=$?
err=$(cat /tmp/expect_exit.$$)
rm -f /tmp/expect_exit.$$
printf 'exit %s\nstdout: %s\nstderr: %s\n' "$status" "$out" "$err"
[ "$status" -eq "$code" ] || { echo "expected exit $code"; exit 1; }
[ -z "$out" ] || { echo "expected nothing on stdout"; exit 1; }
printf '%s\n' "$err" | grep -Eq "$pattern" || { echo "stderr does not match: $pattern"; exit 1; }
