#!/usr/bin/env bash
# A fleet of machines, each a network namespace on one bridge inside the
# test's own namespace (addresses 10.77.0.0/24 only there, static ARP
# entries), each with Debian's node exporter reading its textfile
# directory, a `qvrxdiag peer` responder (but e) and a `qvrxdiag --peer`
# run against all the others writing its metrics there; w runs the Windows
# build under Wine, in a prefix of its own whose wineserver was started in
# w's namespace (Wine's sockets are its server's). One Prometheus scrapes
# them all with the shipped rules loaded. Faults, made with nftables in the
# hosts' namespaces and with a vde wire:
#   b  a stateful firewall: new inbound UDP dropped
#   c  drops echo requests from the network
#   d  drops its responder's datagrams to a (the way back from d to a)
#   e  no responder runs; and e drops one in three of its datagrams to a's
#   f  drops UDP to and from c, both ways
#   g  its link goes through vde wirefilter: 60 ms each way, and 0.5 % of
#      what g sends lost
# Through Prometheus's HTTP API: every pair's findings, the alerts that
# fire and that nothing else does, the responders' counts; the responders'
# bytes out against bytes in (nft counters); SIGTERM (Ctrl-C under Wine)
# ends each responder with 0 and a last metrics file.
# usage: fleet_test.sh WINDOWS_QVRXDIAG NATIVE_QVRXDIAG RULES WORK [RUNNER...]
#   RULES   the shipped alert rules
#   WORK    a directory of the build's, for w's Wine prefix
#   RUNNER  scripts/wine-run
# With QVRXDIAG_FLEET_KEEP set to a directory, the reports, the metrics
# files and Prometheus's answers are kept there.
set -uo pipefail
windows_tool=$1 native_tool=$2 rules=$3 work=$4
shift 4
runner=("$@")

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=network_namespace.sh
. "$here/network_namespace.sh"
[ -x "$native_tool" ] || { echo "skipped: the native build's qvrxdiag ($native_tool) is not built"; exit 77; }
enter_network_namespace win32 "$work" wineprefix-fleet \
  "nsenter nft jq curl python3 prometheus prometheus-node-exporter vde_switch wirefilter" \
  "$0" "$windows_tool" "$native_tool" "$rules" "$work" "$@"

scratch=$(mktemp -d)
chmod 755 "$scratch"
# shellcheck source=lib.sh
. "$here/lib.sh"
keep=${QVRXDIAG_FLEET_KEEP:-}
shown=(answer)
scenario=fleet

