#!/usr/bin/env bash
# qvrxdiag peer and qvrxdiag --peer between two machines of the test's own
# making: this network namespace (10.77.0.1) and another (10.77.0.2) on a
# veth pair, each fault made with nftables in one of them. The responder:
# a refused source, a flood, malformed, empty and oversized requests, never
# more bytes out than in (nft's counters), SIGTERM (Ctrl-C under Wine). The
# client: each finding about the path, in text, JSON (against the schema)
# and metrics. A Windows build is both ends, each Wine with a wineserver in
# its own namespace. Never touches the machine's own interfaces.
# usage: peer_test.sh TARGET QVRXDIAG PYTHON3 SCHEMA WORK FAULTS [RUNNER...]
#   FAULTS  all, or some: the faults whose verdicts are the same code on
#           every target and take seconds to wait for (no UDP, no echo) are
#           left to the native run
set -uo pipefail
target=$1 tool=$2 python=$3 schema=$4 work=$5 faults=$6
shift 6
runner=("$@")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# shellcheck source=network_namespace.sh
. "$here/network_namespace.sh"
enter_network_namespace "$target" "$work" wineprefix-peer "nft jq nsenter" \
  "$0" "$target" "$tool" "$python" "$schema" "$work" "$faults" "$@"
scratch=$(mktemp -d)
other="" responder="" other_prefix=$work/wineprefix-peer-other
cleanup() {
  [ -n "$responder" ] && kill "$responder" 2>/dev/null
  if [ "$target" != native ]; then
    WINEPREFIX=$ULMAVEXA_WINEPREFIX wineserver -k 2>/dev/null
    [ -n "$other" ] && nsenter -t "$other" -n -- env WINEPREFIX="$other_prefix" wineserver -k 2>/dev/null
  fi
  [ -n "$other" ] && kill "$other" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
# The other end's prefix, copied before this one's Wine starts changing it.
if [ "$target" != native ] && [ ! -d "$other_prefix" ]; then
  cp -al "$ULMAVEXA_WINEPREFIX" "$other_prefix.part" && mv "$other_prefix.part" "$other_prefix"
fi

# The other machine: a network namespace held by a process of its own.
unshare -n sleep 600 &
other=$!
apart() { [ "$(readlink /proc/$other/ns/net)" != "$(readlink /proc/self/ns/net)" ]; }
wait_for 60 apart || { echo "the other machine's namespace was not made within 60 s" >&2; exit 1; }
there() { nsenter -t "$other" -n -- "$@"; }
ip link add pv0 type veth peer name pv1 netns "$other"
ip addr add 10.77.0.1/24 dev pv0
ip link set pv0 up
there ip link set lo up
there ip addr add 10.77.0.2/24 dev pv1
there ip link set pv1 up
# Echoes over ICMP sockets in both (a new namespace admits no group).
echo "0 2147483647" >/proc/sys/net/ipv4/ping_group_range
there sh -c 'echo "0 2147483647" >/proc/sys/net/ipv4/ping_group_range'
port=47000
# at WHERE: the command that starts the tool here or there, in $at; each
# part execs the next, so that the process started is the tool's. A Windows
# build there runs in a prefix of its own, whose wineserver lives in that
# namespace.
at() {
  at=("${runner[@]}" "$tool")
  [ "$1" = here ] && return
  at=(nsenter -t "$other" -n -- "${at[@]}")
  [ "$target" = native ] || at=(nsenter -t "$other" -n -- env ULMAVEXA_WINEPREFIX="$other_prefix"
                               "${runner[@]}" "$tool")
}
start_namespace_wine "$target" "${runner[@]}"
if [ "$target" != native ]; then
  there env WINEPREFIX="$other_prefix" wineserver -p
  there env ULMAVEXA_WINEPREFIX="$other_prefix" "${runner[@]}" wineboot --init </dev/null >/dev/null 2>&1
fi

shown=(steps text err peer.out peer.prom sent)
quiet() { "$@" >/dev/null 2>&1; }
has() { grep -qF -- "$1" "$scratch/text"; }
json() { quiet jq -e "$@" "$scratch/json"; }
valid() { "$python" "$here/validate_json_lines.py" "$schema" "$@"; }

# peer WHERE ARGS...: starts a responder (WHERE: here or there) on $port.
peer() {
  at "$1"
  shift
  "${at[@]}" peer --listen "0.0.0.0:$port" --metrics "$scratch/peer.prom" "$@" \
    >"$scratch/peer.out" 2>&1 </dev/null &
  responder=$!
  wait_for 120 grep -q "listening on UDP" "$scratch/peer.out"
}
# stop: ends the responder with SIGTERM (Ctrl-C, SIGINT, under Wine), its
# status in $stopped.
stop() {
  kill "-$([ "$target" = native ] && echo TERM || echo INT)" "$responder"
  wait "$responder"
  stopped=$?
  responder=""
}
# probe WHERE ARGS...: the client's peer steps to $address as JSON, with
# metrics; its status in $status. With WITH_TEXT=1 as text too.
probe() {
  at "$1"
  shift
  local run=$scratch/run steps=peer-send,peer-receive,peer-reply-check,peer-ping
  rm -rf "$run" && mkdir -p "$run"
  (cd "$run" && XDG_CONFIG_HOME=$run "${at[@]}" --only "$steps" --peer "$address:$port" --json \
    --metrics "$scratch/client.prom" "$@") >"$scratch/json.raw" 2>"$scratch/err" </dev/null
  status=$?
  tr -d '\r' <"$scratch/json.raw" >"$scratch/json"
  jq -r '.steps[] | "\(.step) \(.status): \(.meaning)"' "$scratch/json" >"$scratch/steps" 2>&1
  : >"$scratch/text"
  [ "${WITH_TEXT:-}" = 1 ] || return 0
  (cd "$run" && XDG_CONFIG_HOME=$run "${at[@]}" --only "$steps" --peer "$address:$port" "$@") \
    >"$scratch/text.raw" 2>/dev/null </dev/null
  tr -d '\r' <"$scratch/text.raw" >"$scratch/text"
}
# findings FINDING...: the run's findings are these, each naming the peer,
# in the text, the JSON and the metrics.
findings() {
  local expected peer=$address:$port
  expected=$(printf '%s\n' "$@" | jq -R . | jq -sc 'map(select(. != ""))')
  check "the document is valid" valid "$scratch/json"
  # shellcheck disable=SC2016  # the jq program, not the shell, expands $f and $p
  check "the findings are $expected" \
    json --argjson f "$expected" --arg p "$peer" '[.findings[].finding] == $f and all(.findings[]; .peer == $p)'
  check "exits $([ $# -eq 0 ] && echo 0 || echo 1)" test "$status" -eq "$([ $# -eq 0 ] && echo 0 || echo 1)"
  local code
  for code in peer-unreachable peer-inbound-blocked peer-no-udp peer-datagrams-lost \
    peer-echo-blocked peer-wrong-answer; do
    local value=0
    printf '%s\n' "$@" | grep -qx -- "$code" && value=1
    check "qvrxdiag_peer_finding $code is $value" \
      grep -qx "qvrxdiag_peer_finding{peer=\"$peer\",finding=\"$code\",$run_label} $value" "$scratch/client.prom"
  done
  [ -s "$scratch/text" ] || return 0
  check "each step line names the peer" \
    test "$(grep -c "^ *[0-9]*/[0-9]*  .* $peer, round [0-9]" "$scratch/text")" -eq "$(jq '.steps | length' "$scratch/json")"
  check "the text lists the findings, each naming the peer" \
    test "$(grep -c "^  [0-9]*\. .* ($peer) (peer-" "$scratch/text")" -eq $#
}
metric() { grep -qx -- "$1" "$2"; }  # metric LINE FILE
run_label='host="127.0.0.1"'  # every sample of a run's: its echo host

# --- the path works both ways ---
address=10.77.0.2
scenario=open
check "the responder starts" peer there --allow 10.77.0.0/24
WITH_TEXT=1 probe here --rounds 2
findings
check "two answers, two replies, two echo replies" \
  json '[.steps[] | select(.status == "ok")] | length == 8'
check "the round trip is the tool's own, less the hold" \
  json '[.steps[] | select(.step == "peer-receive") | .hold_ms == 200 and .round_trip_ms < 200] | all'
check "the tool's own step has no export" \
  json '[.steps[] | select(.step == "peer-reply-check") | .export == null] | all'
check "requests sent: the library's and the tool's" \
  metric "qvrxdiag_peer_requests_sent{peer=\"$address:$port\",$run_label} 4" "$scratch/client.prom"
check "answers received" metric "qvrxdiag_peer_answers_received{peer=\"$address:$port\",$run_label} 2" "$scratch/client.prom"
check "replies received" metric "qvrxdiag_peer_replies_received{peer=\"$address:$port\",$run_label} 2" "$scratch/client.prom"
check "a round trip" grep -q "^qvrxdiag_peer_round_trip_seconds{peer=\"$address:$port\",$run_label} 0\.0" "$scratch/client.prom"
check "an echo round trip" grep -q "^qvrxdiag_peer_echo_round_trip_seconds{peer=\"$address:$port\",$run_label} " "$scratch/client.prom"
check "the responder printed a line for an answered request" \
  grep -q " 10.77.0.1:[0-9]* round 1: reply of 40 bytes, answer of 45 bytes to port [0-9]* after 200 ms" "$scratch/peer.out"

# --- a stateful firewall here: only replies to its own datagrams come in ---
scenario=stateful-firewall
nft -f - <<'RULES'
table inet qvrxdiagtest {
  chain input { type filter hook input priority 0; policy accept;
    ct state established,related accept
    meta l4proto udp drop
  }
}
RULES
WITH_TEXT=1 probe here --rounds 1
findings peer-inbound-blocked
check "it names the command that opens the port" json '.findings[0].action | test("nft add rule|netsh advfirewall")'
check "the text's findings are about the paths too" has "findings about this machine and the paths to its peers: 1"
nft delete table inet qvrxdiagtest

if [ "$faults" = all ]; then
  # --- UDP dropped at the peer, the echo answered ---
  scenario=udp-dropped
  there nft add table inet qvrxdiagtest
  there nft add chain inet qvrxdiagtest input '{ type filter hook input priority 0; policy accept; }'
  there nft add rule inet qvrxdiagtest input udp dport "$port" drop
  probe here --rounds 1
  findings peer-no-udp
  check "without \"nothing listens\"" json '.findings[0].cause | test("nothing listens") and (test("^nothing listens") | not)'

  # --- and the echo dropped too: nothing comes back ---
  scenario=unreachable
  there nft add rule inet qvrxdiagtest input icmp type echo-request drop
  probe here --rounds 1
  findings peer-unreachable
  there nft flush chain inet qvrxdiagtest input

  # --- the echo dropped, UDP open ---
  scenario=echo-dropped
  there nft add rule inet qvrxdiagtest input icmp type echo-request drop
  probe here --rounds 1
  findings peer-echo-blocked
  there nft delete table inet qvrxdiagtest
fi

# --- one answer in three lost: the answers of round 2 dropped here ---
# (an answer's round stands 40 bytes into the payload, after its nonce)
scenario=lossy
nft add table inet qvrxdiagtest
nft add chain inet qvrxdiagtest input '{ type filter hook input priority 0; policy accept; }'
nft add rule inet qvrxdiagtest input ip saddr 10.77.0.2 udp sport "$port" @th,384,16 0x3220 drop
probe here --rounds 3
findings peer-datagrams-lost
check "it says how many rounds" json '.findings[0].seen | startswith("lost in 1 of 3 rounds (round 2)")'
nft delete table inet qvrxdiagtest

# --- nothing listens: the peer machine says port unreachable ---
scenario=nothing-listens
stop
check "SIGTERM ends the responder with 0" test "$stopped" -eq 0
check "after a last line" grep -q "qvrxdiag peer stopped: [0-9]* requests answered" "$scratch/peer.out"
probe here --rounds 1
findings peer-no-udp
# Wine tells a connected UDP socket of no ICMP error; Windows and Linux do.
if [ "$target" = native ]; then
  check "it says nothing listens" json '.findings[0].cause | startswith("nothing listens")'
  check "the tool's own socket saw the port unreachable" \
    json '[.steps[] | select(.step == "peer-reply-check") | .port_unreachable] | all'
fi

# --- something else has the port ---
scenario=wrong-answer
nsenter -t "$other" -n -- "$python" -c '
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", '"$port"'))
s.settimeout(20)
while True:
    data, source = s.recvfrom(65536)
    s.sendto(data, source)
    s.sendto(data, (source[0], int(data.split()[-1])))
' >/dev/null 2>&1 &
echoer=$!
listens() { [ -n "$(there ss -Hlun "sport = :$port")" ]; }
check "the echoer listens" wait_for 60 listens
probe here
findings peer-wrong-answer
kill "$echoer" 2>/dev/null
wait "$echoer" 2>/dev/null

# --- the responder under bad and too many requests ---
send() { "$python" "$here/peer_datagrams.py" 10.77.0.2 "$port" "$@" >"$scratch/sent"; }
sent() { grep -q -- "$1" "$scratch/sent"; }
field() { sed -n "s/.*\b$1=\([0-9]*\).*/\1/p" "$scratch/sent"; }
there nft -f - <<'RULES'
table inet qvrxdiagtest {
  counter received { }
  counter sent { }
  chain input { type filter hook input priority 0; policy accept; udp dport 47000 counter name "received"; }
  chain output { type filter hook output priority 0; policy accept; udp sport 47000 counter name "sent"; }
}
RULES
bytes() { there nft list counter inet qvrxdiagtest "$1" | sed -n 's/.*bytes \([0-9]*\).*/\1/p'; }
# refused REASON: how many requests the responder's lines a second say it
# refused for REASON. What it has read by then; a stop counts no more
# (on loaded cores a responder under Wine may read a datagram seconds late).
refused() {
  sed -n "s/.*in the last second: .*refused: \(.*, \)\{0,1\}\([0-9]*\) $1\b.*/\2/p" "$scratch/peer.out" |
    awk '{ n += $1 } END { print n + 0 }'
}

scenario=refused-source
check "the responder starts" peer there --allow 10.77.0.99/32
send request 1
check "a source --allow does not name gets nothing" sent "back=0 "
read_refused() { [ "$(refused refused-source)" -ge 1 ]; }
check "the responder read it" wait_for 60 read_refused
stop
check "the responder ends with 0" test "$stopped" -eq 0
check "counted as refused-source" \
  metric 'qvrxdiag_peer_refused_total{reason="refused-source"} 1' "$scratch/peer.prom"
check "and as a request from its source" \
  metric 'qvrxdiag_peer_requests_total{source="10.77.0.1"} 1' "$scratch/peer.prom"

scenario=bad-requests
check "the responder starts" peer there
send empty 3
check "empty requests get nothing" sent "back=0 "
send malformed 2
check "malformed ones nothing" sent "back=0 "
send oversized 2
check "oversized ones nothing" sent "back=0 "
send request 1
check "and the responder goes on answering" sent "answers=1 replies=1"
read_bad() { [ "$(refused malformed)" -ge 9 ] && [ "$(refused too-long)" -ge 4 ]; }
check "the responder read them" wait_for 60 read_bad

scenario=flood
send copies 2000
check "2,000 copies of one request: one answer and one reply" sent "answers=1 replies=1"
send distinct 2000
# 10 requests a second from a source: the bucket's 10, and 10 more for each
# second begun while they came back (more of them on loaded cores), an
# answer and a reply for each.
most=$((2 * (10 + 10 * (($(field span_ms) + 999) / 1000))))
check "2,000 requests at once: $most datagrams back at most ($(field span_ms) ms)" test "$(field back)" -le "$most"
stop
# Its last line a second is printed by the time it has stopped.
check "the responder summed up what it refused" grep -q "in the last second: .*refused: .*[0-9] replay" "$scratch/peer.out"
# (copies the socket's buffer could not hold are not counted)
for reason in 'too-long"} 4' 'malformed"} 9' 'replay"} [1-9][0-9]*' 'refused-source"} 0'; do
  check "counted: $reason" grep -q "^qvrxdiag_peer_refused_total{reason=\"$reason\$" "$scratch/peer.prom"
done
check "over the rate counted" \
  grep -q '^qvrxdiag_peer_refused_total{reason="over-rate"} [1-9]' "$scratch/peer.prom"
check "every reason listed" test "$(grep -c '^qvrxdiag_peer_refused_total{' "$scratch/peer.prom")" -eq 6
in=$(bytes received) out=$(bytes sent)
check "bytes out ($out) no more than bytes in ($in)" test "$out" -le "$in"
there nft delete table inet qvrxdiagtest

# --- the other way: the peer here, the client there ---
scenario=reversed
check "the responder starts" peer here --allow 10.77.0.0/24
address=10.77.0.1
probe there
findings
stop
check "it ends with 0" test "$stopped" -eq 0
check "after writing its metrics" \
  metric 'qvrxdiag_peer_requests_total{source="10.77.0.2"} 6' "$scratch/peer.prom"

echo "$failures failed"
[ "$failures" -eq 0 ]
