#!/bin/bash
# windows_service.sh EMULATOR ZEPHRACTL_SIM EVENT_MESSAGE: zephractl's Windows
# service under Wine's service manager, in a private prefix: service install
# with serve options, sc query RUNNING after service start, /api/status from
# the service, sc stop STOPPED with the final history write on disk (a few
# seconds after the start, before the periodic write: net start brings every
# point served back), service status, service uninstall and the service gone.
# The Event Log source's message file is the program itself: its message
# table, loaded from the file the registry names and formatted with
# FormatMessage (Wine's ReportEvent reports success whatever it is given).
# The settings page from the service: service passwd writes the password
# for SYSTEM, the Administrators and the service's SID (to read) alone, install
# --settings starts on it and a login answers; a password file there that
# Everyone may read stops the service, its reason in --service-log. Wine runs
# everything as one user and keeps no access lists of files (it makes them
# from the Unix mode): the service form's verdict is settings_file_access_test's;
# here the path through the service manager, the login and the refusal.
set -u
emulator=$1
sim=$2
event_message=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
for tool in curl jq; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
# shellcheck source=SCRIPTDIR/../harness.sh
. "$root/tests/harness.sh"
export ZEPHRA_WINEPREFIX="$work/prefix"
# shellcheck source=../../scripts/lib/wine.sh
. "$root/scripts/lib/wine.sh"
stop_more() {
    "$emulator" "$sim" service uninstall </dev/null >/dev/null 2>&1
    zephra_wine_stop
    zephra_display_stop 2>/dev/null
}
zc() { "$emulator" "$sim" "$@" </dev/null; }
sc_state() { wine sc query ZephraServe </dev/null 2>&1 | tr -d '\r' | sed -n 's/.*STATE *: *[0-9]* *\([A-Z_]*\).*/\1/p'; }
points() {
    curl -sf "http://127.0.0.1:$port/api/history?points=5000" |
        jq -c '[.timeMs, .inputVoltage] | transpose'
}
wait_state() {
    local end=$(($(date +%s) + 30))
    until [ "$(sc_state)" = "$1" ]; do
        [ "$(date +%s)" -gt "$end" ] && return 1
        sleep 0.2
    done
}
zephra_display_start
zephra_wine_prepare >/dev/null