# The hosts: name, last byte of the address.
names=(a b c d e f g w)
declare -A number=([a]=11 [b]=12 [c]=13 [d]=14 [e]=15 [f]=16 [g]=17 [w]=18)
# shellcheck source=fleet_hosts.sh
. "$here/fleet_hosts.sh"
wine_started=""
cleanup() {
  [ -f "$scratch/vde.pid" ] && kill "$(cat "$scratch/vde.pid")" 2>/dev/null
  fleet_stop
  [ -n "$wine_started" ] && WINEPREFIX=$ULMAVEXA_WINEPREFIX wineserver -k 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

free_port() {  # a port free in the test's namespace, and so in every host's
  python3 -c "import socket; s = socket.socket(socket.AF_INET, socket.$1); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])"
}
peer_port=$(free_port SOCK_DGRAM)
exporter_port=$(free_port SOCK_STREAM)
prometheus_port=$(free_port SOCK_STREAM)

check "the hosts, on one bridge" fleet_make_hosts
[ "$failures" -eq 0 ] || exit 1

# g's link: off the fleet's bridge onto a bridge of its own with tap
# uvf-ga, which vde_switch (a hub) serves; wirefilter joins that switch to
# tap uvf-gb on the fleet's bridge, delaying both directions and losing
# some of what g sends (LR: from the switch's side to the tap's). Little
# loss: a pair of g's that lost every answer, or every echo, would find
# more than lost datagrams.
ip link add uvf-g0 type bridge
ip link set uvf-g0 up
ip link set uvf-g master uvf-g0
ip tuntap add dev uvf-ga mode tap
ip tuntap add dev uvf-gb mode tap
ip link set uvf-ga master uvf-g0
ip link set uvf-gb master uvf0
ip link set uvf-ga up
ip link set uvf-gb up
vde_switch --daemon --hub --tap uvf-ga --sock "$scratch/vde" --pidfile "$scratch/vde.pid" \
  </dev/null >"$scratch/vde.log" 2>&1
# wirefilter reads commands from stdin and ends at its end: a FIFO held
# open for reading and writing never ends.
mkfifo "$scratch/wirefilter.in"
wirefilter -v "$scratch/vde:tap://uvf-gb" -d 60 -l LR0.5 <>"$scratch/wirefilter.in" \
  >"$scratch/wirefilter.log" 2>&1 &
servers+=($!)

# --- the faults ---
a=$(address_of a) c=$(address_of c)
in_host b nft -f - <<EOF
table inet fault {
  chain input {
    type filter hook input priority 0; policy accept;
    ct state established,related accept
    meta l4proto udp drop
  }
}
EOF
in_host c nft -f - <<EOF
table inet fault {
  chain input {
    type filter hook input priority 0; policy accept;
    iifname "eth0" icmp type echo-request drop
  }
}
EOF
in_host d nft -f - <<EOF
table inet fault {
  chain output {
    type filter hook output priority 0; policy accept;
    ip daddr $a udp sport $peer_port drop
  }
}
EOF
in_host e nft -f - <<EOF
table inet fault {
  chain output {
    type filter hook output priority 0; policy accept;
    ip daddr $a udp dport $peer_port numgen inc mod 3 == 0 drop
  }
}
EOF
in_host f nft -f - <<EOF
table inet fault {
  chain input {
    type filter hook input priority 0; policy accept;
    ip saddr $c meta l4proto udp drop
  }
  chain output {
    type filter hook output priority 0; policy accept;
    ip daddr $c meta l4proto udp drop
  }
}
EOF
# Every responder's bytes in and out, counted before any fault's rule.
for name in "${names[@]}"; do
  in_host "$name" nft -f - <<EOF
table inet count {
  counter requests {}
  counter sent {}
  chain input {
    type filter hook input priority -10; policy accept;
    udp dport $peer_port counter name requests
  }
  chain output {
    type filter hook output priority -10; policy accept;
    udp sport $peer_port counter name sent
  }
}
EOF
done

# --- each host: its directories, node exporter, responder ---
qvrxdiag_of() {  # NAME: `command` gets how NAME runs its qvrxdiag, in its namespace
  command=(nsenter -t "${host_pid[$1]}" -n --)
  if [ "$1" = w ]; then command+=("${runner[@]}" "$windows_tool"); else command+=("$native_tool"); fi
}
for name in "${names[@]}"; do
  mkdir -p "$scratch/$name/textfile" "$scratch/$name/logs" "$scratch/$name/config"
  for other in "${names[@]}"; do
    [ "$other" = "$name" ] || echo "$(address_of "$other"):$peer_port"
  done >"$scratch/$name/peers"
done
# w's prefix is its own (network_namespace.sh made it, hard links of the
# project's): a wineserver of it left by an earlier run would serve w from
# another namespace.
WINEPREFIX=$ULMAVEXA_WINEPREFIX wineserver -k 2>/dev/null
mkdir -p "$ULMAVEXA_WINEPREFIX"
in_host w env WINEPREFIX="$ULMAVEXA_WINEPREFIX" wineserver -p
wine_started=1
in_host w "${runner[@]}" wineboot --init </dev/null >/dev/null 2>&1
fleet_start_exporters "$exporter_port"
fleet_start_prometheus "$prometheus_port" "$exporter_port" "$rules"
declare -A responder_pid
for name in "${names[@]}"; do
  [ "$name" != e ] || continue
  qvrxdiag_of "$name"
  # a admits the fleet's addresses only (10.77.0.0 to 10.77.0.31).
  allow=()
  [ "$name" != a ] || allow=(--allow 10.77.0.0/27)
  (cd "$scratch/$name" && XDG_CONFIG_HOME=$scratch/$name/config exec "${command[@]}" \
     peer --listen "$(address_of "$name"):$peer_port" "${allow[@]}" \
     --metrics "$scratch/$name/textfile/qvrxdiag-peer.prom") \
    </dev/null >"$scratch/$name/responder.out" 2>"$scratch/$name/responder.err" &
  responder_pid[$name]=$!
  servers+=($!)
done

# Every query asked and its answer, for the closing note.
[ -z "$keep" ] || { mkdir -p "$keep" && : >"$keep/answers.txt"; }
asked() {
  query "$1" || return 1
  [ -z "$keep" ] || { echo "query: $1"; cat "$scratch/answer.json"; echo; } >>"$keep/answers.txt"
}
shown=()
for name in "${!responder_pid[@]}"; do shown+=("$name/responder.out" "$name/responder.err"); done
responders_listen() {
  local name
  for name in "${!responder_pid[@]}"; do [ -s "$scratch/$name/textfile/qvrxdiag-peer.prom" ] || return 1; done
}
check "Prometheus is ready" wait_for 60 prometheus_ready
check "Prometheus scrapes every host's node exporter" wait_for 60 every_host_up
check "every responder has written its metrics" wait_for 60 responders_listen
[ "$failures" -eq 0 ] || exit 1

echo "-- the fleet is up after $SECONDS s"

# --- every host probes all the others, at once ---
# Two rounds, the fewest in which some can be lost and not all: a peer
# that does not answer costs each round a second or two, and one whose echo
# is dropped 5 s. b, to which no answer comes at all, one round.
declare -A client_pid
for name in "${names[@]}"; do
  rounds=2
  [ "$name" != b ] || rounds=1
  qvrxdiag_of "$name"
  (cd "$scratch/$name" && XDG_CONFIG_HOME=$scratch/$name/config exec timeout 240 "${command[@]}" \
     --peers "$scratch/$name/peers" --rounds "$rounds" --log-dir "$scratch/$name/logs" \
     --metrics "$scratch/$name/textfile/qvrxdiag.prom") \
    </dev/null >"$scratch/$name/report.raw" 2>"$scratch/$name/report.err" &
  client_pid[$name]=$!
done
for name in "${names[@]}"; do
  wait "${client_pid[$name]}"
  echo $? >"$scratch/$name/status"
  tr -d '\r' <"$scratch/$name/report.raw" >"$scratch/$name/report"
done

echo "-- every run has ended after $SECONDS s"

# --- what each client should find of each peer ---
expected_findings_of() {  # CLIENT PEER: the findings, none for a clean path
  case "$1>$2" in
    f\>c) echo peer-unreachable ;;      # UDP dropped both ways, and c drops echo requests
    c\>f) echo peer-no-udp ;;
    b\>e) echo peer-no-udp ;;           # nothing listens; the port-unreachable is related traffic
    b\>c) echo peer-inbound-blocked peer-echo-blocked ;;
    b\>*) echo peer-inbound-blocked ;;  # its firewall admits replies only
    *\>b | *\>e) echo peer-no-udp ;;    # b drops new UDP; nothing listens on e
    a\>d) echo peer-no-udp ;;           # d drops its datagrams to a
    *\>c) echo peer-echo-blocked ;;
    e\>a) echo peer-datagrams-lost ;;   # the first and the fourth of e's requests to a dropped
  esac
}
alert_of() {  # CLIENT PEER FINDING: the alert that the finding raises, or nothing
  case "$1>$2:$3" in
    a\>d:*) echo QvrxdiagPeerReturnPathBlocked ;;  # d's responder counts a's requests
    *:peer-unreachable) echo QvrxdiagPeerUnreachable ;;
    *:peer-no-udp) echo QvrxdiagPeerUdpBlocked ;;
    *:peer-inbound-blocked) echo QvrxdiagPeerInboundBlocked ;;
    *:peer-datagrams-lost) echo QvrxdiagPeerDatagramsLost ;;
  esac
}
# g's random loss may cost a pair of g's some rounds: that pair may then
# also say so, and that alone.
random_loss() { [[ "$1" == *g* ]] && [ "$2" = "peer-datagrams-lost" ]; }
expected_findings=$scratch/expected-findings expected_alerts=$scratch/expected-alerts
: >"$expected_findings"
: >"$expected_alerts"
for client in "${names[@]}"; do
  for peer in "${names[@]}"; do
    [ "$client" != "$peer" ] || continue
    for finding in $(expected_findings_of "$client" "$peer"); do
      echo "$client>$peer $finding" >>"$expected_findings"
      alert=$(alert_of "$client" "$peer" "$finding")
      [ -z "$alert" ] || echo "$client>$peer $alert firing" >>"$expected_alerts"
    done
  done
