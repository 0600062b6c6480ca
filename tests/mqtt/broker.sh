# Sourced by the tests that start Debian's mosquitto on loopback.
#
# run_mosquitto MOSQUITTO WORK WRITE_CONFIG: starts MOSQUITTO on a free port,
# the command WRITE_CONFIG PORT writing WORK/mosquitto.conf for it (logging to
# WORK/broker.log; its output goes to WORK/broker.err). Up once its log says
# it runs. A port another process took first is tried again with a new one,
# five times at most. Sets $broker (its pid) and $port, or returns 1.
#
# start_broker MOSQUITTO WORK [CONFIG LINE...]: run_mosquitto with a listener
# on 127.0.0.1, anonymous clients and the extra lines given (a TLS
# listener's files).

# A port no socket listens on, below the range the kernel hands out for
# outgoing connections, which a listen check does not see.
free_listen_port() {
    ephemeral=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
    while :; do
        candidate=$(shuf -i "10000-$((ephemeral - 1))" -n 1)
        ss -ltnH "sport = :$candidate" | grep -q . || { echo "$candidate"; return; }
    done
}

run_mosquitto() {
    mosquitto=$1 broker_work=$2 write_config=$3
    for _ in 1 2 3 4 5; do
        port=$(free_listen_port)
        "$write_config" "$port" >"$broker_work/mosquitto.conf"
        # Made by mosquitto itself, as the user it may run as.
        rm -f "$broker_work/broker.log"
        "$mosquitto" -c "$broker_work/mosquitto.conf" >"$broker_work/broker.err" 2>&1 &
        broker=$!
        for _ in $(seq 100); do
            grep -q " running" "$broker_work/broker.log" 2>/dev/null && break
            kill -0 "$broker" 2>/dev/null || break
            sleep 0.1
        done
        kill -0 "$broker" 2>/dev/null && grep -q " running" "$broker_work/broker.log" && return 0
        kill "$broker" 2>/dev/null || true
        wait "$broker" 2>/dev/null || true
        broker=""
        grep -q "Address already in use" "$broker_work/broker.err" "$broker_work/broker.log" \
            2>/dev/null || return 1
    done
    return 1
}

start_broker() {
    broker_extra_lines=$(shift 2; for line in "$@"; do echo "$line"; done)
    run_mosquitto "$1" "$2" broker_config
}
broker_config() {
    echo "listener $1 127.0.0.1"
    [ -n "$broker_extra_lines" ] && echo "$broker_extra_lines"
    echo "allow_anonymous true"
    echo "log_dest file $broker_work/broker.log"
    # Started as root, mosquitto would drop to its own user.
    [ "$(id -u)" -eq 0 ] && echo "user root"
}
