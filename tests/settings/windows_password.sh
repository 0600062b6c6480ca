#!/bin/sh
# windows_password.sh PROGRAM: the Windows build (PROGRAM, e.g. "wine
# zephractl-sim.exe") sets the settings page's password with passwd (one
# line on standard input) in a file only its account may open, and serve
# --settings starts on it; a password file that other accounts may read (as
# a file copied there with cmd gets it) is refused, naming who may read it,
# and a missing one is refused with what to run.
program=$1
# shellcheck source=SCRIPTDIR/../harness.sh
. "$(dirname "$0")/../harness.sh"
serve=""
stop_more() { [ -n "$serve" ] && kill "$serve" 2>/dev/null && wait "$serve" 2>/dev/null; }
fail() { fail_showing "$*" "$work"/*.out "$work"/*.err; }
winpath() { echo "Z:$1" | tr / '\\'; }
state=$(winpath "$work/state")

# serve_settings FOLDER NAME: serve --settings on FOLDER until it says it
# serves or ends; its exit code (0 while it serves) in $code.
serve_settings() {
    $program serve --settings --state-dir "$1" --listen 127.0.0.1:0 >"$work/$2.out" 2>"$work/$2.err" &
    serve=$!
    code=0
    for _ in $(seq 200); do
        grep -q "settings behind a login" "$work/$2.out" && break
        kill -0 "$serve" 2>/dev/null || { wait "$serve"; code=$?; serve=""; return; }
        sleep 0.1
    done
    grep -q "settings behind a login" "$work/$2.out" || fail "$2: serve did not start in 20 s"
    kill "$serve" && wait "$serve" 2>/dev/null
    serve=""
}

serve_settings "$state" missing
[ "$code" -eq 2 ] || fail "missing: exit $code, expected 2"
grep -q "no password set: run zephractl passwd --state-dir " "$work/missing.err" ||
    fail "missing: not told to run passwd"
echo "no password: refused, passwd named"

printf 'correct horse battery\n' | $program passwd --state-dir "$state" >"$work/passwd.out" 2>"$work/passwd.err" ||
    fail "passwd failed"
grep -q "password set in .*password" "$work/passwd.out" || fail "passwd did not say where"
grep -q '^\$argon2id\$' "$work/state/password" || fail "no Argon2id hash in the file"
serve_settings "$state" private
[ "$code" -eq 0 ] || fail "private: serve --settings refused its own password file (exit $code)"
echo "passwd set the password; serve --settings started on it"

mkdir "$work/copied"
$program --version >/dev/null 2>&1 # the prefix is ready before cmd runs
wine cmd /c "type $(winpath "$work/state/password") > $(winpath "$work/copied/password")" \
    </dev/null >/dev/null 2>&1
[ -s "$work/copied/password" ] || fail "cmd did not copy the file"
serve_settings "$(winpath "$work/copied")" shared
[ "$code" -eq 2 ] || fail "shared: exit $code, expected 2"
grep -q "refused .*other accounts of this machine may read or change it (.*Everyone" \
    "$work/shared.err" || fail "shared: not refused, or the readers are not named"
echo "a password file others may read: refused ($(cut -c1-120 "$work/shared.err" | head -n 1))"