done
sort -o "$expected_findings" "$expected_findings"
sort -o "$expected_alerts" "$expected_alerts"

# --- each report ---
for name in "${names[@]}"; do
  scenario=$name
  shown=("$name/report" "$name/report.err")
  # Every host has findings: none reaches b's or e's responder.
  check "the run ends with 1 (findings)" grep -qx 1 "$scratch/$name/status"
  check "its metrics are written" test -s "$scratch/$name/textfile/qvrxdiag.prom"
  for peer in "${names[@]}"; do
    [ "$peer" != "$name" ] || continue
    for finding in $(expected_findings_of "$name" "$peer"); do
      check "the report finds $finding of $(address_of "$peer")" \
        grep -qE "^ +[0-9]+\. .*\($(address_of "$peer"):$peer_port\) \($finding\)$" "$scratch/$name/report"
    done
  done
  [ -z "$keep" ] || cp "$scratch/$name/report" "$keep/report-$name.txt"
done
scenario=fleet
shown=(answer found)

# --- Prometheus's view ---
scraped_run() {  # NAME: Prometheus has the run that NAME's file records
  local ended
  # The series carries the run's labels (its echo host).
  ended=$(awk '$1 == "qvrxdiag_last_run_timestamp_seconds" ||
               index($1, "qvrxdiag_last_run_timestamp_seconds{") == 1 {print $2}' \
               "$scratch/$1/textfile/qvrxdiag.prom")
  [ -n "$ended" ] && query "qvrxdiag_last_run_timestamp_seconds{address=\"$(address_of "$1")\"}" &&
    [ "$(awk '{print $2}' "$scratch/answer")" = "$ended" ]
}
for name in "${names[@]}"; do
  check "Prometheus has $name's run" wait_for 60 scraped_run "$name"
done
# What Prometheus says, one "CLIENT>PEER WHAT" a line, in found.
pairs_of() {  # JQ: each series of the answer as CLIENT>PEER, then JQ of its labels
  jq -r ".data.result[] | .metric | \"\(.address) \(.peer) \($1)\"" "$scratch/answer.json" |
    awk -v hosts="$(for name in "${names[@]}"; do echo "$(address_of "$name")=$name"; done)" '
      BEGIN { n = split(hosts, list, "\n"); for (i = 1; i <= n; i++) { split(list[i], h, "="); name[h[1]] = h[2] } }
      { split($2, peer, ":"); line = name[$1] ">" name[peer[1]]
        for (i = 3; i <= NF; i++) line = line " " $i
        print line }' | sort
}
findings_match() {
  asked 'qvrxdiag_peer_finding == 1' && pairs_of .finding >"$scratch/found" &&
    diff <(while read -r pair what; do random_loss "$pair" "$what" || echo "$pair $what"; done <"$scratch/found") \
      "$expected_findings" >"$scratch/found.diff"
}
check "every pair's findings, and none else" findings_match
every_series() {  # a finding's sample for each pair and each code
  asked 'count by (address, peer) (qvrxdiag_peer_finding)' &&
    [ "$(wc -l <"$scratch/answer")" -eq $((${#names[@]} * (${#names[@]} - 1))) ] &&
    [ "$(awk '{print $2}' "$scratch/answer" | sort -u)" = 6 ]
}
check "a finding's sample for every pair and every per-peer code" every_series
alerts_match() {  # the alerts that fire, pending ones too, and no other
  asked 'ALERTS' && pairs_of '"\(.alertname) \(.alertstate)"' >"$scratch/found" &&
    diff <(while read -r pair alert state; do
             [[ "$pair" == *g* && "$alert" = QvrxdiagPeerDatagramsLost ]] || echo "$pair $alert $state"
           done <"$scratch/found") "$expected_alerts" >"$scratch/found.diff"
}
check "the alerts that fire, and nothing else" wait_for 60 alerts_match
# The responder and client sides agree only for a while after a change:
# still the same a few evaluations later.
sleep 3
check "still the same alerts, and nothing else" alerts_match
# For the closing note: each fault, with the client's report lines of
# that peer's findings, and Prometheus's findings and alerts of the pair.
note() {  # WHAT CLIENT PEER
  local peer
  peer="$(address_of "$3"):$peer_port"
  {
    echo "== $1: $2 ($(address_of "$2")) probing $3 ($peer)"
    grep -A1 -F "($peer) (peer-" "$scratch/$2/report"
    for promql in "qvrxdiag_peer_finding{address=\"$(address_of "$2")\", peer=\"$peer\"} == 1" \
                  "ALERTS{address=\"$(address_of "$2")\", peer=\"$peer\"}" \
                  "qvrxdiag_peer_round_trip_seconds{address=\"$(address_of "$2")\", peer=\"$peer\"}"; do
      query "$promql"
      echo "query: $promql"
      sed 's/^/  /' "$scratch/answer"
    done
  } >>"$keep/faults.txt"
}
if [ -n "$keep" ]; then
  note "a stateful firewall (new inbound UDP dropped)" b a
  note "a stateful firewall (new inbound UDP dropped)" a b
  note "echo requests dropped" a c
  note "the way back dropped at the peer" a d
  note "no peer runs" a e
  note "UDP dropped both ways (and c drops echo requests)" f c
  note "UDP dropped both ways" c f
  note "one in three requests dropped" e a
  note "60 ms each way and 0.5 % loss (vde wirefilter)" a g
  note "the Windows build as the client" w b
  note "the Windows build as the peer" a w
fi

counted() {  # PEER CLIENT: PEER's responder counted CLIENT's requests
  asked "qvrxdiag_peer_requests_total{address=\"$(address_of "$1")\", source=\"$(address_of "$2")\"} > 0" &&
    [ -s "$scratch/answer" ]
}
not_counted() { ! counted "$@"; }
check "d's responder counts a's requests, whose answers it may not send" counted d a
check "w's responder, under Wine, counts a's requests" counted w a
check "b's responder counts none of a's (its firewall drops them)" not_counted b a
# The round trips to and from g: over 100 ms (the wire's 2 x 60 ms, less
# what the hold's timer may take of it). Every
# pair with g but those that get no answer: g's with b and e, b's with g.
delayed() {
  asked "qvrxdiag_peer_round_trip_seconds{peer=\"$(address_of g):$peer_port\"} > 0.1
         or qvrxdiag_peer_round_trip_seconds{address=\"$(address_of g)\"} > 0.1" &&
    [ "$(wc -l <"$scratch/answer")" -eq $((2 * (${#names[@]} - 1) - 3)) ]
}
check "the round trips through the wire are delayed" delayed

bytes() {  # NAME COUNTER: the bytes the counter saw
  jq ".nftables[] | select(.counter.name == \"$2\") | .counter.bytes" "$scratch/$1/counters"
}

# --- a flood on a's responder from c, once the rounds are over; and from
# 10.77.0.99, an address of c's that a's --allow does not admit ---
scenario=flood
shown=(a/responder.out a/responder.err flood answer)
in_host a nft reset counters table inet count >/dev/null
in_host c ip addr add 10.77.0.99/24 dev eth0
in_host c python3 "$here/peer_flood.py" "$c" 10.77.0.99 "$a" "$peer_port" >"$scratch/flood" 2>&1
in_host c ip addr del 10.77.0.99/24 dev eth0
check "a few dozen datagrams back at most" test "$(cat "$scratch/flood")" -le 60
in_host a nft -j list counters table inet count >"$scratch/a/counters"
check "bytes out ($(bytes a sent)) no more than bytes in ($(bytes a requests))" \
  test "$(bytes a sent)" -le "$(bytes a requests)"
refused() {  # REASON LEAST MOST: a's count of that reason, from Prometheus
  asked "qvrxdiag_peer_refused_total{address=\"$a\", reason=\"$1\"}" && [ -s "$scratch/answer" ] &&
    awk -v least="$2" -v most="$3" '{ exit !($2 >= least && $2 <= most) }' "$scratch/answer"
}
# The first copy is answered, and about two seconds' worth of the others
# (the bucket's, and what refills it in that second). The few under the
# 2,000 leave room for what a loaded machine's socket buffer may drop.
for reason in "replay 1990 1999" "over-rate 1900 1999" "too-long 1 1" "malformed 2 2" \
  "refused-source 1 1" "over-total-rate 0 0"; do
  # shellcheck disable=SC2086  # the reason and its bounds
  check "refused as $reason" wait_for 60 refused $reason
done

# --- the responders: bytes out, no more than twice bytes in, and their end ---
ended() {  # PID: the process has ended (a zombie until it is waited for)
  [ ! -e "/proc/$1" ] || [ "$(awk '{print $3}' "/proc/$1/stat")" = Z ]
}
for name in "${!responder_pid[@]}"; do
  scenario=$name-responder
  shown=("$name/responder.out" "$name/responder.err" "$name/counters")
  in_host "$name" nft -j list counters table inet count >"$scratch/$name/counters"
  # An answer and a reply for each request, neither longer than it.
  check "bytes out ($(bytes "$name" sent)) no more than twice bytes in ($(bytes "$name" requests))" \
    test "$(bytes "$name" sent)" -le $((2 * $(bytes "$name" requests)))
  # Wine turns SIGINT into the Ctrl-C event a console program gets.
  if [ "$name" = w ]; then kill -INT "${responder_pid[$name]}"; else kill -TERM "${responder_pid[$name]}"; fi
done
for name in "${!responder_pid[@]}"; do
  scenario=$name-responder
  shown=("$name/responder.out" "$name/responder.err")
  pid=${responder_pid[$name]}
  wait_for 60 ended "$pid" || kill -KILL "$pid"
  wait "$pid"
  check "ends with 0 on its signal" test $? -eq 0
  check "its last metrics file" grep -q '^qvrxdiag_peer_start_time_seconds ' "$scratch/$name/textfile/qvrxdiag-peer.prom"
  [ -z "$keep" ] || cp "$scratch/$name/textfile/qvrxdiag-peer.prom" "$keep/responder-$name.prom"
done
[ -z "$keep" ] || for name in "${names[@]}"; do cp "$scratch/$name/textfile/qvrxdiag.prom" "$keep/client-$name.prom"; done

finish