# A free port for the service's page: the one serve itself finds free.
port=""
for _ in 1 2 3 4 5; do
    candidate=$(shuf -i 20000-59999 -n 1)
    (echo >"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null || { port=$candidate; break; }
done

zc service install --listen "127.0.0.1:$port" >"$work/install.out" 2>&1 ||
    fail "install: $(cat "$work/install.out")"
grep -q "Installed the service ZephraServe" "$work/install.out" || fail "install said: $(cat "$work/install.out")"
grep -q "^Firewall:" "$work/install.out" && fail "a firewall rule for a page on loopback only"
# Wine's service manager has no service SIDs (ChangeServiceConfig2W answers
# ERROR_INVALID_LEVEL): install says so and goes on.
grep -q "gives services no SID of their own" "$work/install.out" &&
    echo "service SID: not supported by this service manager, as install says"
zc service status >"$work/status.out" 2>&1
code=$?
[ "$code" -eq 3 ] || fail "status of the installed, stopped service: exit $code ($(cat "$work/status.out"))"

zc service start >"$work/start.out" 2>&1 || fail "start: $(cat "$work/start.out")"
[ "$(sc_state)" = RUNNING ] || fail "sc query says $(sc_state) after service start"
curl -sf "http://127.0.0.1:$port/api/status" | jq -e '.connected == true' >/dev/null ||
    fail "/api/status does not answer from the service"
end=$(($(date +%s) + 20))
while [ "$(points | jq length)" -lt 3 ] && [ "$(date +%s)" -le "$end" ]; do sleep 0.2; done
before=$(points)
echo "service RUNNING, /api/status answers, $(echo "$before" | jq length) points"

wine sc stop ZephraServe </dev/null >/dev/null 2>&1
wait_state STOPPED || fail "sc stop: the service is $(sc_state)"
history="$WINEPREFIX/drive_c/ProgramData/Zephra/history"
[ -s "$history" ] || fail "no history file in %ProgramData%\\Zephra after the stop"
wine net start ZephraServe </dev/null >/dev/null 2>&1
wait_state RUNNING || fail "net start: the service is $(sc_state)"
end=$(($(date +%s) + 20))
until after=$(points) && [ -n "$after" ]; do
    [ "$(date +%s)" -gt "$end" ] && break
    sleep 0.2
done
jq -n --argjson a "$before" --argjson b "${after:-[]}" -e '$b[0:($a | length)] == $a' >/dev/null &&
    echo "sc stop: STOPPED, every point served before it read back after net start" ||
    fail "the points before sc stop did not come back: before $before, after ${after:-nothing}"

zc service status >"$work/status.out" 2>&1 || fail "status of the running service: $(cat "$work/status.out")"
grep -q "ZephraServe: RUNNING" "$work/status.out" || fail "status said: $(cat "$work/status.out")"

# The Event Log's text from the message table of the registered file.
file=$(wine reg query 'HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Zephra' \
    /v EventMessageFile </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_EXPAND_SZ *//p')
[ -n "$file" ] || fail "no EventMessageFile for the source Zephra"
message=$("$emulator" "$event_message" "$file" 0x40000064 "serve has started" </dev/null | tr -d '\r')
[ "$message" = "The Zephra service (zephractl serve) is running: serve has started" ] ||
    fail "message 0x40000064 of $file: '$message'"
message=$("$emulator" "$event_message" "$file" 0xC0000066 2 "no supply" </dev/null | tr -d '\r')
[ "$message" = "The Zephra service (zephractl serve) ended with exit code 2: no supply" ] ||
    fail "message 0xC0000066 of $file: '$message'"
echo "the Event Log's messages come from $file"

zc service uninstall >"$work/uninstall.out" 2>&1 || fail "uninstall: $(cat "$work/uninstall.out")"
grep -q "Its state folder stays" "$work/uninstall.out" || fail "uninstall said: $(cat "$work/uninstall.out")"
# Wine's sc says nothing of a missing service (Windows: error 1060), it fails.
wine sc query ZephraServe </dev/null >"$work/query.out" 2>&1 &&
    fail "sc query still finds the service: $(cat "$work/query.out")"
zc service status >"$work/status.out" 2>&1
code=$?
[ "$code" -eq 4 ] || fail "status after uninstall: exit $code"
grep -q '^Firewall: .*netsh.exe advfirewall firewall delete rule "name=Zephra (zephractl serve)"' \
    "$work/uninstall.out" || fail "uninstall did not remove the firewall rule: $(cat "$work/uninstall.out")"
echo "uninstalled: sc query fails, status exit 4, the firewall rule deleted"

# The service's settings page: the password set for the service, a login.
printf 'correct horse battery\n' | "$emulator" "$sim" service passwd >"$work/passwd.out" 2>&1 ||
    fail "service passwd: $(cat "$work/passwd.out")"
password="$WINEPREFIX/drive_c/ProgramData/Zephra/password"
grep -q '^\$argon2id\$' "$password" || fail "service passwd wrote no hash: $(cat "$work/passwd.out")"
zc service install --settings --listen "127.0.0.1:$port" --service-log 'C:\ProgramData\Zephra\service.log' \
    >"$work/install3.out" 2>&1 || fail "install --settings: $(cat "$work/install3.out")"
zc service start >"$work/start3.out" 2>&1 || fail "start with --settings: $(cat "$work/start3.out")"
login=$(curl -s -o /dev/null -w '%{http_code}' -c "$work/cookies" -H 'Content-Type: application/json' \
    -d '{"password": "correct horse battery"}' "http://127.0.0.1:$port/api/login")
settings=$(curl -s -o /dev/null -w '%{http_code}' -b "$work/cookies" "http://127.0.0.1:$port/api/settings")
[ "$login" = 200 ] && [ "$settings" = 200 ] ||
    fail "the service's settings page: login $login, /api/settings $settings"
wrong=$(curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' \
    -d '{"password": "wrong horse battery"}' "http://127.0.0.1:$port/api/login")
[ "$wrong" = 401 ] || fail "a wrong password at the service's login: $wrong"
echo "service passwd, install --settings: login $login, /api/settings $settings, a wrong password $wrong"
zc service stop >/dev/null 2>&1
# Wine makes a file's access list from its Unix mode: Everyone may read it.
chmod 644 "$password"
zc service start >"$work/start4.out" 2>&1 && fail "the service started on a password file Everyone may read"
log="$WINEPREFIX/drive_c/ProgramData/Zephra/service.log"
grep -q "refused .*password.*other accounts of this machine may read or change it (Everyone).*zephractl service passwd" "$log" ||
    fail "the refusal of a shared password file is not in the service's log: $(tail -n 3 "$log")"
echo "a password file Everyone may read: the service refuses it ($(grep -o 'refused .*' "$log" | tail -n 1 | cut -c1-100))"
zc service uninstall >/dev/null 2>&1

# Listening beyond loopback: a rule for exactly those ports, for the program
# alone. Wine keeps no firewall: what is checked is the command run.
zc service install --listen "0.0.0.0:$port" "--nut=0.0.0.0:$((port + 1))" >"$work/install2.out" 2>&1 ||
    fail "install beyond loopback: $(cat "$work/install2.out")"
grep -q "^Firewall: .*netsh.exe advfirewall firewall add rule \"name=Zephra (zephractl serve)\" dir=in action=allow protocol=TCP localport=$port,$((port + 1)) \"\{0,1\}program=.*zephractl-sim.exe\"\{0,1\} enable=yes" \
    "$work/install2.out" || fail "the firewall rule asked for: $(grep Firewall "$work/install2.out")"
echo "$(grep -o 'Firewall: .*' "$work/install2.out" | cut -c1-220)"
zc service uninstall >/dev/null 2>&1
[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
